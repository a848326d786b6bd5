// Finding the process that holds a serial port, from /proc/locks and the open descriptors under /proc/*/fd.
#include "PortHolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

QString commandName(qint64 pid) {
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return QStringLiteral("pid %1").arg(pid);
    return QStringLiteral("%1, pid %2").arg(QString::fromLocal8Bit(comm.readAll()).trimmed()).arg(pid);
}

// A lock holder from /proc/locks, whose lines read "1: FLOCK  ADVISORY  WRITE 1234 00:05:3 0 EOF": the inode is
// named by the major and minor number (hex) of the file system it lives on and its number there.
qint64 lockOwner(const struct stat &node) {
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray inode = QByteArray::number(quint64(major(node.st_dev)), 16).rightJustified(2, '0') + ':' +
                             QByteArray::number(quint64(minor(node.st_dev)), 16).rightJustified(2, '0') + ':' +
                             QByteArray::number(quint64(node.st_ino));
    for (const QByteArray &line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Waiters are listed with "->" after the number; they do not hold the lock.
        if (fields.size() < 6 || fields.at(1) == "->" || fields.at(5) != inode)
            continue;
        const qint64 pid = fields.at(4).toLongLong();
        if (pid > 0 && pid != ::getpid())
            return pid;
    }
    return 0;
}

qint64 openedBy(const QString &canonical) {
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : pids) {
        bool number = false;
        const qint64 pid = name.toLongLong(&number);
        if (!number || pid == ::getpid())
            continue;
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        for (const QString &fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
            if (QFileInfo(fds.filePath(fd)).symLinkTarget() == canonical)
                return pid;
        }
    }
    return 0;
}

} // namespace

QString portHolder(const QString &path) {
    struct stat node = {};
    if (::stat(QFile::encodeName(path).constData(), &node) != 0)
        return {};
    qint64 pid = lockOwner(node);
    if (pid == 0)
        pid = openedBy(QFileInfo(path).canonicalFilePath());
    return pid > 0 ? commandName(pid) : QString();
}
