// The per-user single-instance lock, an flock on a file in the user's runtime directory.
#include "SingleInstance.h"

#include <QByteArray>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray lockPath(const QString &name) {
    const QByteArray runtimeDir = qgetenv("XDG_RUNTIME_DIR");
    if (!runtimeDir.isEmpty())
        return runtimeDir + '/' + name.toUtf8() + ".lock";
    // /tmp is shared by every user: the user id in the name keeps users apart.
    return "/tmp/" + name.toUtf8() + '-' + QByteArray::number(getuid()) + ".lock";
}

} // namespace

bool IsAlreadyRunning(const QString &name) {
    // O_NOFOLLOW: a link planted in /tmp must not make us open (or create) another file.
    const int fd = ::open(lockPath(name).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_uid != getuid()) {
        // Somebody else's file under our name: it cannot tell us anything about our own copies.
        ::close(fd);
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return false; // ours now; the descriptor stays open, and the kernel drops the lock when we end
    const bool heldElsewhere = errno == EWOULDBLOCK;
    ::close(fd);
    return heldElsewhere;
}
