// The hand-over of a file from a second start to the running copy: the file argument among Qt's options, what the
// socket accepts and what it drops (oversized, garbage, silent or foreign peers), a server that starts late, the
// socket's privacy, and the real program started a second time with a file.
#include "app/FileHandOver.h"
#include "app/StartFile.h"
#include "support/LockProbe.h"
#include "support/TestPaths.h"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

// Tests the hand-over from both sides. Most tests run a FileHandOver server on the test's own
// thread and talk to it through a raw socket, the real sender on a second thread, or a forked
// child under another user id; the later ones start the built program as separate processes.
// initTestCase() must run first: it points XDG_RUNTIME_DIR at a temporary folder and writes the
// file that many rows name. An in-process server answers only while this thread dispatches events,
// so those tests wait with qWait() or QTRY macros. Tests that change the environment restore it
// before a check can return early.
class TestFileHandOver : public QObject {
    Q_OBJECT

private:
    // The runtime folder the in-process servers and senders share through XDG_RUNTIME_DIR. The
    // tests that start the program use a fresh folder of their own.
    QTemporaryDir m_runtime;
    // Holds the test file and serves as working directory for the second program starts, so
    // relative arguments resolve here.
    QTemporaryDir m_files;
    // Full path of the one file that exists. It is set in initTestCase(), which Qt Test runs
    // before the _data functions that build rows from it.
    QString m_hexFile;

    // Writes bytes to the socket and collects what comes back until the server closes the connection (or waitMs).
    // The server runs in this thread, so events are dispatched while waiting.
    static QByteArray rawExchange(const QString &path, const QByteArray &bytes, bool *closed = nullptr,
                                  int waitMs = 3000) {
        QLocalSocket socket;
        socket.connectToServer(path);
        // This succeeds before the server has accepted: the kernel completes the connection to a
        // listening socket by itself. The text returned on failure keeps a missed connection from
        // passing as an empty reply, which several rows expect.
        if (!socket.waitForConnected(2000))
            return "(no connection)";
        socket.write(bytes);
        socket.flush();
        QByteArray reply;
        const QDeadlineTimer deadline(waitMs);
        while (socket.state() != QLocalSocket::UnconnectedState && !deadline.hasExpired()) {
            // Runs the event loop in short slices, which lets the server accept, read, answer and
            // close. A blocking wait on the socket would starve it.
            QTest::qWait(10);
            reply += socket.readAll();
        }
        reply += socket.readAll();
        if (closed)
            *closed = socket.state() == QLocalSocket::UnconnectedState;
        return reply;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_runtime.isValid());
        QVERIFY(m_files.isValid());
        // Must be set before any test calls listen(), send() or socketPath(), or they would use
        // the runtime folder of the user's real session.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        m_hexFile = m_files.filePath("blink.hex");
        QFile file(m_hexFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file object closes, and so flushes, when this function returns; the content is on
        // disk before the first test needs it.
        file.write(":00000001FF\n");
    }

    void fileArgumentAmongQtOptions_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("file");
        QTest::newRow("no arguments") << QStringList{"tallowin"} << "";
        QTest::newRow("a file") << QStringList{"tallowin", "blink.hex"} << "blink.hex";
        QTest::newRow("after -platform and its value")
            << QStringList{"tallowin", "-platform", "xcb", "blink.hex"} << "blink.hex";
        QTest::newRow("after --style and its value")
            << QStringList{"tallowin", "--style", "Fusion", "blink.hex"} << "blink.hex";
        // The counterpart of the two rows above: -reverse takes no value, so the word after it is
        // the file and must not be swallowed.
        QTest::newRow("after a flag") << QStringList{"tallowin", "-reverse", "blink.hex"} << "blink.hex";
        QTest::newRow("only options") << QStringList{"tallowin", "-platform", "offscreen"} << "";
        QTest::newRow("a dash name after --") << QStringList{"tallowin", "--", "-odd.hex"} << "-odd.hex";
        QTest::newRow("the first of two") << QStringList{"tallowin", "a.hex", "b.hex"} << "a.hex";
    }
    void fileArgumentAmongQtOptions() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, file);
        QCOMPARE(startFileArgument(arguments), file);
    }

    void messageBounds_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("path"); // empty: refused
        // The limit counts the whole line: 5 bytes for "OPEN ", the path, and 1 for the line feed.
        // The slash and MessageLimit - 7 letters make a path of MessageLimit - 6 bytes, so the
        // message is exactly MessageLimit long. With a limit of 100 the path has 94 bytes and the
        // message 100; the next row's extra letter makes 101.
        const QByteArray longest = "/" + QByteArray(FileHandOver::MessageLimit - 7, 'a');
        QTest::newRow("a path") << QByteArray("OPEN /tmp/blink.hex\n") << "/tmp/blink.hex";
        QTest::newRow("blanks and UTF-8")
            << QByteArray("OPEN /tmp/my f\xc3\xa9.hex\n") << QString::fromUtf8("/tmp/my fé.hex");
        QTest::newRow("at the limit") << "OPEN " + longest + "\n" << QString::fromLatin1(longest);
        QTest::newRow("over the limit") << "OPEN " + longest + "a\n"
                                        << "";
        QTest::newRow("relative") << QByteArray("OPEN blink.hex\n") << "";
        QTest::newRow("empty path") << QByteArray("OPEN \n") << "";
        QTest::newRow("no line feed") << QByteArray("OPEN /tmp/blink.hex") << "";
        QTest::newRow("two paths") << QByteArray("OPEN /tmp/a.hex\n/tmp/b.hex\n") << "";
        QTest::newRow("a control character") << QByteArray("OPEN /tmp/a\tb.hex\n") << "";
        // The explicit length is needed because a QByteArray made from a plain C string ends at
        // the first NUL, which would leave no line feed and test something else.
        QTest::newRow("a NUL") << QByteArray("OPEN /tmp/a\0b.hex\n", 19) << "";
        QTest::newRow("invalid UTF-8") << QByteArray("OPEN /tmp/\xff.hex\n") << "";
        QTest::newRow("another word") << QByteArray("GET /tmp/blink.hex\n") << "";
    }
    void messageBounds() {
        QFETCH(QByteArray, message);
        QFETCH(QString, path);
        const std::optional<QString> parsed = FileHandOver::parseMessage(message);
        // A refusal becomes a null QString, which compares equal to the empty string in the path
        // column.
        QCOMPARE(parsed.value_or(QString()), path);
    }

    void serverAnswersAndDrops_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("arrives");
        QTest::newRow("a hex file") << "OPEN " + QFile::encodeName(m_hexFile) + "\n" << QByteArray("OK\n") << true;
        QTest::newRow("no such file") << QByteArray("OPEN /nonexistent/blink.hex\n") << QByteArray("NO\n") << false;
        QTest::newRow("a folder") << "OPEN " + QFile::encodeName(m_files.path()) + "\n" << QByteArray("NO\n") << false;
        QTest::newRow("garbage line") << QByteArray("\x01\x02hello\n") << QByteArray("NO\n") << false;
        // Both lines go out in one write. The whole message is refused, so not even the first,
        // valid path arrives.
        QTest::newRow("a second message after the first")
            << "OPEN " + QFile::encodeName(m_hexFile) + "\nOPEN " + QFile::encodeName(m_hexFile) + "\n"
            << QByteArray("NO\n") << false;
        // Dropped without an answer once past the limit, however much more the peer sends.
        QTest::newRow("oversized without a line feed")
            << QByteArray(FileHandOver::MessageLimit * 20, 'x') << QByteArray() << false;
    }
    void serverAnswersAndDrops() {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, reply);
        QFETCH(bool, arrives);
        FileHandOver server;
        QVERIFY(server.listen("answers"));
        // The spy is connected before the exchange, since the signal comes while rawExchange()
        // runs the event loop.
        QSignalSpy arrived(&server, &FileHandOver::fileArrived);
        bool closed = false;
        QCOMPARE(rawExchange(server.serverPath(), bytes, &closed), reply);
        QVERIFY(closed);
        // Counted before the second exchange below, whose valid message would add an arrival of
        // its own.
        QCOMPARE(arrived.size(), arrives ? 1 : 0);
        if (arrives)
            QCOMPARE(arrived.first().first().toString(), m_hexFile);
        // Whatever the last peer did, the next one is served.
        QCOMPARE(rawExchange(server.serverPath(), "OPEN " + QFile::encodeName(m_hexFile) + "\n"), QByteArray("OK\n"));
    }

    void silentPeerIsDropped() {
        FileHandOver server;
        QVERIFY(server.listen("silent"));
        bool closed = false;
        // The wait outlasts the server's own time limit by 2 s, so the socket is closed by the
        // server and not given up on by rawExchange().
        QCOMPARE(rawExchange(server.serverPath(), "OPEN /tmp/", &closed, FileHandOver::ClientTimeoutMs + 2000),
                 QByteArray());
        QVERIFY(closed);
    }

    // Peers that connect and say nothing (or half a line) do not keep a sender out, however many they are.
    void senderServedWhileSilentPeersHoldOn() {
        FileHandOver server;
        QVERIFY(server.listen("crowded"));
        std::vector<std::unique_ptr<QLocalSocket>> silent;
        // Peers with an even index say nothing and those with an odd index send half a line: 12 of
        // each.
        for (int i = 0; i < 24; ++i) {
            silent.push_back(std::make_unique<QLocalSocket>());
            silent.back()->connectToServer(server.serverPath());
            QVERIFY(silent.back()->waitForConnected(2000));
            if (i % 2)
                silent.back()->write("OPEN /tmp/");
        }
        QTest::qWait(50); // the server has seen them all
        // The whole test has to finish within ClientTimeoutMs of the first connection. After that
        // the server drops silent peers, as silentPeerIsDropped() shows, and the state checks
        // below would fail.
        QCOMPARE(rawExchange(server.serverPath(), "OPEN " + QFile::encodeName(m_hexFile) + "\n"), QByteArray("OK\n"));
        // They still held their places when the sender was served.
        for (const auto &peer : silent)
            QCOMPARE(peer->state(), QLocalSocket::ConnectedState);
    }

    void sendWaitsForACopyStillStarting() {
        FileHandOver::SendResult result = FileHandOver::SendResult::NoAnswer;
        // send() blocks until it has an answer or its time is over, so it runs on a second thread
        // while this one keeps the event loop going for the server.
        std::unique_ptr<QThread> sender(QThread::create([&] { result = FileHandOver::send("late", m_hexFile, 5000); }));
        sender->start();
        QTest::qWait(400); // the second start is already trying; the running copy listens only now
        FileHandOver server;
        QSignalSpy arrived(&server, &FileHandOver::fileArrived);
        QVERIFY(server.listen("late"));
        // The 6 s here exceed the sender's own 5 s, so the thread ends by itself even when the
        // hand-over fails. The result is read only after the thread has finished.
        QTRY_VERIFY_WITH_TIMEOUT(sender->isFinished(), 6000);
        QCOMPARE(result, FileHandOver::SendResult::Taken);
        QCOMPARE(arrived.size(), 1);
        QCOMPARE(arrived.first().first().toString(), m_hexFile);

        // Nobody listening: the sender gives up when its time is over.
        QCOMPARE(FileHandOver::send("nobody", m_hexFile, 300), FileHandOver::SendResult::NoAnswer);
    }

    void socketLeftByADeadCopyIsReplaced() {
        // A socket bound and never unlinked, as a killed copy leaves it: nobody listens on it any more.
        const QByteArray path = QFile::encodeName(FileHandOver::socketPath("stale"));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // Zeroed first: the copy below writes at most one byte less than the field holds, so the
        // path stays NUL-terminated.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        ::close(fd);
        // Makes sure the leftover is really there. Closing a bound socket does not remove its
        // file, and without the file the test would prove nothing about replacing one.
        QVERIFY(QFileInfo::exists(QFile::decodeName(path)));

        FileHandOver server;
        QVERIFY(server.listen("stale"));
        QCOMPARE(rawExchange(server.serverPath(), "OPEN " + QFile::encodeName(m_hexFile) + "\n"), QByteArray("OK\n"));
    }

    void socketIsPrivate() {
        FileHandOver server;
        QVERIFY(server.listen("private"));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(server.serverPath()).constData(), &st), 0);
        QVERIFY(S_ISSOCK(st.st_mode));
        // The mask covers the permission bits of group and others, all of which must be off.
        QCOMPARE(st.st_mode & 077, 0u);

        // A runtime folder others may enter is not used: the private folder in /tmp is.
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        QTemporaryDir open;
        // This gives mode 0705: others may list and enter the folder, which is enough for it to be
        // turned down.
        QFile::setPermissions(open.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                               QFile::ExeOther);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(open.path()));
        const QString folder = FileHandOver::runtimeFolder();
        // Restored before the comparison, because a failing QCOMPARE returns at once and would
        // leave later tests with the wrong folder.
        qputenv("XDG_RUNTIME_DIR", saved);
        QCOMPARE(folder, QStringLiteral("/tmp/tallowin-%1").arg(::getuid()));
        // lstat() does not follow links, so a symbolic link at this path would be judged itself
        // and not by the folder it points to.
        QCOMPARE(::lstat("/tmp/tallowin-" + QByteArray::number(::getuid()), &st), 0);
        QCOMPARE(st.st_mode & 077, 0u);
    }

    void peerOfAnotherUserIsDropped() {
        if (::getuid() != 0)
            QSKIP("needs root to act as another user");
        QTemporaryDir open;
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(open.path()));
        FileHandOver server;
        // Listening comes before the folder is opened up below, because a runtime folder others
        // may enter is not used. The test has its own folder so that the shared one stays private.
        const bool listening = server.listen("foreign");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        QVERIFY(listening);
        QSignalSpy arrived(&server, &FileHandOver::fileArrived);
        // Folder, socket and file opened to everybody, so that only the peer check stands in the way.
        ::chmod(QFile::encodeName(open.path()).constData(), 0777);
        ::chmod(QFile::encodeName(server.serverPath()).constData(), 0777);
        ::chmod(QFile::encodeName(m_files.path()).constData(), 0755);
        const QByteArray path = QFile::encodeName(server.serverPath());
        const QByteArray message = "OPEN " + QFile::encodeName(m_hexFile) + "\n";

        const pid_t child = ::fork();
        // The child makes plain system calls and leaves through _exit(), so it never runs the
        // parent's destructors or exit handlers. Codes 3, 4 and 5 mark a step that failed before
        // the message was sent, so they cannot pass for a drop.
        if (child == 0) {
            if (::setuid(65534) != 0)
                ::_exit(3);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            ::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
            if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
                ::_exit(4);
            if (::write(fd, message.constData(), message.size()) != message.size())
                ::_exit(5);
            // A closed connection also wakes poll(), but read() then yields no bytes, so a drop
            // ends in exit code 0.
            pollfd wait{fd, POLLIN, 0};
            char reply[8] = {};
            // 0: dropped without an answer, 1: answered
            if (::poll(&wait, 1, 5000) == 1 && ::read(fd, reply, sizeof reply) > 0)
                ::_exit(1);
            ::_exit(0);
        }
        int status = -1;
        bool reaped = false;
        // WNOHANG keeps this thread free to run the server the child is talking to. The macro may
        // evaluate its condition again after it has held, and a second waitpid() for a reaped
        // child fails, hence the flag.
        QTRY_VERIFY_WITH_TIMEOUT(reaped || (reaped = ::waitpid(child, &status, WNOHANG) == child), 10000);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        QCOMPARE(arrived.size(), 0);
    }

    void secondProgramStart_data() {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("complaint");
        QTest::newRow("relative name") << "blink.hex" << 0 << "";
        QTest::newRow("absolute name") << m_hexFile << 0 << "";
        // The complaint names the full path although the argument is relative; in the next row "."
        // likewise becomes the folder's own path.
        QTest::newRow("no such file") << "missing.hex" << 1 << m_files.filePath("missing.hex") + ": no such file";
        QTest::newRow("a folder") << "." << 1 << m_files.path() + ": not a regular file";
    }
    void secondProgramStart() {
        QFETCH(QString, argument);
        QFETCH(int, exitCode);
        QFETCH(QString, complaint);
        // A fresh folder for each row keeps its lock and socket apart from other rows and from a
        // copy the user has running.
        QTemporaryDir runtime;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        const QString program = binaryDir() + "/app/tallowin";

        QProcess first;
        first.setProcessEnvironment(env);
        first.start(program);
        QVERIFY(first.waitForStarted());
        // The second start must find the lock taken, or it could become the running copy itself
        // and not end.
        QTRY_VERIFY_WITH_TIMEOUT(lockHeld(runtime.filePath("morvel_quillbox.lock")), 10000);

        QProcess second;
        second.setProcessEnvironment(env);
        second.setWorkingDirectory(m_files.path());
        second.start(program, {argument});
        // Blocking is fine here, unlike in rawExchange(): the server lives in another process with
        // its own event loop.
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), exitCode);
        QCOMPARE(second.readAllStandardOutput(), QByteArray());
        const QString errors = QString::fromLocal8Bit(second.readAllStandardError()).trimmed();
        QCOMPARE(errors, complaint.isEmpty() ? QString() : "tallowin: " + complaint);
        // The running copy must survive whatever the second start handed to it.
        QCOMPARE(first.state(), QProcess::Running);

        // The first copy would run on, so it is ended by force and waited for before its runtime
        // folder is removed.
        first.kill();
        first.waitForFinished();
    }

    // The program's own options print and end at once, also while a copy runs (which a plain second start leaves
    // silently); after "--" the same word is a file name.
    void infoOptionsPrintAndEnd_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("output"); // what standard output begins with
        QTest::newRow("--help") << QStringList{"--help"} << 0 << QByteArray("Usage: tallowin [Qt options] [FILE]\n");
        QTest::newRow("-h after a Qt option")
            << QStringList{"-platform", "offscreen", "-h"} << 0 << QByteArray("Usage: tallowin");
        QTest::newRow("--version") << QStringList{"--version"} << 0 << QByteArray("tallowin " TALLOWIN_VERSION "\n");
        QTest::newRow("-V after a file") << QStringList{"blink.hex", "-V"} << 0 << QByteArray("tallowin ");
        // After "--" the word names a file that does not exist in the working directory, so the
        // start fails with code 1 and prints nothing to standard output.
        QTest::newRow("--help as a file name") << QStringList{"--", "--help"} << 1 << QByteArray();
    }
    void infoOptionsPrintAndEnd() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, output);
        QTemporaryDir runtime;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        const QString program = binaryDir() + "/app/tallowin";
        QProcess first;
        first.setProcessEnvironment(env);
        first.start(program);
        QVERIFY(first.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(lockHeld(runtime.filePath("morvel_quillbox.lock")), 10000);

        QProcess info;
        info.setProcessEnvironment(env);
        info.setWorkingDirectory(m_files.path());
        info.start(program, arguments);
        QVERIFY(info.waitForFinished(10000));
        QCOMPARE(info.exitCode(), exitCode);
        const QByteArray printed = info.readAllStandardOutput();
        // Empty expected output needs its own case, because every byte array starts with the empty
        // one and the check would accept anything.
        QVERIFY2(output.isEmpty() ? printed.isEmpty() : printed.startsWith(output), printed.constData());
        first.kill();
        first.waitForFinished();
    }

    void firstStartWithMissingFileOpensWithoutIt() {
        QTemporaryDir runtime;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess first;
        first.setProcessEnvironment(env);
        // Unlike a second start, which ends with code 1 on a missing file, a first start complains
        // and keeps running.
        first.start(binaryDir() + "/app/tallowin", {"/nonexistent/blink.hex"});
        QVERIFY(first.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(lockHeld(runtime.filePath("morvel_quillbox.lock")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(runtime.filePath("morvel_quillbox.socket")), 10000);
        QCOMPARE(first.state(), QProcess::Running);
        // The complaint was written before the socket was made, but QProcess reads the pipe in the event loop.
        QByteArray errors;
        // Each read empties the process's buffer, so the pieces are collected in errors; a
        // complaint split over two reads is still found.
        QTRY_VERIFY_WITH_TIMEOUT(
            (errors += first.readAllStandardError()).contains("tallowin: /nonexistent/blink.hex: no such file\n"),
            5000);
        first.kill();
        first.waitForFinished();
    }
};

// The test process needs an event loop for sockets and timers but no display; only the started
// programs load a platform plugin, the offscreen one.
QTEST_GUILESS_MAIN(TestFileHandOver)
#include "tst_filehandover.moc"
