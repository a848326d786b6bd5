// The per-user single-instance lock: held by the first copy for its whole life, released by the kernel when that
// process ends, however it ends.
#pragma once

#include <QString>

// True when another copy of the same user already holds the lock called name. The first caller takes the lock and
// keeps it until the process ends. Any failure counts as no other copy running.
bool IsAlreadyRunning(const QString &name);
