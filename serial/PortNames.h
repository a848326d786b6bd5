// Rules on port names: the device path a name means, new-port detection, and the port list's entries.
#pragma once

#include <QString>
#include <QStringList>

// "COM<n>" means /dev/ttyS<n-1>; a bare name such as "ttyUSB0" means /dev/ttyUSB0; a path stays as it is.
QString devicePathForName(const QString &name);

// The first scanned name that the known list does not hold (letter case ignored), or the empty string.
QString FindNewPort(const QStringList &knownPorts, const QStringList &scannedPorts);

// 1-based position where the last occurrence of sub in s starts, 0 when there is none.
int LastPos(const QString &sub, const QString &s);

// One port list entry: the name padded to five characters, one blank, the friendly name cut before " (COM".
QString formatPortEntry(const QString &portName, const QString &friendlyName);

// The port name that choosing an entry puts into the port box: the entry's text before its first blank.
QString portNameFromEntry(const QString &entry);
