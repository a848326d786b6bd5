// Copies of the real program started together: exactly one keeps running, and killing it lets the next one run at
// once.
#include "support/TestPaths.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

class TestStartRace : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_runtime;
    QByteArray m_program;

    // Starts count copies that wait on one pipe and exec the program the moment it closes, so they start within
    // microseconds of each other.
    QList<pid_t> startTogether(int count) {
        int gate[2];
        if (::pipe(gate) != 0)
            return {};
        QList<pid_t> pids;
        for (int i = 0; i < count; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::close(gate[1]);
                char byte;
                [[maybe_unused]] const ssize_t n = ::read(gate[0], &byte, 1); // returns at EOF, when the gate opens
                ::execl(m_program.constData(), m_program.constData(), static_cast<char *>(nullptr));
                ::_exit(127);
            }
            pids.append(pid);
        }
        ::close(gate[0]);
        ::close(gate[1]);
        return pids;
    }

    // Which of pids have ended by now, reaping them.
    static QList<pid_t> ended(const QList<pid_t> &pids) {
        QList<pid_t> done;
        for (const pid_t pid : pids) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid)
                done.append(pid);
        }
        return done;
    }

    static void stop(pid_t pid) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }

private slots:
    void initTestCase() {
        QVERIFY(m_runtime.isValid());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        qputenv("QT_QPA_PLATFORM", "offscreen");
        m_program = QFile::encodeName(binaryDir() + "/app/tallowin");
        QVERIFY(QFile::exists(QString::fromLocal8Bit(m_program)));
    }

    void exactlyOneOfTwoSimultaneousCopies() {
        for (int round = 0; round < 5; ++round) {
            const QList<pid_t> pids = startTogether(2);
            QCOMPARE(pids.size(), 2);
            // The copy that loses ends at once; the winner keeps running.
            QList<pid_t> gone;
            QElapsedTimer waited;
            waited.start();
            while (gone.isEmpty() && waited.elapsed() < 10000) {
                QTest::qWait(20);
                gone = ended(pids);
            }
            QTest::qWait(500);
            gone += ended(pids);
            QCOMPARE(gone.size(), 1);
            const pid_t survivor = pids.at(0) == gone.at(0) ? pids.at(1) : pids.at(0);

            // Killed outright, the survivor leaves no lock behind: a new copy keeps running.
            stop(survivor);
            const QList<pid_t> next = startTogether(1);
            QTest::qWait(1000);
            QCOMPARE(ended(next).size(), 0);
            stop(next.at(0));
        }
    }
};

QTEST_GUILESS_MAIN(TestStartRace)
#include "tst_startrace.moc"
