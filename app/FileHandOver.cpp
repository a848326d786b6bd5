// The local socket between a second start and the running copy: folder, server, message check and client.
#include "FileHandOver.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray OpenWord = "OPEN ";

// A folder that belongs to this user and that no other user may enter or write to.
bool isPrivateFolder(const QByteArray &path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

bool peerIsThisUser(const QLocalSocket *socket)
{
    struct ucred cred {};
    socklen_t length = sizeof cred;
    if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0)
        return false;
    return cred.uid == ::getuid();
}

void answer(QLocalSocket *client, const char *reply)
{
    client->write(reply);
    client->flush();
    client->disconnectFromServer();
}

} // namespace

FileHandOver::FileHandOver(QObject *parent) : QObject(parent) {}

FileHandOver::~FileHandOver() = default;

QString FileHandOver::runtimeFolder()
{
    const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty() && isPrivateFolder(xdg))
        return QFile::decodeName(xdg);
    // /tmp is shared by every user: the folder is made private, and one that someone else made under our name (or a
    // link planted there) is refused rather than used.
    const QByteArray fallback = "/tmp/tallowin-" + QByteArray::number(::getuid());
    ::mkdir(fallback.constData(), 0700);
    return isPrivateFolder(fallback) ? QFile::decodeName(fallback) : QString();
}

QString FileHandOver::socketPath(const QString &name)
{
    const QString folder = runtimeFolder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + name + QStringLiteral(".socket");
}

bool FileHandOver::listen(const QString &name)
{
    const QString path = socketPath(name);
    if (path.isEmpty())
        return false;
    delete m_server;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket under this name is one a dead copy left behind.
    QLocalServer::removeServer(path);
    if (!m_server->listen(path)) {
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &FileHandOver::onNewConnection);
    return true;
}

QString FileHandOver::serverPath() const
{
    return m_server ? m_server->fullServerName() : QString();
}

std::optional<QString> FileHandOver::parseMessage(const QByteArray &message)
{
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

void FileHandOver::onNewConnection()
{
    while (QLocalSocket *client = m_server->nextPendingConnection()) {
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        if (m_clients >= MaxClients || !peerIsThisUser(client)) {
            client->abort();
            client->deleteLater();
            continue;
        }
        ++m_clients;
        connect(client, &QObject::destroyed, this, [this] { --m_clients; });
        // A peer that connects and says nothing does not hold its place for ever.
        QTimer::singleShot(ClientTimeoutMs, client, [client] { client->abort(); client->deleteLater(); });
        connect(client, &QLocalSocket::readyRead, this, [this, client] { onClientData(client); });
        if (client->bytesAvailable() > 0)
            onClientData(client);
    }
}

void FileHandOver::onClientData(QLocalSocket *client)
{
    if (client->property("answered").toBool()) {
        client->readAll();
        return;
    }
    QByteArray buffer = client->property("received").toByteArray();
    buffer += client->read(MessageLimit + 1 - buffer.size());
    if (buffer.size() > MessageLimit) {
        client->abort();
        client->deleteLater();
        return;
    }
    const qsizetype end = buffer.indexOf('\n');
    if (end < 0) {
        client->setProperty("received", buffer);
        return;
    }
    client->setProperty("answered", true);
    // Anything after the line feed makes the message unacceptable, so it is judged as a whole.
    buffer += client->readAll().left(1);
    const std::optional<QString> path = parseMessage(buffer);
    if (!path || !QFileInfo(*path).isFile()) {
        answer(client, "NO\n");
        return;
    }
    answer(client, "OK\n");
    emit fileArrived(*path);
}

FileHandOver::SendResult FileHandOver::send(const QString &name, const QString &absolutePath, int timeoutMs)
{
    const QString path = socketPath(name);
    if (path.isEmpty())
        return SendResult::NoAnswer;
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(path);
        if (socket.waitForConnected(int(deadline.remainingTime())))
            break;
        if (deadline.hasExpired())
            return SendResult::NoAnswer;
        QThread::msleep(50);
    }
    socket.write(OpenWord + absolutePath.toUtf8() + '\n');
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return SendResult::NoAnswer;
    QByteArray reply;
    while (!reply.contains('\n') && reply.size() < 16) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(qMax<qint64>(deadline.remainingTime(), 1))))
            break;
        reply += socket.readAll();
    }
    if (reply == "OK\n")
        return SendResult::Taken;
    return reply == "NO\n" ? SendResult::Refused : SendResult::NoAnswer;
}
