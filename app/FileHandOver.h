// The hand-over of a file from a second start of the program to the copy of the same user that already runs, over
// a local socket in the user's runtime folder.
//
// How to use it:
//   - From the outside, simply start `tallowin FILE` while a copy runs: the new start hands FILE (made absolute
//     against its own working folder) to the running copy and ends with exit code 0; 1 when FILE is no regular
//     file or the running copy did not take it (a line on standard error says why). A start without a file ends
//     at once, as it always did, and the running copy is not disturbed.
//   - From C++: FileHandOver::send(FileHandOver::SocketName, absolutePath) returns Taken once the running copy has
//     accepted the path. The running copy takes it into the window (the "Self" file, streamed at the next press) as
//     soon as no exchange, upload or dialog runs.
//
// Protocol (one connection, one file): the client writes "OPEN " + the absolute path in UTF-8 + "\n", at most
// MessageLimit bytes in all, and nothing after the line feed. The server answers "OK\n" when it took the path, or
// "NO\n" when it refused it (not a regular file, not absolute, control characters, invalid UTF-8, anything after
// the line), and closes. A message longer than MessageLimit, a peer of another user, or a peer that has not sent
// its line within ClientTimeoutMs is dropped without an answer.
#pragma once

#include <QObject>
#include <QString>

#include <optional>

class QSocketNotifier;

class FileHandOver : public QObject {
    Q_OBJECT
public:
    // The name shared by the single-instance lock and the socket.
    static constexpr const char *SocketName = "morvel_quillbox";
    // The longest path Linux takes (PATH_MAX) with the word and the line feed.
    static constexpr int MessageLimit = 4096 + 6;
    // Each peer is served on its own until its line or this time: silent peers never keep another one out.
    static constexpr int ClientTimeoutMs = 2000;

    explicit FileHandOver(QObject *parent = nullptr);
    ~FileHandOver() override; // stops listening and removes the socket

    // The folder the socket lives in: XDG_RUNTIME_DIR when it is set and is the user's own folder, otherwise
    // /tmp/tallowin-<uid>, created with mode 0700 and used only when it belongs to the user and nobody else may
    // enter it. Empty when neither can be had.
    static QString runtimeFolder();
    static QString socketPath(const QString &name);

    // Starts the server under name. Only the holder of the single-instance lock calls it: a socket left behind by a
    // copy that died is removed first. False when no socket could be made (the program runs on without it).
    bool listen(const QString &name);
    QString serverPath() const { return m_path; }

    // The path a message names, when it is one acceptable message (see the protocol above); the file itself is not
    // looked at here.
    static std::optional<QString> parseMessage(const QByteArray &message);

    enum class SendResult { Taken, Refused, NoAnswer };
    // Hands absolutePath to the copy listening under name. A copy that holds the lock but is still starting may not
    // listen yet, so connecting is retried until timeoutMs has passed.
    static SendResult send(const QString &name, const QString &absolutePath, int timeoutMs = 5000);

signals:
    // A path arrived from a peer of the same user and named a regular file when it arrived.
    void fileArrived(const QString &path);

private:
    void stopListening();
    void onNewConnection();

    // Plain Unix sockets watched by Qt Core's notifiers: the program links no network library, whose loading (with
    // its proxy and Kerberos libraries) would lengthen every start.
    int m_listenFd = -1;
    QSocketNotifier *m_acceptNotifier = nullptr;
    QString m_path;
};
