// Whether another process holds the single-instance lock file: a test looks from outside, as a second copy would.
#pragma once

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// True when the file exists and someone else holds its exclusive lock.
inline bool lockHeld(const QString &path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}
