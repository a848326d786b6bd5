// Which other process holds a serial port: the owner of an flock on the device node, or else a process with the
// device open. Used to name the program when a port is in use.
#pragma once

#include <QString>

// "picocom, pid 1234" for the first process other than this one that locks or has the device at path open; an
// empty string when none can be found (another user's processes are not visible to us).
QString portHolder(const QString &path);
