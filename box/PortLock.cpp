// The device lock: an flock on a descriptor of the port held for as long as the port is in use.
#include "PortLock.h"

#include "PortHolder.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString inUse(const QString &path) {
    const QString holder = portHolder(path);
    return holder.isEmpty() ? QStringLiteral("%1 is in use by another program").arg(path)
                            : QStringLiteral("%1 is in use by another program (%2)").arg(path, holder);
}

QString notASerialPort(const QString &path) {
    return QStringLiteral("%1 is not a serial port").arg(path);
}
} // namespace

bool PortLock::acquire(const QString &path, QString *error) {
    release();
    const QByteArray native = QFile::encodeName(path);
    // Only a terminal device is a serial line (pseudo-terminals included); a regular file, a folder or a FIFO is
    // refused before it is opened, and a character device that is no terminal (/dev/null) before anything is
    // written to it.
    struct stat node = {};
    if (::stat(native.constData(), &node) == 0 && !S_ISCHR(node.st_mode)) {
        if (error)
            *error = notASerialPort(path);
        return false;
    }
    // O_NONBLOCK: a port without carrier would otherwise keep open() waiting.
    const int fd = ::open(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (error)
            *error = err == EBUSY ? inUse(path) : describeOpenFailure(path);
        return false;
    }
    if (!::isatty(fd)) {
        ::close(fd);
        if (error)
            *error = notASerialPort(path);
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
    struct stat info = {};
    if (::stat(native.constData(), &info) != 0 && errno == ELOOP)
        return QStringLiteral("%1: the symbolic link loops back on itself").arg(path);
    if (!QFileInfo::exists(path))
        return QStringLiteral("%1: no such port").arg(path);
    if (::access(native.constData(), R_OK | W_OK) != 0) {
        if (errno == EACCES)
            return QStringLiteral("%1: permission denied (join the dialout group, then log in again)").arg(path);
        return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    }
    // Readable and writable, yet refused: in use only when another process can be seen holding it.
    const QString holder = portHolder(path);
    if (!holder.isEmpty())
        return QStringLiteral("%1 is in use by another program (%2)").arg(path, holder);
    return QStringLiteral("%1: the port cannot be opened").arg(path);
}
