// The device lock: an flock on a descriptor of the port held for as long as the port is in use.
#include "PortLock.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
QString inUse(const QString &path) {
    return QStringLiteral("%1 is in use by another program").arg(path);
}
} // namespace

bool PortLock::acquire(const QString &path, QString *error) {
    release();
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK: a port without carrier would otherwise keep open() waiting.
    const int fd = ::open(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (error)
            *error = err == EBUSY ? inUse(path) : describeOpenFailure(path);
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        if (error)
            *error =
                err == EWOULDBLOCK
                    ? inUse(path)
                    : QStringLiteral("%1: cannot lock it: %2").arg(path, QString::fromLocal8Bit(std::strerror(err)));
        return false;
    }
    m_fd = fd;
    return true;
}

void PortLock::release() {
    if (m_fd >= 0) {
        ::close(m_fd); // drops the flock
        m_fd = -1;
    }
}

QString describeOpenFailure(const QString &path) {
    const QByteArray native = QFile::encodeName(path);
    if (!QFileInfo::exists(path))
        return QStringLiteral("%1: no such port").arg(path);
    if (::access(native.constData(), R_OK | W_OK) != 0) {
        if (errno == EACCES)
            return QStringLiteral("%1: permission denied (join the dialout group, then log in again)").arg(path);
        return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    }
    // Readable and writable, yet refused: another program holds it (exclusive mode or the serial lock file).
    return inUse(path);
}
