// The local socket between a second start and the running copy: folder, server, message check and client, on plain
// Unix sockets.
#include "FileHandOver.h"

#include "commands/HexCheck.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <functional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QByteArray OpenWord = "OPEN ";

// A folder that belongs to this user and that no other user may enter or write to.
bool isPrivateFolder(const QByteArray &path) {
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

bool peerIsThisUser(int fd) {
    struct ucred cred {};
    socklen_t length = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0)
        return false;
    return cred.uid == ::getuid();
}

// The socket address of path; false when the path is too long for one.
bool socketAddress(const QByteArray &path, sockaddr_un &address) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || path.size() >= qsizetype(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    return true;
}

// Waits until fd is ready for events or the deadline passes; false on the deadline or an error.
bool waitFor(int fd, short events, const QDeadlineTimer &deadline) {
    for (;;) {
        pollfd watched{fd, events, 0};
        const int ready = ::poll(&watched, 1, int(qMax<qint64>(deadline.remainingTime(), 0)));
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0;
    }
}

// One peer of the server, served on its own: it is answered once its line has come, and dropped without an answer
// when its message grows past the limit, it goes away, or its time is over.
class HandOverPeer : public QObject {
public:
    HandOverPeer(int fd, QObject *parent, std::function<void(const QString &)> arrived)
        : QObject(parent), m_fd(fd), m_readable(fd, QSocketNotifier::Read), m_arrived(std::move(arrived)) {
        connect(&m_readable, &QSocketNotifier::activated, this, &HandOverPeer::onReadable);
        // A peer that connects and says nothing does not hold its place for ever.
        QTimer::singleShot(FileHandOver::ClientTimeoutMs, this, &HandOverPeer::finish);
    }
    ~HandOverPeer() override {
        if (m_fd >= 0)
            ::close(m_fd);
    }

private:
    void finish() {
        m_readable.setEnabled(false);
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        deleteLater();
    }

    void onReadable() {
        char chunk[4096];
        for (;;) {
            const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return; // the rest of the line is still to come
            if (got <= 0)
                return finish(); // gone before its line
            m_received.append(chunk, got);
            if (m_received.size() > FileHandOver::MessageLimit)
                return finish();
            if (m_received.contains('\n'))
                return judge();
        }
    }

    void judge() {
        // Anything after the line feed makes the message unacceptable, so what came with it is judged as a whole.
        char extra = 0;
        if (::recv(m_fd, &extra, 1, MSG_DONTWAIT) == 1)
            m_received.append(extra);
        const std::optional<QString> path = FileHandOver::parseMessage(m_received);
        const bool taken = path && handedFileProblem(*path).isEmpty();
        ::send(m_fd, taken ? "OK\n" : "NO\n", 3, MSG_NOSIGNAL | MSG_DONTWAIT);
        finish();
        if (taken)
            m_arrived(*path);
    }

    int m_fd;
    QSocketNotifier m_readable;
    QByteArray m_received;
    std::function<void(const QString &)> m_arrived;
};

} // namespace

FileHandOver::FileHandOver(QObject *parent) : QObject(parent) {}

FileHandOver::~FileHandOver() {
    stopListening();
}

QString FileHandOver::runtimeFolder() {
    const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty() && isPrivateFolder(xdg))
        return QFile::decodeName(xdg);
    // /tmp is shared by every user: the folder is made private, and one that someone else made under our name (or a
    // link planted there) is refused rather than used.
    const QByteArray fallback = "/tmp/tallowin-" + QByteArray::number(::getuid());
    ::mkdir(fallback.constData(), 0700);
    return isPrivateFolder(fallback) ? QFile::decodeName(fallback) : QString();
}

QString FileHandOver::socketPath(const QString &name) {
    const QString folder = runtimeFolder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + name + QStringLiteral(".socket");
}

void FileHandOver::stopListening() {
    delete m_acceptNotifier;
    m_acceptNotifier = nullptr;
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        ::unlink(QFile::encodeName(m_path).constData());
    }
    m_listenFd = -1;
    m_path.clear();
}

bool FileHandOver::listen(const QString &name) {
    stopListening();
    const QString path = socketPath(name);
    const QByteArray encoded = QFile::encodeName(path);
    sockaddr_un address;
    if (path.isEmpty() || !socketAddress(encoded, address))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    // We hold the lock, so a socket under this name is one a dead copy left behind.
    ::unlink(encoded.constData());
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        ::chmod(encoded.constData(), 0600) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        ::close(fd);
        return false;
    }
    m_listenFd = fd;
    m_path = path;
    m_acceptNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_acceptNotifier, &QSocketNotifier::activated, this, &FileHandOver::onNewConnection);
    return true;
}

std::optional<QString> FileHandOver::parseMessage(const QByteArray &message) {
    if (message.size() > MessageLimit || !message.startsWith(OpenWord) || !message.endsWith('\n'))
        return std::nullopt;
    const QByteArray raw = message.mid(OpenWord.size(), message.size() - OpenWord.size() - 1);
    for (const char c : raw) {
        if (uchar(c) < 0x20 || c == 0x7f) // also a second line feed: one message names one path
            return std::nullopt;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString path = utf8.decode(raw);
    if (utf8.hasError() || !path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    return path;
}

void FileHandOver::onNewConnection() {
    for (;;) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0 && errno == EINTR)
            continue;
        if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
            // Out of descriptors: the waiting peers stay queued, and accepting resumes once silent ones are gone,
            // rather than the notifier firing without end meanwhile.
            m_acceptNotifier->setEnabled(false);
            QTimer::singleShot(100, m_acceptNotifier, [notifier = m_acceptNotifier] { notifier->setEnabled(true); });
            return;
        }
        if (fd < 0)
            return; // none left waiting
        if (!peerIsThisUser(fd)) {
            ::close(fd);
            continue;
        }
        // Each peer is served on its own, with no cap on how many at once: peers that connect and stay silent never
        // keep a sender out. Only the user's own processes get here, and each silent one is dropped after its time.
        new HandOverPeer(fd, this, [this](const QString &path) { emit fileArrived(path); });
    }
}

FileHandOver::SendResult FileHandOver::send(const QString &name, const QString &absolutePath, int timeoutMs) {
    const QString path = socketPath(name);
    sockaddr_un address;
    if (path.isEmpty() || !socketAddress(QFile::encodeName(path), address))
        return SendResult::NoAnswer;
    const QDeadlineTimer deadline(timeoutMs);
    int fd = -1;
    for (;;) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return SendResult::NoAnswer;
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
            break;
        ::close(fd);
        if (deadline.hasExpired())
            return SendResult::NoAnswer;
        QThread::msleep(50);
    }
    const QByteArray message = OpenWord + absolutePath.toUtf8() + '\n';
    qsizetype written = 0;
    while (written < message.size()) {
        const ssize_t put =
            ::send(fd, message.constData() + written, size_t(message.size() - written), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (put > 0) {
            written += put;
        } else if (put < 0 && errno == EINTR) {
            continue;
        } else if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(fd, POLLOUT, deadline)) {
            continue;
        } else {
            ::close(fd);
            return SendResult::NoAnswer;
        }
    }
    QByteArray reply;
    while (!reply.contains('\n') && reply.size() < 16 && waitFor(fd, POLLIN, deadline)) {
        char chunk[16];
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        reply.append(chunk, got);
    }
    ::close(fd);
    if (reply == "OK\n")
        return SendResult::Taken;
    return reply == "NO\n" ? SendResult::Refused : SendResult::NoAnswer;
}
