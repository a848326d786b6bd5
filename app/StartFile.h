// The file named on the program's command line (`tallowin FILE`, the desktop entry's `%f`): finding it among Qt's
// own options, making it absolute, and whether it can be taken.
#pragma once

#include <QString>
#include <QStringList>

// The first argument after the program name that is not an option (nor the value of one of Qt's options such as
// `-platform xcb`), or the one after "--"; empty when there is none. Later file arguments are ignored.
QString startFileArgument(const QStringList &arguments);

// The program's own options, which print something and end it before anything else starts: -h or --help, -V or
// --version. Looked for before "--" only, so that a file named "--help" can still be given after it.
enum class InfoRequest { None, Help, Version };
InfoRequest infoRequest(const QStringList &arguments);
// What --help prints.
QString usageText();

// The file made absolute against the current working folder, cleaned of "." and "..", links kept as given.
QString absoluteStartFile(const QString &file);

// Why the file cannot be taken as the local file, as a line for standard error ("no such file", "not a regular
// file"); empty when it is a regular file (or a link to one).
QString startFileProblem(const QString &absolutePath);
