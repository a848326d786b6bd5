// The command line's automatic modes against simulated boxes: --watch runs again after each settled rewrite of the
// file (a failing rewrite is not sent, a rewrite during a stream is taken after it), --loop round after round on
// given ports (Enter, --loop-delay, end of input, Ctrl+C) and on adapters plugged and unplugged one after another.
#include "cli/CliOutput.h"
#include "cli/CliPlan.h"
#include "cli/CliSession.h"
#include "support/HexImage.h"
#include "support/ScriptedPorts.h"
#include "support/TestPaths.h"
#include "tools/boxsim/BoxSimulator.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

QString cliProgram() {
    return binaryDir() + QStringLiteral("/cli/tallowin-cli");
}

// A hex file of count data lines of four bytes each, filled from seed, and the end record.
QByteArray hexText(int count, int seed) {
    return hexFileText(fourByteRecords(count, seed));
}

QList<QByteArray> hexLines(const QByteArray &text) {
    QList<QByteArray> lines = text.split('\n');
    lines.removeLast();
    for (QByteArray &line : lines)
        line.chop(1);
    return lines;
}

QString shaOf(const QByteArray &text) {
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}

void writeFile(const QString &path, const QByteArray &bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly) {
    QFile file(path);
    QVERIFY(file.open(mode));
    QCOMPARE(file.write(bytes), bytes.size());
}

QList<QJsonObject> jsonLines(const QByteArray &text) {
    QList<QJsonObject> records;
    for (const QByteArray &line : text.split('\n')) {
        if (!line.isEmpty())
            records << QJsonDocument::fromJson(line).object();
    }
    return records;
}

// The records of one type; for "summary" and "command" those of one round.
QList<QJsonObject> recordsOf(const QList<QJsonObject> &records, const QString &type, int round = 0) {
    QList<QJsonObject> found;
    for (const QJsonObject &record : records) {
        if (record.value("type").toString() == type && (round == 0 || record.value("round").toInt() == round))
            found << record;
    }
    return found;
}

// A running tallowin-cli whose records are read as they come.
struct RunningCli {
    QProcess process;
    QByteArray out;
    QByteArray err;

    void start(const QStringList &args) {
        // A watch or loop left running by a test that died would go on opening pseudo-terminals that other tests
        // now own: it ends with the test.
        process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        process.start(cliProgram(), args);
        QVERIFY(process.waitForStarted());
    }
    QList<QJsonObject> records() const { return jsonLines(out); }
    // Reads until the summary record of round round is there (a generous limit: a loaded machine is slow).
    bool waitForRound(int round) {
        const QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired()) {
            out += process.readAllStandardOutput();
            err += process.readAllStandardError();
            if (!recordsOf(records(), "summary", round).isEmpty())
                return true;
            if (process.state() == QProcess::NotRunning)
                return false;
            process.waitForReadyRead(100);
        }
        return false;
    }
    // Reads until standard error holds text.
    bool waitForError(const QByteArray &text) {
        const QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired() && process.state() == QProcess::Running) {
            out += process.readAllStandardOutput();
            err += process.readAllStandardError();
            if (err.contains(text))
                return true;
            process.waitForReadyRead(100);
        }
        return false;
    }
    // Ends it with a signal; its exit code.
    int stop(int signal = SIGINT) {
        ::kill(pid_t(process.processId()), signal);
        return finish();
    }
    int finish() {
        if (!process.waitForFinished(20000)) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        out += process.readAllStandardOutput();
        err += process.readAllStandardError();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
};

QJsonObject totalsOf(const QList<QJsonObject> &records) {
    const QList<QJsonObject> totals = recordsOf(records, "totals");
    return totals.size() == 1 ? totals.first() : QJsonObject();
}

} // namespace

class TestAutomatic : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    void initTestCase() {
        QVERIFY2(QFile::exists(cliProgram()), "tallowin-cli is not built");
        QVERIFY(m_dir.isValid());
    }

    // Options that make no sense together are refused before anything is opened.
    void usageErrors_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("message");
        const QString hex = m_dir.filePath("usage.hex");
        writeFile(hex, hexText(2, 0));
        QTest::newRow("watch without a file")
            << QStringList{"--watch", "-p", "ttyS0", "-f", "p14", "id"} << QByteArray("--watch needs a local file");
        QTest::newRow("watch a file on the box")
            << QStringList{"--watch", "-p", "ttyS0", "-f", "p14", "program", "--on-box", "a.hex"}
            << QByteArray("--watch needs a local file");
        QTest::newRow("watch and loop") << QStringList{"--watch", "--loop", "-p", "ttyS0", "-f", "p14", "program", hex}
                                        << QByteArray("exclude each other");
        QTest::newRow("delay without loop") << QStringList{"--loop-delay", "1", "-p", "ttyS0", "-f", "p14", "id"}
                                            << QByteArray("--loop-delay goes with --loop");
        QTest::newRow("delay not a number")
            << QStringList{"--loop", "--loop-delay", "x", "-p", "ttyS0", "-f", "p14", "id"}
            << QByteArray("--loop-delay");
    }
    void usageErrors() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, message);
        RunningCli cli;
        cli.start(args);
        QCOMPARE(cli.finish(), 2);
        QVERIFY2(cli.err.contains(message), cli.err.constData());
    }

    // Runs at once, then after each settled rewrite: a rewrite in steps gives one round for its last content, a file
    // that fails the check is not sent and the next rewrite tries again; Ctrl+C ends it with the totals.
    void watchRunsAfterEachRewrite() {
        BoxSimulator box;
        QVERIFY(box.start());
        const QString hex = m_dir.filePath("watched.hex");
        const QByteArray first = hexText(3, 0x10), second = hexText(5, 0x20), third = hexText(4, 0x30);
        writeFile(hex, first);
        RunningCli cli;
        cli.start({"--watch", "-v", "--json", "-p", box.portPath(), "-f", "p14", "program", hex});
        QVERIFY2(cli.waitForRound(1), cli.err.constData());
        QCOMPARE(box.storedTempHex(), hexLines(first));
        // -v and the record show the image: 3 lines of 4 bytes from 0x0000.
        QVERIFY2(cli.waitForError("12 data bytes in 0x0000-0x000B; sha256 " + shaOf(first).left(12).toLatin1()),
                 cli.err.constData());
        const QJsonObject command = recordsOf(cli.records(), "command", 1).value(0);
        QCOMPARE(command.value("image").toObject().value("bytes").toInt(), 12);
        QCOMPARE(command.value("image").toObject().value("sha256").toString(), shaOf(first).left(12));

        // Truncated and written in three steps, as an assembler does.
        writeFile(hex, second.left(10));
        QTest::qWait(50);
        writeFile(hex, second.mid(10, 20), QIODevice::Append);
        QTest::qWait(50);
        writeFile(hex, second.mid(30), QIODevice::Append);
        QVERIFY2(cli.waitForRound(2), cli.err.constData());
        QCOMPARE(box.storedTempHex(), hexLines(second));

        // A broken build: its round fails, nothing goes to the box.
        const QByteArray before = box.received();
        writeFile(hex, ":0400000001020304FF\r\n:00000001FF\r\n");
        QVERIFY2(cli.waitForRound(3), cli.err.constData());
        const QJsonObject broken = recordsOf(cli.records(), "summary", 3).value(0);
        QCOMPARE(broken.value("result").toString(), QString("upload-failed"));
        QVERIFY2(broken.value("message").toString().contains(hex + ":1: bad checksum"),
                 qPrintable(broken.value("message").toString()));
        QCOMPARE(box.received(), before);
        QVERIFY(cli.waitForError("round 3, " + box.portPath().toUtf8() + ": FAIL (exit 5)"));

        writeFile(hex, third);
        QVERIFY2(cli.waitForRound(4), cli.err.constData());
        QCOMPARE(box.storedTempHex(), hexLines(third));
        QVERIFY(cli.waitForError("round 4, " + box.portPath().toUtf8() + ": PASS (1 command)"));

        QCOMPARE(cli.stop(), 130);
        // One round for each rewrite, no more.
        QCOMPARE(recordsOf(cli.records(), "summary").size(), 4);
        const QJsonObject totals = totalsOf(cli.records());
        QCOMPARE(totals.value("rounds").toInt(), 4);
        QCOMPARE(totals.value("passed").toInt(), 3);
        QCOMPARE(totals.value("failed").toInt(), 1);
        QCOMPARE(totals.value("exit").toInt(), 130);
    }

    // --serial under --watch: each round takes the next number and writes it into the version that settled; a
    // rebuild without the number's place fails its round, which leaves its number skipped.
    void watchTakesANumberEachRound() {
        BoxSimulator box;
        QVERIFY(box.start());
        const QString hex = m_dir.filePath("numbered.hex");
        const QString state = m_dir.filePath("numbered.serial");
        writeFile(hex, hexText(2, 0x10));
        RunningCli cli;
        cli.start({"--watch", "--json", "-p", box.portPath(), "-f", "p14", "--serial", "1000@5:le-2", "--serial-state",
                   state, "program", hex});
        QVERIFY2(cli.waitForRound(1), cli.err.constData());
        // The second record holds seed + 1 ... seed + 4; 1000 (E8 03) goes at 5 and 6.
        QCOMPARE(box.storedTempHex().value(1), hexDataRecord(4, QByteArray::fromHex("11E80314")));
        writeFile(hex, hexText(2, 0x20));
        QVERIFY2(cli.waitForRound(2), cli.err.constData());
        QCOMPARE(box.storedTempHex().value(1), hexDataRecord(4, QByteArray::fromHex("21E90324")));
        writeFile(hex, hexText(1, 0x30)); // nothing at 5 any more
        QVERIFY2(cli.waitForRound(3), cli.err.constData());
        QVERIFY(cli.waitForError("address 0x0005 is not inside the file's data records"));
        QCOMPARE(cli.stop(), 130);
        QFile file(state);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().endsWith("next 1003\n1000 programmed\n1001 programmed\n1002 skipped\n"));
        const QJsonObject totals = totalsOf(cli.records());
        QCOMPARE(totals.value("programmed").toInt(), 2);
        QCOMPARE(totals.value("skipped").toInt(), 1);
    }

    // A rewrite while the file streams is taken after the stream, once, for the content it left.
    void watchTakesARewriteDuringAStream() {
        BoxBehaviour slow;
        slow.uploadAnswerDelayMs = 20; // 40 lines: most of a second
        BoxSimulator box;
        QVERIFY(box.start(slow));
        const QString hex = m_dir.filePath("streaming.hex");
        const QByteArray first = hexText(40, 1), second = hexText(6, 2), third = hexText(7, 3);
        writeFile(hex, first);
        RunningCli cli;
        cli.start({"--watch", "--json", "-p", box.portPath(), "-f", "p14", "program", hex});
        QVERIFY(box.waitForReceived(hexLines(first).at(5), 20000));
        writeFile(hex, second);
        writeFile(hex, third);
        QVERIFY2(cli.waitForRound(2), cli.err.constData());
        QCOMPARE(box.storedTempHex(), hexLines(third));
        const QList<QJsonObject> records = cli.records();
        QCOMPARE(recordsOf(records, "command", 1).value(0).value("sha256").toString(), shaOf(first));
        QCOMPARE(recordsOf(records, "command", 2).value(0).value("sha256").toString(), shaOf(third));
        QCOMPARE(cli.stop(), 130);
        QCOMPARE(recordsOf(cli.records(), "summary").size(), 2);
    }

    // The adapter unplugged during a watch: the watch waits for the port to come back (here a link moved to a new
    // box), opens it again and goes on with the next rewrite.
    void watchWaitsForALostPort() {
        auto box = std::make_unique<BoxSimulator>();
        QVERIFY(box->start());
        const QString link = m_dir.filePath("box-link");
        QFile::remove(link);
        QVERIFY(QFile::link(box->portPath(), link));
        const QString hex = m_dir.filePath("lost.hex");
        writeFile(hex, hexText(2, 4));
        RunningCli cli;
        cli.start({"--watch", "--json", "-p", link, "-f", "p14", "program", hex});
        QVERIFY2(cli.waitForRound(1), cli.err.constData());

        // Unplugged: the adapter's name goes with it, as a /dev/serial/by-id link does. A link left pointing at the
        // freed pseudo-terminal number would let the watch open whatever another test's box gets under that number.
        QVERIFY(QFile::remove(link));
        box->hangUp();
        QVERIFY(cli.waitForError("waiting for it to come back"));
        BoxSimulator next;
        QVERIFY(next.start());
        const QString newLink = link + ".new";
        QFile::remove(newLink);
        QVERIFY(QFile::link(next.portPath(), newLink));
        QCOMPARE(std::rename(newLink.toLocal8Bit().constData(), link.toLocal8Bit().constData()), 0);
        QVERIFY(cli.waitForError("the port is back"));

        const QByteArray second = hexText(3, 5);
        writeFile(hex, second);
        QVERIFY2(cli.waitForRound(2), cli.err.constData());
        QCOMPARE(next.storedTempHex(), hexLines(second));
        QCOMPARE(cli.stop(), 130);
        const QJsonObject totals = totalsOf(cli.records());
        QCOMPARE(totals.value("rounds").toInt(), 2);
        QCOMPARE(totals.value("passed").toInt(), 2);
    }

    // --watch: what starts a round and what a round streams.

    // A round the box failed (here its act answered with an error): the same bytes written again start a round, as
    // the user rebuilds to try again once the chip is seated; after a round that passed they start none.
    void watchRetriesTheSameBytesAfterABoxFailure() {
        BoxBehaviour failing;
        failing.fileReply = "error: program failed at 0x0000\r\n";
        BoxSimulator box;
        QVERIFY(box.start(failing));
        const QString hex = m_dir.filePath("retried.hex");
        const QByteArray first = hexText(3, 7), second = hexText(4, 8);
        writeFile(hex, first);
        RunningCli cli;
        cli.start({"--watch", "--json", "-p", box.portPath(), "-f", "p14", "program", hex});
        QVERIFY2(cli.waitForRound(1), cli.err.constData());
        QVERIFY(cli.waitForError("round 1, " + box.portPath().toUtf8() + ": FAIL"));

        box.setBehaviour({});
        writeFile(hex, first);
        QVERIFY2(cli.waitForRound(2), cli.err.constData());
        QVERIFY(cli.waitForError("round 2, " + box.portPath().toUtf8() + ": PASS"));
        // Passed: the same bytes once more start nothing; the next round is the next new content's.
        writeFile(hex, first);
        QTest::qWait(1500); // past the settle time: a round it started would come before the next write's
        writeFile(hex, second);
        QVERIFY2(cli.waitForRound(3), cli.err.constData());
        const QList<QJsonObject> records = cli.records();
        QCOMPARE(recordsOf(records, "command", 2).value(0).value("sha256").toString(), shaOf(first));
        QCOMPARE(recordsOf(records, "command", 3).value(0).value("sha256").toString(), shaOf(second));
        QCOMPARE(cli.stop(), 130);
        QCOMPARE(recordsOf(cli.records(), "summary").size(), 3);
    }

    // A round programs the version whose settling woke it, not the file as it stands when the round starts. Here a
    // version settles while the round before still streams, and the build is already writing the next one (its first
    // half, written again and again so that it cannot settle) when that round ends. Checked or not (--no-check), every
    // round passes, the box acts on whole versions only, each round's record holds the SHA-256 of what the box acted
    // on, and the last version, once written whole, is programmed.
    void watchProgramsTheVersionThatSettled_data() {
        QTest::addColumn<bool>("checked");
        QTest::newRow("checked") << true;
        QTest::newRow("--no-check") << false;
    }
    void watchProgramsTheVersionThatSettled() {
        QFETCH(bool, checked);
        BoxBehaviour slow;
        slow.uploadAnswerDelayMs = 50; // 60 lines: three seconds
        BoxSimulator box;
        QVERIFY(box.start(slow));
        const QString hex = m_dir.filePath(checked ? "settled.hex" : "settled-unchecked.hex");
        const QByteArray first = hexText(60, 11), second = hexText(5, 12), third = hexText(9, 13);
        writeFile(hex, first);
        RunningCli cli;
        QStringList args{"--watch", "--json", "-p", box.portPath(), "-f", "p14", "program", hex};
        if (!checked)
            args.prepend("--no-check");
        cli.start(args);
        QVERIFY(box.waitForReceived(hexLines(first).at(5), 20000));
        writeFile(hex, second);
        QTest::qWait(1500); // the second version settles while the first still streams
        // Until the round after the first has ended (or, should the second version have missed the first round on a
        // loaded machine, for a while: the third is then the second round's).
        const QDeadlineTimer deadline(20000);
        while (recordsOf(cli.records(), "summary", 2).isEmpty() && !deadline.hasExpired() &&
               cli.process.state() == QProcess::Running) {
            writeFile(hex, third.left(third.size() / 2));
            cli.process.waitForReadyRead(100);
            cli.out += cli.process.readAllStandardOutput();
            cli.err += cli.process.readAllStandardError();
        }
        writeFile(hex, third);
        QVERIFY2(cli.waitForRound(recordsOf(cli.records(), "summary").size() + 1), cli.err.constData());
        QCOMPARE(cli.stop(), 130);

        const QList<QJsonObject> records = cli.records();
        const QList<QJsonObject> summaries = recordsOf(records, "summary");
        QList<QList<QByteArray>> acted;
        for (const BoxAct &act : box.acts())
            acted << act.lines;
        QCOMPARE(acted.size(), summaries.size());
        const QList<QByteArray> versions{first, second, third};
        for (int round = 1; round <= summaries.size(); ++round) {
            QCOMPARE(recordsOf(records, "summary", round).value(0).value("result").toString(), QString("ok"));
            const QList<QByteArray> &lines = acted.at(round - 1);
            const auto version = std::find_if(versions.begin(), versions.end(),
                                              [&](const QByteArray &text) { return hexLines(text) == lines; });
            QVERIFY2(version != versions.end(), qPrintable(QString("round %1 acted on no whole version").arg(round)));
            QCOMPARE(recordsOf(records, "command", round).value(0).value("sha256").toString(), shaOf(*version));
        }
        QCOMPARE(acted.last(), hexLines(third));
    }

    // --loop: rounds on a port and on adapters.

    // --loop on a given port: a round, then Enter for the next; end of input ends the loop with the rounds' verdict.
    void loopOnAPort_data() {
        QTest::addColumn<bool>("secondFails");
        QTest::addColumn<int>("code");
        QTest::newRow("all passed") << false << 0;
        QTest::newRow("second round refused") << true << 5;
    }
    void loopOnAPort() {
        QFETCH(bool, secondFails);
        QFETCH(int, code);
        BoxSimulator box;
        QVERIFY(box.start());
        const QString hex = m_dir.filePath("loop.hex");
        writeFile(hex, hexText(3, 7));
        RunningCli cli;
        cli.start({"--loop", "--json", "-p", box.portPath(), "-f", "p14", "program", hex});
        QVERIFY2(cli.waitForRound(1), cli.err.constData());
        if (secondFails) {
            BoxBehaviour refusing;
            refusing.uploadFailAfterLines = 1;
            box.setBehaviour(refusing);
        }
        cli.process.write("\n");
        QVERIFY2(cli.waitForRound(2), cli.err.constData());
        cli.process.closeWriteChannel(); // as a script's input ends
        QCOMPARE(cli.finish(), code);
        const QJsonObject totals = totalsOf(cli.records());
        QCOMPARE(totals.value("rounds").toInt(), 2);
        QCOMPARE(totals.value("passed").toInt(), secondFails ? 1 : 2);
        QCOMPARE(totals.value("failed").toInt(), secondFails ? 1 : 0);
        QCOMPARE(totals.value("exit").toInt(), code);
        QVERIFY(cli.err.contains(secondFails ? "round 2, " + box.portPath().toUtf8() + ": FAIL (exit 5)"
                                             : "round 2, " + box.portPath().toUtf8() + ": PASS"));
        QVERIFY(cli.err.contains(secondFails ? "2 rounds: 1 passed, 1 failed" : "2 rounds: 2 passed, 0 failed"));
    }

    // A gang with --loop-delay: every box each round, until Ctrl+C, which cuts a round that is then not counted.
    void loopGangUntilCtrlC() {
        BoxSimulator first, second;
        QVERIFY(first.start());
        QVERIFY(second.start());
        RunningCli cli;
        cli.start({"--loop", "--loop-delay", "0", "--json", "-p", first.portPath(), "-p", second.portPath(), "-f",
                   "p14", "id"});
        QVERIFY2(cli.waitForRound(2), cli.err.constData());
        // Round 3 or later is under way: the box holds back its answer, and Ctrl+C comes while the round waits.
        BoxBehaviour slow;
        slow.replyDelayMs = 5000;
        second.setBehaviour(slow);
        first.clearReceived();
        second.clearReceived();
        QVERIFY(second.waitForReceived("p14  id\n", 20000));
        QCOMPARE(cli.stop(), 130);
        const QList<QJsonObject> records = cli.records();
        const QJsonObject totals = totalsOf(records);
        const int rounds = totals.value("rounds").toInt();
        QVERIFY2(rounds >= 1, cli.err.constData());
        QCOMPARE(totals.value("passed").toInt(), 2 * rounds);
        QCOMPARE(totals.value("failed").toInt(), 0);
        // Each counted round has a passing summary per box, with its round number; the next one was cut short.
        for (int round = 1; round <= rounds; ++round) {
            const QList<QJsonObject> summaries = recordsOf(records, "summary", round);
            QCOMPARE(summaries.size(), 2);
            QCOMPARE(summaries.at(0).value("result").toString(), QString("ok"));
            QCOMPARE(summaries.at(1).value("result").toString(), QString("ok"));
        }
        bool cutShort = false;
        for (const QJsonObject &summary : recordsOf(records, "summary", rounds + 1))
            cutShort |= summary.value("result").toString() == "interrupted";
        QVERIFY(cutShort);
    }

    // Output that cannot be written ends a loop or a watch after the round in which it failed, with exit 7: no
    // further board is programmed that nothing would record, and the one programmed is the only one.
    void lostOutputEndsTheRounds_data() {
        QTest::addColumn<QStringList>("mode");
        QTest::addColumn<bool>("log"); // /dev/full as the log, else as standard output
        const QStringList loop{"--loop", "--loop-delay", "0"};
        QTest::newRow("loop, the log") << loop << true;
        QTest::newRow("loop, standard output") << loop << false;
        QTest::newRow("watch, the log") << QStringList{"--watch"} << true;
        QTest::newRow("watch, standard output") << QStringList{"--watch"} << false;
    }
    void lostOutputEndsTheRounds() {
        QFETCH(QStringList, mode);
        QFETCH(bool, log);
        if (!QFileInfo::exists("/dev/full"))
            QSKIP("no /dev/full here");
        BoxSimulator box;
        QVERIFY(box.start());
        const QString hex = m_dir.filePath("lost-output.hex");
        writeFile(hex, hexText(3, 11));
        QStringList args = mode + QStringList{"-p", box.portPath(), "-f", "p14"};
        RunningCli cli;
        if (log)
            args << "--log"
                 << "/dev/full";
        else
            cli.process.setStandardOutputFile("/dev/full");
        cli.start(args << "program" << hex << "verify" << hex);
        QCOMPARE(cli.finish(), 7);
        QVERIFY2(cli.err.contains("No space left on device"), cli.err.constData());
        const QList<BoxAct> acts = box.acts();
        QCOMPARE(acts.size(), 1);
        QCOMPARE(acts.first().word, QByteArray("program"));
    }

    // At a terminal, Enter pressed during a round is not taken as the answer to the next prompt: the loop waits for
    // what is typed after it asks (here the end of input, Ctrl+D).
    void loopDropsEnterTypedDuringARound() {
        BoxSimulator box;
        QVERIFY(box.start());
        const CliParseResult parsed = parseCli({"--loop", "-q", "-p", box.portPath(), "-f", "p14", "id"});
        QVERIFY2(parsed.error.isEmpty(), qPrintable(parsed.error));
        CliOutput out(parsed.plan, false);
        // The terminal: a pseudo-terminal (in its default line mode) as the loop's input, typed at through its master.
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(master >= 0);
        QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
        const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
        QVERIFY(terminal >= 0);
        // Enter, typed before the loop asks for it; the terminal holds the line.
        QCOMPARE(::write(master, "\n", 1), ssize_t(1));
        pollfd typed{terminal, POLLIN, 0};
        QCOMPARE(::poll(&typed, 1, 10000), 1);

        std::atomic<int> stop{0};
        ScriptedPortSource ports;
        DeviceNotices notices;
        CliSession session(parsed.plan, out, stop, notices, ports, true, terminal);
        int prompts = 0;
        connect(&session, &CliSession::waitingForNextRound, this, [&] {
            ++prompts;
            [[maybe_unused]] const ssize_t n = ::write(master, "\x04", 1);
        });
        const int code = session.run();
        ::close(terminal);
        ::close(master);
        QCOMPARE(code, 0);
        QCOMPARE(prompts, 1);
        QCOMPARE(box.received().count("p14  id\n"), 1);
    }

    // Box after box on adapters: plugged, programmed, PASS or FAIL, unplugged, the next one; Ctrl+C while waiting for
    // the third ends it. The adapters are scripted in place of udev through the session's seam.
    void loopOnAdapters() {
        BoxSimulator good, refusing;
        QVERIFY(good.start());
        BoxBehaviour refuses;
        refuses.uploadFailAfterLines = 0;
        QVERIFY(refusing.start(refuses));
        const QString hex = m_dir.filePath("line.hex");
        writeFile(hex, hexText(3, 9));
        const QString log = m_dir.filePath("line.log");
        const CliParseResult parsed =
            parseCli({"--loop", "--wait-for-adapter", "-q", "-f", "p14", "--log", log, "program", hex});
        QVERIFY2(parsed.error.isEmpty(), qPrintable(parsed.error));
        CliOutput out(parsed.plan, false);
        QString why;
        QVERIFY2(out.openLog(log, &why), qPrintable(why));

        std::atomic<int> stop{0};
        ScriptedPortSource ports;
        ports.setNames({"ttyS0"});
        DeviceNotices notices;
        CliSession session(parsed.plan, out, stop, notices, ports, true);
        session.setArrivalPauseMs(0);
        const QStringList adapters{good.portPath(), refusing.portPath()};
        QStringList unplugged;
        connect(&session, &CliSession::waitingForAdapter, this, [&](int round) {
            QTimer::singleShot(0, this, [&, round] {
                if (round > adapters.size()) {
                    stop = SIGINT;
                    return;
                }
                ports.setNames({"ttyS0", adapters.at(round - 1)});
                emit notices.arrived();
            });
        });
        connect(&session, &CliSession::waitingForRemoval, this, [&](const QString &port) {
            QTimer::singleShot(0, this, [&, port] {
                unplugged << port;
                ports.setNames({"ttyS0"});
                emit notices.removed();
            });
        });
        QCOMPARE(session.run(), 130);
        QCOMPARE(unplugged, adapters);
        QCOMPARE(good.storedTempHex(), hexLines(hexText(3, 9)));

        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QJsonObject> records = jsonLines(file.readAll());
        QCOMPARE(recordsOf(records, "summary", 1).value(0).value("port").toString(), good.portPath());
        QCOMPARE(recordsOf(records, "summary", 1).value(0).value("result").toString(), QString("ok"));
        QCOMPARE(recordsOf(records, "summary", 2).value(0).value("port").toString(), refusing.portPath());
        QCOMPARE(recordsOf(records, "summary", 2).value(0).value("result").toString(), QString("upload-failed"));
        const QJsonObject totals = totalsOf(records);
        QCOMPARE(totals.value("rounds").toInt(), 2);
        QCOMPARE(totals.value("passed").toInt(), 1);
        QCOMPARE(totals.value("failed").toInt(), 1);
    }
};

QTEST_GUILESS_MAIN(TestAutomatic)
#include "tst_automatic.moc"
