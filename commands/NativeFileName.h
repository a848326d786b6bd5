// A local file's name between the system's bytes and a QString, with nothing lost: a name need not be valid UTF-8
// (a file copied from an old Latin-1 system), yet the program must open the very file the user named.
#pragma once

#include <QByteArray>
#include <QString>

// The name as text: well-formed UTF-8 as it stands, and each other byte b as the lone surrogate U+DC00 + b (never
// part of a real name's text). The same as QFile::decodeName for a name that is valid UTF-8.
QString fileNameFromNative(const QByteArray &native);
// The bytes fileNameFromNative() took the name from; the same as QFile::encodeName for any other text.
QByteArray nativeFileName(const QString &name);
// Whether the name holds bytes that are not UTF-8 (it cannot be shown or handed to Qt's file classes as it is).
bool holdsNonUtf8Bytes(const QString &name);
