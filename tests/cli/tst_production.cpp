// Production runs of the built tallowin-cli against simulated boxes: a serial number written into every image, the
// state file that never issues a number twice (also when the run is killed), number lists, and what is refused
// before anything is sent.
#include "cli/ExpectedDevice.h"
#include "cli/ReportCsv.h"
#include "commands/CommandCatalogue.h"
#include "support/CliRun.h"
#include "support/HexImage.h"
#include "support/TestPaths.h"
#include "support/UploadBytes.h"
#include "tools/boxsim/BoxSimulator.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const QByteArray Probe = "*\n";
const QByteArray StateHeader =
    "# tallowin-cli serial numbers: the next number, then each number issued and what became of it\n";

// The fixture: 01 02 03 04 at 0x0000 and at 0x0004 (fourByteRecords(2)).
const QByteArray FirstRecord = ":0400000001020304F2";
const QByteArray EndRecord = ":00000001FF";
// The second record with a number written at 0x0005 as le-2, worked out by hand: 01 lo hi 04, the checksum the two's
// complement of the low byte of 04+00+04+00+01+lo+hi+04.
QList<QByteArray> withNumber(const QByteArray &secondRecord) {
    return {FirstRecord, secondRecord, EndRecord};
}
const QByteArray Number1000 = ":0400040001E8030408"; // 1000 = 0x03E8: E8 03, sum 0xF8, checksum 08
const QByteArray Number1001 = ":0400040001E9030407"; // 1001 = 0x03E9: E9 03, sum 0xF9, checksum 07
const QByteArray Number1003 = ":0400040001EB030405"; // 1003 = 0x03EB: EB 03, sum 0xFB, checksum 05
const QByteArray Number7 = ":0400040001070004EC";    // 7: 07 00, sum 0x14, checksum EC
const QByteArray Number9 = ":0400040001090004EA";    // 9: 09 00, sum 0x16, checksum EA
const QByteArray Number255 = ":0400040001FF0304F1";  // 255 as le-1: FF (03 kept), sum 0x10F, checksum F1

using Outcome = CliOutcome;

} // namespace

class TestProduction : public QObject {
    Q_OBJECT

private:
    BoxSimulator m_box;
    QTemporaryDir m_dir;
    QString m_hex;   // the fixture's file
    QString m_state; // a state file of the test's own

    Outcome run(const QStringList &args, const QByteArray &input = {}, int msecs = 30000) {
        return runCli(args, msecs, input);
    }

    QString writeFile(const QString &name, const QByteArray &bytes) {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(bytes);
        return path;
    }

    static QByteArray readFile(const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The options of a p14 run on the box with the fixture's state file.
    QStringList production(const QStringList &more) const {
        return QStringList{"-p", m_box.portPath(), "-f", "p14", "--serial-state", m_state} + more;
    }

private slots:
    void initTestCase() {
        QVERIFY2(QFile::exists(cliProgram()), "tallowin-cli is not built");
        QVERIFY(m_dir.isValid());
        QVERIFY(m_box.start());
        m_hex = writeFile(QStringLiteral("part.hex"), hexFileText(fourByteRecords(2)));
    }

    void init() {
        m_box.setBehaviour(BoxBehaviour());
        m_box.clearReceived();
        m_box.clearActs();
        m_state = m_dir.filePath(QStringLiteral("state-%1")
                                     .arg(QString::fromLatin1(QTest::currentDataTag()).isEmpty()
                                              ? QString::fromLatin1(QTest::currentTestFunction())
                                              : QString::fromLatin1(QTest::currentDataTag()))
                                     .replace(QLatin1Char(' '), QLatin1Char('-')));
        QFile::remove(m_state);
    }

    // Each round of a loop takes the next number: program streams the patched image, verify acts on the same lines,
    // and the state, the records and the totals name each number as programmed.
    void eachRoundWritesTheNextNumber() {
        const Outcome outcome =
            run(production({"--loop", "--json", "--serial", "1000+3@0x0005:le-2", "program", m_hex, "verify", m_hex}),
                "\n");
        QVERIFY2(outcome.code == 0, outcome.err.constData());
        QByteArray expected;
        for (const QByteArray &record : {Number1000, Number1003})
            expected +=
                Probe + streamed(Family::p14, withNumber(record)) + "p14 program temp.hex\n" + "p14 verify temp.hex\n";
        QCOMPARE(m_box.received(), expected);
        const QList<BoxAct> acts = m_box.acts();
        QCOMPARE(acts.size(), 4);
        QCOMPARE(acts.at(1).lines, withNumber(Number1000));
        QCOMPARE(acts.at(3).lines, withNumber(Number1003));
        QCOMPARE(readFile(m_state), StateHeader + "next 1006\n1000 programmed\n1003 programmed\n");
        QVERIFY2(outcome.err.contains("serial numbers: 2 programmed, 0 spoiled, 0 skipped (1000, 1003)"),
                 outcome.err.constData());
        QStringList numbers;
        for (const QByteArray &line : outcome.out.split('\n')) {
            const QJsonObject record = QJsonDocument::fromJson(line).object();
            if (record.value("type").toString() == u"summary")
                numbers << record.value("serial").toString() + u' ' + record.value("serialState").toString();
            if (record.value("type").toString() == u"totals")
                QCOMPARE(record.value("programmed").toInt(), 2);
        }
        QCOMPARE(numbers, QStringList({"1000 programmed", "1003 programmed"}));
    }

    // A gang's ports take the numbers of a round in port order; the report has a row for each port, its own
    // commands and number in it, however the ports' records interleave.
    void gangTakesNumbersInPortOrder() {
        BoxSimulator second;
        QVERIFY(second.start());
        const QString report = m_dir.filePath(QStringLiteral("gang.csv"));
        QFile::remove(report);
        const Outcome outcome =
            run({"-p", m_box.portPath(), "-p", second.portPath(), "-f", "p14", "--serial-state", m_state, "--serial",
                 "1000@5:le-2", "--report", report, "program", m_hex, "verify", m_hex});
        QVERIFY2(outcome.code == 0, outcome.err.constData());
        QCOMPARE(m_box.acts().constFirst().lines, withNumber(Number1000));
        QCOMPARE(second.acts().constFirst().lines, withNumber(Number1001));
        QCOMPARE(readFile(m_state), StateHeader + "next 1002\n1000 programmed\n1001 programmed\n");
        QStringList rows = QString::fromUtf8(readFile(report)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        rows.removeFirst(); // the header
        QStringList ends;
        for (const QString &row : std::as_const(rows))
            ends << row.section(QLatin1Char(','), 2, 5) + QLatin1Char(',') + row.section(QLatin1Char(','), -2);
        ends.sort();
        QStringList expected{m_box.portPath() + ",,1000,programmed,program=ok;verify=ok,0",
                             second.portPath() + ",,1001,programmed,program=ok;verify=ok,0"};
        expected.sort();
        QCOMPARE(ends, expected);
    }

    // A run killed after it took its number never gives that number again: killed before its stream, the number is
    // skipped; killed once the stream reached the box, spoiled. The next run takes the next number.
    void killedRunLeavesItsNumberUnused_data() {
        QTest::addColumn<bool>("duringStream");
        QTest::addColumn<QByteArray>("fate");
        QTest::newRow("before the stream") << false << QByteArray("skipped");
        QTest::newRow("during the stream") << true << QByteArray("spoiled");
    }
    void killedRunLeavesItsNumberUnused() {
        QFETCH(bool, duringStream);
        QFETCH(QByteArray, fate);
        BoxBehaviour stalls;
        if (duringStream) {
            stalls.uploadSilenceAfterLines = 1;
            stalls.uploadSilenceMs = 120000;
        } else {
            stalls.silent = true; // erase never gets its prompt
        }
        m_box.setBehaviour(stalls);
        QProcess process;
        process.start(cliProgram(), production({"--serial", "1000@5:le-2", "erase", "flash", "program", m_hex}));
        QVERIFY(m_box.waitForReceived(duringStream ? FirstRecord : QByteArray("p14 erase flash\n"), 20000));
        QVERIFY(QFile::exists(m_state));
        process.kill(); // SIGKILL: nothing of the program's own runs after it
        QVERIFY(process.waitForFinished(20000));

        m_box.setBehaviour(BoxBehaviour());
        m_box.switchOffAndOn(); // out of the stream it was left in
        m_box.clearReceived();
        const Outcome next = run(production({"--serial", "1000@5:le-2", "program", m_hex}));
        QVERIFY2(next.code == 0, next.err.constData());
        QCOMPARE(m_box.received(), Probe + streamed(Family::p14, withNumber(Number1001)) + "p14 program temp.hex\n");
        QCOMPARE(readFile(m_state), StateHeader + "next 1002\n1000 " + fate + "\n1001 programmed\n");
    }

    // Numbers run out: the run stops before anything is sent, with an exit code of its own.
    void numbersRunOut_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QList<QByteArray>>("records"); // the second record streamed by each run that passes
        QTest::addColumn<QByteArray>("state");
        QTest::addColumn<QByteArray>("why");
        QTest::newRow("counter past its format")
            << QStringList{"--serial", "0xFF@5:le-1"} << QByteArray() << QList<QByteArray>{Number255}
            << QByteArray("next 256\n255 programmed\n") << QByteArray("256, is too large for the format (at most 255)");
        // A comment, a blank line, and 7 again in hex: a number is never issued twice, also when listed twice.
        QTest::newRow("list exhausted") << QStringList{"--serial", "@5:le-2", "--serial-list", "LIST"}
                                        << QByteArray("# batch 12\n7\n\n0x7\n9\n")
                                        << QList<QByteArray>{Number7, Number9}
                                        << QByteArray("list-taken 3\n7 programmed\n9 programmed\n")
                                        << QByteArray("is exhausted");
    }
    void numbersRunOut() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, list);
        QFETCH(QList<QByteArray>, records);
        QFETCH(QByteArray, state);
        QFETCH(QByteArray, why);
        args.replaceInStrings(QStringLiteral("LIST"), writeFile(QStringLiteral("list.txt"), list));
        for (const QByteArray &record : std::as_const(records)) {
            m_box.clearReceived();
            const Outcome outcome = run(production(args + QStringList{"program", m_hex}));
            QVERIFY2(outcome.code == 0, outcome.err.constData());
            QCOMPARE(m_box.received(), Probe + streamed(Family::p14, withNumber(record)) + "p14 program temp.hex\n");
        }
        m_box.clearReceived();
        const Outcome outcome = run(production(args + QStringList{"program", m_hex}));
        QCOMPARE(outcome.code, 8);
        QVERIFY2(outcome.err.contains(why), outcome.err.constData());
        QCOMPARE(m_box.received(), QByteArray());
        QCOMPARE(readFile(m_state), StateHeader + state);
    }

    // What is wrong with the options or the file is refused before the port is opened and before any number is taken.
    void refusedBeforeAnythingIsSent_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("why");
        auto row = [](const char *name, const QString &args, const char *why) {
            QTest::newRow(name) << args.split(QLatin1Char('|')) << QString::fromUtf8(why);
        };
        row("no state file", "--serial|1@5:le-2|program|HEX", "--serial needs --serial-state");
        row("state file without --serial", "--serial-state|STATE|program|HEX", "go with --serial");
        row("with --no-check", "--serial|1@5:le-2|--serial-state|STATE|--no-check|program|HEX",
            "--serial and --no-check exclude each other");
        row("in the gap after the data", "--serial|1@0x0008:le-2|--serial-state|STATE|program|HEX",
            "address 0x0008 is not inside the file's data records");
        row("running past the data", "--serial|1@7:le-2|--serial-state|STATE|program|HEX", "address 0x0008");
        row("start too large", "--serial|256@5:le-1|--serial-state|STATE|program|HEX", "does not fit le-1");
        row("unknown format", "--serial|1@5:word-2|--serial-state|STATE|program|HEX", "is not a format");
        row("no start and no list", "--serial|@5:le-2|--serial-state|STATE|program|HEX", "needs a START");
        row("start and a list", "--serial|1@5:le-2|--serial-list|HEX|--serial-state|STATE|program|HEX",
            "without a start");
        row("nothing to program", "--serial|1@5:le-2|--serial-state|STATE|verify|HEX", "needs program FILE");
    }
    void refusedBeforeAnythingIsSent() {
        QFETCH(QStringList, args);
        QFETCH(QString, why);
        args.replaceInStrings(QStringLiteral("HEX"), m_hex).replaceInStrings(QStringLiteral("STATE"), m_state);
        const Outcome outcome = run(QStringList{"-p", m_box.portPath(), "-f", "p14"} + args);
        QCOMPARE(outcome.code, 2);
        QVERIFY2(outcome.err.contains(why.toUtf8()), outcome.err.constData());
        QCOMPARE(m_box.received(), QByteArray());
        QVERIFY(!QFile::exists(m_state));
    }

    // A state file another run holds, a file that is no state file, and a list line that is no number: nothing is
    // sent, and the file is left as it was.
    void unusableState_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QByteArray>("why");
        QTest::newRow("in use by another run") << "locked" << QByteArray("is in use by another run");
        QTest::newRow("not a state file") << "hex" << QByteArray(":1: not a line of a serial state file");
        QTest::newRow("list line not a number") << "list" << QByteArray("list.txt:2: \"12a\" is not a number");
    }
    void unusableState() {
        QFETCH(QString, setup);
        QFETCH(QByteArray, why);
        QStringList args{"--serial", "1000@5:le-2"};
        int lockFd = -1;
        if (setup == u"locked") {
            lockFd = ::open(QFile::encodeName(m_state + ".lock").constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            QVERIFY(lockFd >= 0 && ::flock(lockFd, LOCK_EX | LOCK_NB) == 0);
        } else if (setup == u"hex") {
            writeFile(QFileInfo(m_state).fileName(), hexFileText(fourByteRecords(2)));
        } else {
            args =
                QStringList{"--serial", "@5:le-2", "--serial-list", writeFile(QStringLiteral("list.txt"), "7\n12a\n")};
        }
        const QByteArray before = readFile(m_state);
        const Outcome outcome = run(production(args + QStringList{"program", m_hex}));
        if (lockFd >= 0)
            ::close(lockFd);
        QCOMPARE(outcome.code, 9);
        QVERIFY2(outcome.err.contains(why), outcome.err.constData());
        QCOMPARE(m_box.received(), QByteArray());
        QCOMPARE(readFile(m_state), before);
    }

    // The judgment of an id reply: the part as a whole token, the prompt, no error word.
    void deviceReplyJudgment_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("prompt");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("matches");
        QTest::newRow("named") << "Device ID: 2B45 rev 5 (PIC16F1827)\n" << true << "PIC16F1827" << true;
        QTest::newRow("letter case ignored") << "Device ID: 2B45 rev 5 (PIC16F1827)\n" << true << "pic16f1827" << true;
        QTest::newRow("longer part") << "Device ID: 2B45 rev 5 (PIC16F18270)\n" << true << "PIC16F1827" << false;
        QTest::newRow("prefix of the part") << "Device ID: 2B45 rev 5 (PIC16F1827)\n" << true << "PIC16F18" << false;
        QTest::newRow("low-voltage twin") << "Device ID: 2B45 rev 5 (PIC16LF1827)\n" << true << "PIC16F1827" << false;
        QTest::newRow("no prompt") << "Device ID: 2B45 rev 5 (PIC16F1827)\n" << false << "PIC16F1827" << false;
        QTest::newRow("error word") << "PIC16F1827 read failed\n" << true << "PIC16F1827" << false;
        QTest::newRow("nothing in the socket") << "Device ID: 3FFF unknown\n" << true << "PIC16F1827" << false;
    }
    void deviceReplyJudgment() {
        QFETCH(QString, reply);
        QFETCH(bool, prompt);
        QFETCH(QString, expected);
        QFETCH(bool, matches);
        QCOMPARE(judgeDeviceReply(reply, prompt, expected).matches, matches);
    }

    // Every command of the catalogue's chip-changing column, and program and a free line: with the wrong part in the
    // socket only id goes out before them (a command outside the column runs first); with the right one, id and then
    // the command.
    void expectDeviceBeforeChangingTheChip_data() {
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QByteArray>("before"); // what goes out before the check
        QTest::addColumn<QByteArray>("changing");
        QTest::addColumn<bool>("checked");
        QStringList column;
        for (const CommandInfo &command : commandCatalogue()) {
            LineInputs written;
            written.family = Family::p14;
            written.osccalSuffix = QStringLiteral(" 3FF");
            if (!commandChangesChip(command, written))
                continue;
            column << QString::fromLatin1(command.caption);
            if (command.rule == CommandRule::Osccal) {
                QTest::newRow("osccal write")
                    << QStringList{"osccal", "write", "3FF"} << QByteArray() << QByteArray("p14 osccal 3FF\n") << true;
                continue;
            }
            const QByteArray line = command.rule == CommandRule::Erase ? QByteArray("p14 erase flash\n")
                                                                       : "p14  " + QByteArray(command.word) + "\n";
            QTest::newRow(command.caption) << QStringList{"config", QString::fromLatin1(command.word)}
                                           << QByteArray("p14  config\n") << line << true;
        }
        QCOMPARE(column, QStringList({"erase", "blank", "osccal"}));
        QTest::newRow("program") << QStringList{"program", "--on-box", "led.hex"} << QByteArray()
                                 << QByteArray("p14 program led.hex\n") << true;
        QTest::newRow("free line") << QStringList{"send", "p14 erase id"} << QByteArray()
                                   << QByteArray("p14 erase id\n") << true;
        QTest::newRow("osccal read changes nothing")
            << QStringList{"osccal", "read"} << QByteArray() << QByteArray("p14 osccal\n") << false;
        QTest::newRow("verify changes nothing") << QStringList{"verify", "--on-box", "led.hex"} << QByteArray()
                                                << QByteArray("p14 verify led.hex\n") << false;
    }
    void expectDeviceBeforeChangingTheChip() {
        QFETCH(QStringList, commands);
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, changing);
        QFETCH(bool, checked);
        const QStringList base{"-p", m_box.portPath(), "-f", "p14", "--json"};
        const Outcome right = run(base + QStringList{"--expect-device", "pic16f1827"} + commands);
        QVERIFY2(right.code == 0, right.err.constData());
        QCOMPARE(m_box.received(), Probe + before + (checked ? "p14  id\n" : "") + changing);

        m_box.clearReceived();
        const Outcome wrong = run(base + QStringList{"--expect-device", "PIC16F1826"} + commands);
        if (!checked) {
            QCOMPARE(wrong.code, 0);
            return;
        }
        QCOMPARE(wrong.code, 10);
        QCOMPARE(m_box.received(), Probe + before + "p14  id\n");
        QVERIFY2(wrong.err.contains("wrong part in the socket: the box reports \"Device ID: 2B45 rev 5 (PIC16F1827)\""),
                 wrong.err.constData());
        // The id's record carries the box's answer.
        bool recorded = false;
        for (const QByteArray &line : wrong.out.split('\n')) {
            const QJsonObject record = QJsonDocument::fromJson(line).object();
            if (record.value("command").toString().startsWith(u"id (--expect-device")) {
                QCOMPARE(record.value("reply").toString(), QStringLiteral("Device ID: 2B45 rev 5 (PIC16F1827)\n"));
                QCOMPARE(record.value("result").toString(), QStringLiteral("wrong-part"));
                recorded = true;
            }
        }
        QVERIFY(recorded);
    }

    // The wrong part takes no number: the next run with the right part gets the first one.
    void wrongPartTakesNoNumber() {
        const QStringList numbered{"--serial", "1000@5:le-2", "erase", "flash", "program", m_hex};
        const Outcome wrong = run(production(QStringList{"--expect-device", "PIC16F1826"} + numbered));
        QCOMPARE(wrong.code, 10);
        QCOMPARE(m_box.received(), Probe + "p14  id\n");
        m_box.clearReceived();
        const Outcome right = run(production(QStringList{"--expect-device", "PIC16F1827"} + numbered));
        QVERIFY2(right.code == 0, right.err.constData());
        QCOMPARE(m_box.received(), Probe + "p14  id\n" + "p14 erase flash\n" +
                                       streamed(Family::p14, withNumber(Number1000)) + "p14 program temp.hex\n");
        QCOMPARE(readFile(m_state), StateHeader + "next 1001\n1000 programmed\n");
    }

    // A reply with an error word, or a p12 run (its id line names the part the user gives), is no proof of the part.
    void expectDeviceRefusals() {
        BoxBehaviour faulty;
        faulty.noiseInside = "error "; // a word of its own inside the reply
        m_box.setBehaviour(faulty);
        const Outcome noisy =
            run({"-p", m_box.portPath(), "-f", "p14", "--expect-device", "PIC16F1827", "erase", "flash"});
        QCOMPARE(noisy.code, 10);
        QCOMPARE(m_box.received(), Probe + "p14  id\n");

        m_box.clearReceived();
        const Outcome p12 = run({"-p", m_box.portPath(), "-f", "p12", "--device", "PIC12F508", "--expect-device",
                                 "PIC12F508", "program", "--on-box", "led.hex"});
        QCOMPARE(p12.code, 2);
        QVERIFY2(p12.err.contains("--expect-device does not go with p12"), p12.err.constData());
        QCOMPARE(m_box.received(), QByteArray());
    }

    // RFC 4180: a field with a comma, a quote or a line break is quoted, its quotes doubled.
    void reportFieldQuoting_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("field");
        QTest::newRow("plain") << "PIC16F1827" << QByteArray("PIC16F1827");
        QTest::newRow("empty") << "" << QByteArray("");
        QTest::newRow("comma") << "lot 7, tray 2" << QByteArray("\"lot 7, tray 2\"");
        QTest::newRow("quote") << "say \"hi\"" << QByteArray("\"say \"\"hi\"\"\"");
        QTest::newRow("line break") << "a\r\nb" << QByteArray("\"a\r\nb\"");
        QTest::newRow("semicolons stay") << "erase=ok;program=ok" << QByteArray("erase=ok;program=ok");
    }
    void reportFieldQuoting() {
        QFETCH(QString, text);
        QFETCH(QByteArray, field);
        QCOMPARE(ReportCsv::field(text), field);
    }

    // A row per part, rendered from the run's records: the header once, the serial number and its state, both
    // hashes, what id answered (quoted: the box put a comma and quotes in it) and each command's result.
    void reportRowPerPart() {
        const QString report = m_dir.filePath(QStringLiteral("batch.csv"));
        QFile::remove(report);
        BoxBehaviour quoting;
        quoting.noiseInside = "\"lot 7, tray 2\" ";
        m_box.setBehaviour(quoting);
        const QStringList args = production({"--report", report, "--expect-device", "PIC16F1827", "--serial",
                                             "1000@5:le-2", "erase", "flash", "program", m_hex, "verify", m_hex});
        const Outcome passed = run(args);
        QVERIFY2(passed.code == 0, passed.err.constData());
        quoting.fileReply = "Verifying temp.hex... failed";
        m_box.setBehaviour(quoting);
        const Outcome failed = run(args);
        QCOMPARE(failed.code, 6);

        const QByteArray fileSha = QCryptographicHash::hash(readFile(m_hex), QCryptographicHash::Sha256).toHex();
        auto imageSha = [](const QByteArray &record) {
            QByteArray text;
            for (const QByteArray &line : withNumber(record))
                text += line + '\n';
            return QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex();
        };
        const QByteArray device = "\"Device ID: 2B45 \"\"lot 7, tray 2\"\" rev 5 (PIC16F1827)\"";
        const QByteArray port = m_box.portPath().toUtf8();
        const QList<QByteArray> rows = readFile(report).split('\n');
        QCOMPARE(rows.size(), 4); // the header, two rows, and the empty rest after the last line end
        QCOMPARE(rows.at(0) + '\n', ReportCsv::header());
        QCOMPARE(rows.at(0), QByteArray("time,host,port,adapter,serial,serial_state,file_sha256,image_sha256,device,"
                                        "results,exit\r"));
        // Time and host lead each row; the rest is known.
        static const QRegularExpression lead(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT[0-9:.]+Z,[^,]+,"));
        const QList<QByteArray> expected{port + ",,1000,programmed," + fileSha + ',' + imageSha(Number1000) + ',' +
                                             device + ",id=ok;erase=ok;program=ok;verify=ok,0\r",
                                         port + ",,1001,spoiled," + fileSha + ',' + imageSha(Number1001) + ',' +
                                             device + ",id=ok;erase=ok;program=box-error,6\r"};
        for (int i = 0; i < 2; ++i) {
            const QString row = QString::fromUtf8(rows.at(i + 1));
            const QRegularExpressionMatch match = lead.match(row);
            QVERIFY2(match.hasMatch(), qPrintable(row));
            QCOMPARE(row.mid(match.capturedLength()).toUtf8(), expected.at(i));
        }
    }
};

QTEST_GUILESS_MAIN(TestProduction)
#include "tst_production.moc"
