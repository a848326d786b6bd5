// The per-user single-instance lock: a second copy is turned away, a dead copy never blocks, other users are not
// affected, and the real program ends silently when a copy already runs.
#include "app/SingleInstance.h"
#include "support/LockProbe.h"
#include "support/TestPaths.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

// Checks the per-user lock behind IsAlreadyRunning at three levels: repeated calls in this
// process, calls in forked children, and two launches of the real program. A lock won by a call
// stays held after it returns, so each case uses lock names of its own. The cases share the
// XDG_RUNTIME_DIR variable, which initTestCase points at a temporary directory; those that test
// the /tmp fallback unset it and put the saved value back at their end.
class TestSingleInstance : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_runtime;

    // Runs body in a child process and returns its exit code (or 128 + signal).
    template <typename Body> static int inChild(Body body) {
        const pid_t pid = fork();
        // _exit keeps the child from running on into the parent's remaining tests, and skips the
        // exit handlers and buffered output it inherited through fork.
        if (pid == 0)
            _exit(body());
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private slots:
    void initTestCase() {
        QVERIFY(m_runtime.isValid());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    }

    void secondCallerIsTurnedAway() {
        QVERIFY(!IsAlreadyRunning("first-and-second"));
        // Every further caller (a new open of the lock file) finds it held.
        QVERIFY(IsAlreadyRunning("first-and-second"));
        QVERIFY(!IsAlreadyRunning("another-name"));
    }

    void killedHolderReleasesTheLock() {
        const int code = inChild([] {
            if (IsAlreadyRunning("crashing"))
                return 1;
            // SIGKILL cannot be caught, so no cleanup code runs and only the kernel can release
            // the lock.
            raise(SIGKILL);
            return 2;
        });
        // SIGKILL is 9, so 137 is expected; 1 would mean the lock was already held, so this also
        // proves the child had taken it.
        QCOMPARE(code, 128 + SIGKILL);
        QVERIFY(!IsAlreadyRunning("crashing"));
    }

    void fallsBackToPerUserFileInTmp() {
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        qunsetenv("XDG_RUNTIME_DIR");
        // The process id keeps test runs going on at the same time from sharing a file in /tmp.
        const QString name = QStringLiteral("tallowin-test-%1").arg(getpid());
        const QString path = QStringLiteral("/tmp/%1-%2.lock").arg(name).arg(getuid());
        QFile::remove(path);
        QVERIFY(!IsAlreadyRunning(name));
        QVERIFY(QFileInfo::exists(path));
        QVERIFY(IsAlreadyRunning(name));
        QFile::remove(path);

        // A link planted under the lock's name is not followed, and nobody is turned away by it.
        const QString linked = QStringLiteral("%1-linked").arg(name);
        const QString linkPath = QStringLiteral("/tmp/%1-%2.lock").arg(linked).arg(getuid());
        const QString target = m_runtime.filePath("planted-target");
        // The target does not exist, so an open that followed the link and created the file would
        // make it appear, which the check on target would catch.
        QVERIFY(QFile::link(target, linkPath));
        QVERIFY(!IsAlreadyRunning(linked));
        QVERIFY(!QFileInfo::exists(target));
        QFile::remove(linkPath);
        qputenv("XDG_RUNTIME_DIR", saved);
    }

    void otherUserIsNotTurnedAway() {
        if (getuid() != 0)
            QSKIP("needs root to act as another user");
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        qunsetenv("XDG_RUNTIME_DIR");
        const QString name = QStringLiteral("tallowin-users-%1").arg(getpid());
        QVERIFY(!IsAlreadyRunning(name));
        const int code = inChild([&] {
            // Dropping root cannot be undone, hence the child process; 3 reports that the switch
            // failed, 1 that the other user was turned away.
            if (setuid(65534) != 0)
                return 3;
            return IsAlreadyRunning(name) ? 1 : 0;
        });
        QCOMPARE(code, 0);
        QFile::remove(QStringLiteral("/tmp/%1-0.lock").arg(name));
        QFile::remove(QStringLiteral("/tmp/%1-65534.lock").arg(name));
        qputenv("XDG_RUNTIME_DIR", saved);
    }

    void secondProgramEndsSilently() {
        QTemporaryDir runtime;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        const QString program = binaryDir() + "/app/tallowin";

        QProcess first;
        first.setProcessEnvironment(env);
        first.start(program);
        QVERIFY(first.waitForStarted());
        // The second copy may start only once the first holds the lock, or it could win the lock
        // itself.
        QTRY_VERIFY_WITH_TIMEOUT(lockHeld(runtime.filePath("morvel_quillbox.lock")), 10000);

        QProcess second;
        second.setProcessEnvironment(env);
        second.start(program);
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(second.readAllStandardOutput(), QByteArray());
        QCOMPARE(first.state(), QProcess::Running);

        first.kill();
        first.waitForFinished();
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
