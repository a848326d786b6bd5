// Reads the box's file listing back out of the console: the names between the newest pair of "-----" lines.
#pragma once

#include <QByteArray>
#include <QStringList>

// The entries of the newest listing in the console text (lines split at CR LF), in the box's order.
// Each entry: leading characters up to code 32 dropped, then the text before the separator (a tab if the line holds
// one, otherwise the first blank); a line without a separator gives the whole trimmed line. With fewer than two
// marker lines the result is empty.
QStringList parseFileListing(const QByteArray &consoleText);

// The names sorted as the file box lists them.
QStringList sortedFileNames(QStringList names);
