// The built tallowin-cli against simulated boxes on pseudo-terminals: the lines it sends, byte for byte at the box's
// end, its exit codes, runs of several commands, uploads, signals, the ports it refuses, its output for shells and
// programs (text, pipes, JSON records, the log) and gang runs.
#include "box/AdapterWait.h"
#include "box/PortLock.h"
#include "cli/ReplyText.h"
#include "cli/RunRecord.h"
#include "serial/SerialPort.h"
#include "support/Assembler.h"
#include "support/CliRun.h"
#include "support/HexImage.h"
#include "support/ScriptedPorts.h"
#include "support/TestPaths.h"
#include "support/UploadBytes.h"
#include "tools/boxsim/BoxSimulator.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray Probe = "*\n";
// How late a slow box's banner comes in the probe tests: far beyond the default wait of 100 ms, far within the
// longer waits the tests give.
constexpr int LateBannerMs = 3000;

using Outcome = CliOutcome;

// Each line of text as a JSON object; an empty object for a line that is not one.
QList<QJsonObject> jsonLines(const QByteArray &text) {
    QList<QJsonObject> records;
    for (const QByteArray &line : text.split('\n')) {
        if (!line.isEmpty())
            records << QJsonDocument::fromJson(line).object();
    }
    return records;
}

// The port is free again: neither the program's lock nor the serial layer's is left behind.
bool portIsFree(const QString &path) {
    PortLock lock;
    QString why;
    if (!lock.acquire(path, &why))
        return false;
    SerialPort port;
    port.setDevice(path);
    const bool opened = port.open();
    port.close();
    return opened;
}

// A box whose listing of many names goes on for seconds, a few bytes at a time.
BoxBehaviour endlessListing() {
    BoxBehaviour behaviour;
    behaviour.files.clear();
    for (int i = 0; i < 2000; ++i)
        behaviour.files << QStringLiteral("image%1.hex").arg(i);
    behaviour.chunkSize = 16;
    behaviour.chunkDelayMs = 5;
    return behaviour;
}

} // namespace

class TestCli : public QObject {
    Q_OBJECT

private:
    BoxSimulator m_box;
    QTemporaryDir m_dir;

    Outcome run(const QStringList &args, int msecs = 20000) { return runCli(args, msecs); }

    QString writeFile(const QString &name, const QByteArray &bytes) {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
        return path;
    }

    // A hex file of count data lines and the end record.
    QString hexFile(const QString &name, int count, QList<QByteArray> *lines = nullptr) {
        const QList<QByteArray> all = fourByteRecords(count);
        if (lines)
            *lines = all;
        return writeFile(name, hexFileText(all));
    }

private slots:
    void initTestCase() {
        QVERIFY2(QFile::exists(cliProgram()), "tallowin-cli is not built");
        QVERIFY(m_dir.isValid());
        QVERIFY(m_box.start());
    }

    void init() {
        m_box.setBehaviour(BoxBehaviour());
        m_box.clearReceived();
    }

    // Every command of the catalogue, and the file, listing and free lines, against the window's lines for the
    // same choices.
    void linesOnTheWire_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("line");
        auto row = [](const char *name, const QString &args, const QByteArray &line) {
            QTest::newRow(name) << args.split(QLatin1Char('|')) << line;
        };
        row("id p12 device", "-f|p12|--device|PIC12F508|id", "p12 select PIC12F508 id\n");
        row("id p14 lvp", "-f|p14|--mode|lvp|id", "p14 lvp  id\n");
        row("id p32", "-f|p32|id", "p32  id\n");
        row("blank p14 lvp", "-f|p14|--mode|lvp|blank", "p14 lvp  blank\n");
        row("dump n16 none", "-f|n16|--mode|none|dump", "n16  dump\n");
        row("config p14 none", "-f|p14|config", "p14  config\n");
        row("config p14 hvp", "-f|p14|--mode|hvp|config", "p14 hvp  config\n");
        row("exec p24 hvp", "-f|p24|--mode|hvp|exec", "p24 hvp  exec\n");
        row("boot p32", "-f|p32|boot", "p32  boot\n");
        row("data p16 none", "-f|p16|data", "p16  data\n");
        row("flash n14 lvp", "-f|n14|--mode|lvp|flash", "n14 lvp  flash\n");
        row("help p32", "-f|p32|help", "p32 help\n");
        row("select p12", "-f|p12|--device|PIC10F200|select", "p12 select\n");
        row("loader p16 hvp", "-f|p16|--mode|hvp|loader", "p16 loader\n");
        row("erase default p14 hvp", "-f|p14|--mode|hvp|erase", "p14 hvp erase flash\n");
        row("erase id p14 lvp", "-f|p14|--mode|lvp|erase|id", "p14 lvp erase id\n");
        row("erase config p14", "-f|p14|erase|config", "p14 erase config\n");
        row("erase row 12 p14", "-f|p14|erase|12", "p14 erase 12\n");
        row("erase eeprom p16 lvp", "-f|p16|--mode|lvp|erase|eeprom", "p16 erase eeprom\n");
        row("erase flash p16 hvp", "-f|p16|--mode|hvp|erase|flash", "p16 erase flash\n");
        row("osccal read p12", "-f|p12|--device|PIC10F200|osccal", "p12 select PIC10F200 osccal\n");
        row("osccal read p14", "-f|p14|osccal|read", "p14 osccal\n");
        row("osccal write p14 lvp", "-f|p14|--mode|lvp|osccal|write|3FF", "p14 lvp osccal 3FF\n");
        row("osccal write p12", "-f|p12|--device|PIC12F508|osccal|write|0C1A", "p12 select PIC12F508 osccal 0C1A\n");
        row("vpp p12", "-f|p12|--device|PIC16F54|vpp", "p12 select PIC16F54 vpp\n");
        row("vpp n14 hvp", "-f|n14|--mode|hvp|vpp", "n14 vpp\n");
        row("vpp p32", "-f|p32|vpp", "p32 vpp\n");
        row("program on box p14 lvp", "-f|p14|--mode|lvp|program|--on-box|blink.hex", "p14 lvp program blink.hex\n");
        row("verify on box p12", "-f|p12|--device|PIC12F508|verify|--on-box|led.hex",
            "p12 select PIC12F508 verify led.hex\n");
        row("view on box p32", "-f|p32|view|--on-box|test.hex", "p32 view test.hex\n");
        row("listing p24", "-f|p24|list", "p24 file\n");
        row("free line as typed", "-f|p16|send|p16  id ", "p16  id \n");
    }
    void linesOnTheWire() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, line);
        const Outcome outcome = run(QStringList{"--port", m_box.portPath()} + args);
        QVERIFY2(outcome.code == 0, outcome.err.constData());
        QCOMPARE(m_box.received(), Probe + line);
    }

    void boxTextGoesToStandardOutput() {
        const Outcome id = run({"-p", m_box.portPath(), "-f", "p14", "id"});
        QCOMPARE(id.code, 0);
        // The reply as text lines: no echo of the line sent, no CRs, no prompt, no banner.
        QCOMPARE(id.out, QByteArray("Device ID: 2B45 rev 5 (PIC16F1827)\n"));

        // The listing prints the names alone, one per line, as the box lists them.
        const Outcome list = run({"-p", m_box.portPath(), "-f", "p14", "list"});
        QCOMPARE(list.code, 0);
        QCOMPARE(list.out, QByteArray("blink.hex\nled.hex\ntest.hex\n"));
    }

    // A reply as text: the echo and the prompt left out, CR LF as LF, a newline at the end, for any chunking.
    void replyText_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("echo, reply, prompt")
            << QByteArray("p14  id") << QByteArray("p14  id\r\nDevice ID: 2B45\r\n\r\r")
            << QByteArray("Device ID: 2B45\n");
        QTest::newRow("no echo") << QByteArray("p14  id") << QByteArray("Device ID: 2B45\r\n\r\r")
                                 << QByteArray("Device ID: 2B45\n");
        QTest::newRow("first line only starts like the echo")
            << QByteArray("p14  id") << QByteArray("p14\r\nok\r\n\r\r") << QByteArray("p14\nok\n");
        QTest::newRow("last line ended by the prompt")
            << QByteArray("p14 vpp") << QByteArray("p14 vpp\r\nVpp 8.9V\r\r") << QByteArray("Vpp 8.9V\n");
        QTest::newRow("blank lines before the text, kept inside it")
            << QByteArray("x") << QByteArray("\r\n\r\nchecksum error\r\n\r\nline 3\r\n")
            << QByteArray("checksum error\n\nline 3\n");
        QTest::newRow("lone CR ends a line") << QByteArray("x") << QByteArray("a\rb\r\n") << QByteArray("a\nb\n");
        QTest::newRow("no prompt, no line end") << QByteArray("x") << QByteArray("tail") << QByteArray("tail\n");
        QTest::newRow("echo alone") << QByteArray("p14  id") << QByteArray("p14  id\r\n\r\r") << QByteArray();
    }
    void replyText() {
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, text);
        for (const int chunk : {int(reply.size()), 1, 2, 3}) {
            ReplyText rules;
            rules.begin(sent);
            QByteArray out;
            for (qsizetype at = 0; at < reply.size(); at += chunk)
                out += rules.take(reply.mid(at, chunk));
            out += rules.finish();
            QCOMPARE(out, text);
            QCOMPARE(rules.text(), text);
        }
    }

    // Bytes a terminal cannot show are made visible unless --raw asks for them unchanged.
    void controlBytes_data() {
        QTest::addColumn<bool>("raw");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("visible") << false << QByteArray("A\\x01\\x1B[2J\\xFF\\\\B\n");
        QTest::newRow("raw") << true << QByteArray("A\x01\x1b[2J\xff\\B\n");
    }
    void controlBytes() {
        QFETCH(bool, raw);
        QFETCH(QByteArray, shown);
        BoxBehaviour slow;
        slow.replyDelayMs = 400;
        m_box.setBehaviour(slow);
        QProcess process;
        QStringList args{"-p", m_box.portPath(), "-f", "p14", "help"};
        if (raw)
            args << "--raw";
        process.start(cliProgram(), args);
        QVERIFY(m_box.waitForReceived("help\n", 5000));
        m_box.send(QByteArray("A\x01\x1b[2J\xff\\B\n"));
        QVERIFY(process.waitForFinished(5000));
        QCOMPARE(process.exitCode(), 0);
        QVERIFY2(process.readAllStandardOutput().startsWith(shown), "control bytes not shown as expected");
    }

    // Bad input gets a message and nothing at all goes out, not even the probe.
    void refusedBeforeSending_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        auto row = [](const char *name, const QStringList &args, int code, const char *message) {
            QTest::newRow(name) << args << code << QString(message);
        };
        row("unknown command", {"-f", "p14", "fly"}, 2, "unknown command \"fly\"");
        row("unknown family", {"-f", "p99", "id"}, 2, "unknown family \"p99\"");
        row("unknown mode", {"-f", "p14", "--mode", "xvp", "id"}, 2, "unknown mode \"xvp\"");
        row("no family", {"id"}, 2, "--family is required");
        row("unknown option", {"-f", "p14", "--speed", "9", "id"}, 2, "unknown option --speed");
        row("bad baud rate", {"-f", "p14", "--baud", "12345", "id"}, 2, "--baud");
        row("bad timeout", {"-f", "p14", "--timeout", "soon", "id"}, 2, "--timeout");
        row("bad regex", {"-f", "p14", "--fail-on", "(", "id"}, 2, "--fail-on");
        row("command the family lacks", {"-f", "p14", "exec"}, 2, "exec is not offered for p14");
        row("erase on p12", {"-f", "p12", "--device", "PIC12F508", "erase"}, 2, "erase is not offered for p12");
        row("mode on p32", {"-f", "p32", "--mode", "lvp", "id"}, 2, "p32 parts have no voltage mode");
        row("p12 without device", {"-f", "p12", "id"}, 2, "needs --device");
        row("device with a line break", {"-f", "p12", "--device", "PIC12F508\ndump", "id"}, 2, "line break");
        row("free line with a line break", {"-f", "p14", "send", "p14 id\np14 erase flash"}, 2, "line break");
        row("osccal value with a line break", {"-f", "p14", "osccal", "write", "3F\r"}, 2, "line break");
        row("box file with a line break", {"-f", "p14", "view", "--on-box", "a.hex\nb"}, 2, "line break");
        row("missing local file", {"-f", "p14", "program", "nowhere.hex"}, 2, "nowhere.hex: no such file");
        row("command after a missing file", {"-f", "p14", "id", "verify", "nowhere.hex"}, 2, "no such file");
        row("osccal write without value", {"-f", "p14", "osccal", "write"}, 2, "needs a value");
        row("port and adapter wait together", {"-f", "p14", "--wait-for-adapter=5", "id"}, 2, "exclude each other");
    }
    void refusedBeforeSending() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, message);
        const Outcome outcome = run(QStringList{"--port", m_box.portPath()} + args);
        QCOMPARE(outcome.code, code);
        QVERIFY2(QString::fromUtf8(outcome.err).contains(message), outcome.err.constData());
        QTest::qWait(50);
        QCOMPARE(m_box.received(), QByteArray());
    }

    void portNameWithLineBreakIsRefused() {
        const Outcome outcome = run({"--port", m_box.portPath() + "\nid", "-f", "p14", "id"});
        QCOMPARE(outcome.code, 2);
        QVERIFY(outcome.err.contains("port name holds a line break"));
        QCOMPARE(m_box.received(), QByteArray());
    }

    void emptyFileIsRefused() {
        const Outcome outcome = run({"-p", m_box.portPath(), "-f", "p14", "program", writeFile("empty.hex", "")});
        QCOMPARE(outcome.code, 2);
        QVERIFY(outcome.err.contains("empty"));
        QCOMPARE(m_box.received(), QByteArray());
    }

    // What the box does (or fails to do) and the exit code that tells a script about it.
    void boxFaults_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("sent"); // what reached the box; "-" for not checked
        QTest::newRow("no such port") << "noport" << QStringList{"-f", "p14", "id"} << 3 << "no such port"
                                      << QByteArray();
        QTest::newRow("no banner") << "nobanner" << QStringList{"-f", "p14", "id"} << 3 << "no banner" << Probe;
        QTest::newRow("no prompt") << "noprompt" << QStringList{"-f", "p14", "--timeout", "1", "id", "blank"} << 4
                                   << "no prompt from the box within 1 s after id" << Probe + "p14  id\n";
        QTest::newRow("fail-on matches") << "" << QStringList{"-f",   "p14",      "--fail-on", "not found",
                                                              "view", "--on-box", "gone.hex",  "id"}
                                         << 6 << "matched --fail-on: \"file not found: gone.hex\""
                                         << Probe + "p14 view gone.hex\n";
        QTest::newRow("error words by default")
            << "" << QStringList{"-f", "p14", "view", "--on-box", "gone.hex", "id"} << 6
            << "the box reported an error: \"file not found: gone.hex\"" << Probe + "p14 view gone.hex\n";
        // The box refuses the second of four lines: nothing more goes out, neither the end marker nor the line on
        // temp.hex, nor the next command.
        QTest::newRow("refused upload line")
            << "refuse" << QStringList{"-f", "p14", "program", "@three.hex", "id"} << 5
            << "program @three.hex: the box refused line 2 of 4 of three.hex: \"checksum error in line 2\""
            << QByteArray("-");
        // The last line and the end marker go out together: the box's refusal names the line it refused.
        QTest::newRow("refused last line")
            << "refuselast" << QStringList{"-f", "p14", "program", "@three.hex", "id"} << 5
            << "program @three.hex: the box refused line 4 of 4 of three.hex after the end marker: "
               "\"checksum error in line 4\""
            << QByteArray("-");
        QTest::newRow("silent upload") << "silentupload" << QStringList{"-f", "p14", "program", "@three.hex", "id"} << 5
                                       << "stopped answering during the upload" << QByteArray("-");
    }
    void boxFaults() {
        QFETCH(QString, fault);
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(QByteArray, sent);
        const QString hex = hexFile("three.hex", 3);
        message.replace("@three.hex", hex);
        BoxBehaviour behaviour;
        behaviour.sendBanner = fault != "nobanner";
        behaviour.sendPrompt = fault != "noprompt";
        behaviour.uploadFailAfterLines = fault == "refuse" ? 1 : fault == "refuselast" ? 3 : -1;
        behaviour.uploadSilentAfterAnnouncement = fault == "silentupload";
        // A box of its own: after a refusal of the last line, the end marker waits in the box's command input.
        BoxSimulator box;
        QVERIFY(box.start(behaviour));
        for (QString &arg : args) {
            if (arg == "@three.hex")
                arg = hex;
        }
        const QString port = fault == "noport" ? QStringLiteral("/dev/tallowin-no-such-port") : box.portPath();
        const Outcome outcome = run(QStringList{"-p", port} + args);
        QCOMPARE(outcome.code, code);
        QVERIFY2(QString::fromUtf8(outcome.err).contains(message), outcome.err.constData());
        if (sent != "-")
            QCOMPARE(box.received(), sent);
        // Nothing of a later command went out after the failure.
        QVERIFY(!box.received().contains("  id\n") || fault == "noprompt");
        if (fault.startsWith("refuse"))
            QVERIFY2(!box.received().contains("temp.hex"), box.received());
        if (fault == "refuse")
            QVERIFY2(!box.received().endsWith('~'), box.received());
    }

    void unpluggedDuringACommand() {
        BoxSimulator box;
        BoxBehaviour slow;
        slow.replyDelayMs = 2000;
        QVERIFY(box.start(slow));
        QProcess process;
        process.start(cliProgram(), {"-p", box.portPath(), "-f", "p14", "dump", "id"});
        QVERIFY(box.waitForReceived("dump\n", 5000));
        box.hangUp();
        QVERIFY(process.waitForFinished(5000));
        QCOMPARE(process.exitCode(), 3);
        QVERIFY(process.readAllStandardError().contains("the port was lost during dump"));
    }

    void secondProgramOnTheSamePortIsTurnedAway() {
        BoxBehaviour slow;
        slow.replyDelayMs = 1500;
        m_box.setBehaviour(slow);
        QProcess first;
        first.start(cliProgram(), {"-p", m_box.portPath(), "-f", "p14", "id"});
        QVERIFY(m_box.waitForReceived("p14  id\n", 5000));
        const Outcome second = run({"-p", m_box.portPath(), "-f", "p14", "blank"});
        QCOMPARE(second.code, 3);
        // The holder is named, so that the user knows what to close.
        const QByteArray holder =
            "in use by another program (tallowin-cli, pid " + QByteArray::number(first.processId()) + ")";
        QVERIFY2(second.err.contains(holder), second.err.constData());
        QVERIFY(first.waitForFinished(5000));
        QCOMPARE(first.exitCode(), 0);
        QCOMPARE(m_box.received(), Probe + "p14  id\n");
    }

    void severalCommandsRunInOrderOverOneConnection() {
        QList<QByteArray> lines;
        const QString hex = hexFile("two.hex", 2, &lines);
        const Outcome outcome = run({"-p", m_box.portPath(), "-f", "p14", "--mode", "lvp", "erase", "flash", "program",
                                     hex, "verify", hex, "config"});
        QVERIFY2(outcome.code == 0, outcome.err.constData());
        const QByteArray stream = streamed(1, lines);
        // The box holds the file after the first stream: verify acts on temp.hex without streaming it again.
        QCOMPARE(m_box.received(), Probe + "p14 lvp erase flash\n" + stream + "p14 lvp program temp.hex\n" +
                                       "p14 lvp verify temp.hex\n" + "p14 lvp  config\n");
        QVERIFY(outcome.out.contains("Programming temp.hex... OK"));
        QVERIFY(outcome.out.contains("Verifying temp.hex... OK"));
        QVERIFY(outcome.err.contains("program " + hex.toUtf8() + ": 3/3 lines"));
    }

    void assemblerMadeHexFileIsStreamed() {
        const QList<QByteArray> lines = assembleBlinkHex(m_dir.path(), QStringLiteral("blink-gpasm.hex"));
        if (lines.isEmpty())
            QSKIP("gpasm is not installed or could not assemble the test program");
        const QString hex = m_dir.filePath("blink-gpasm.hex");

        const Outcome outcome = run({"-p", m_box.portPath(), "-f", "p32", "program", hex});
        QVERIFY2(outcome.code == 0, outcome.err.constData());
        QCOMPARE(m_box.received(), Probe + streamed(6, lines) + "p32 program temp.hex\n");
        QCOMPARE(m_box.storedTempHex(), lines);
    }

    // The first SIGINT or SIGTERM ends the run wherever it waits, closes the port and says so.
    void signalEndsTheRun_data() {
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("word");
        struct Stop {
            int signal;
            const char *name;
            int code;
            const char *word;
        };
        // SIGHUP: the terminal or ssh session the run was started from closed.
        const Stop stops[] = {{SIGINT, "SIGINT", 130, "interrupted"},
                              {SIGTERM, "SIGTERM", 143, "terminated"},
                              {SIGHUP, "SIGHUP", 129, "hung up"}};
        for (const char *where : {"adapter wait", "probe", "listing", "upload", "verdict", "prompt"}) {
            for (const Stop &stop : stops)
                QTest::addRow("%s during %s", stop.name, where)
                    << QString(where) << stop.signal << stop.code << QByteArray(stop.word);
        }
    }
    void signalEndsTheRun() {
        QFETCH(QString, where);
        QFETCH(int, signal);
        QFETCH(int, code);
        QFETCH(QByteArray, word);
        // A box of its own: an upload cut half way leaves it waiting for more lines.
        BoxSimulator box;
        BoxBehaviour behaviour = where == "listing" ? endlessListing() : BoxBehaviour();
        behaviour.bannerDelayMs = where == "probe" ? 5000 : 0;
        behaviour.replyDelayMs = where == "prompt" ? 5000 : 0;
        behaviour.uploadAnswerDelayMs = where == "upload" ? 20 : 0;
        // The box writes its flash before its verdict: the signal comes after every line and the end marker.
        behaviour.uploadEndLead = where == "verdict" ? "\r\n" : "";
        behaviour.uploadEndVerdictDelayMs = where == "verdict" ? 4000 : 0;
        QVERIFY(box.start(behaviour));

        const QString log = m_dir.filePath(QStringLiteral("signal-%1.log").arg(QTest::currentDataTag()));
        QFile::remove(log);
        QStringList args{"-f", "p14", "--log", log};
        QByteArray reached; // what the box has received when the signal comes
        if (where == "adapter wait") {
            args = QStringList{"--wait-for-adapter=30"} + args << "id";
        } else {
            args = QStringList{"-p", box.portPath(), "--probe-timeout", "10000"} + args;
            if (where == "probe") {
                args << "id";
                reached = Probe;
            } else if (where == "listing") {
                args << "list";
                reached = "p14 file\n";
            } else if (where == "upload") {
                args << "program" << hexFile("slow.hex", 300);
                reached = ":04002800"; // the eleventh line
            } else if (where == "verdict") {
                args << "program" << hexFile("two.hex", 2);
                reached = ":00000001FF\n~"; // every line and the end marker
            } else {
                args << "id";
                reached = "p14  id\n";
            }
        }
        QProcess process;
        process.start(cliProgram(), args);
        QByteArray err;
        if (where == "adapter wait") {
            QVERIFY(process.waitForStarted());
            QTRY_VERIFY2_WITH_TIMEOUT((err += process.readAllStandardError()).contains("waiting for an adapter"),
                                      err.constData(), 5000);
        } else {
            QVERIFY(box.waitForReceived(reached, 10000));
        }
        if (where == "listing")
            QTest::qWait(300); // the box is streaming names now
        QElapsedTimer sinceSignal;
        sinceSignal.start();
        ::kill(pid_t(process.processId()), signal);
        QVERIFY(process.waitForFinished(5000));
        // At once, not after the wait it was in (5 s at the least): the margin is for a loaded machine.
        QVERIFY2(sinceSignal.elapsed() < 3000, "the run did not end at once");
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), code);
        err += process.readAllStandardError();
        QVERIFY2(err.contains(word), err.constData());
        if (where == "adapter wait")
            return;
        QVERIFY2(err.contains("the port is closed"), err.constData());
        QVERIFY(portIsFree(box.portPath()));
        // Every record of the run says why it ended, the command cut short as well as the port's summary.
        QFile records(log);
        QVERIFY(records.open(QIODevice::ReadOnly));
        const QList<QJsonObject> logged = jsonLines(records.readAll());
        QVERIFY(!logged.isEmpty());
        for (const QJsonObject &record : logged)
            QVERIFY2(record.value("message").toString().contains(word), qPrintable(record.value("type").toString()));
        if (where == "upload") {
            // The stream is ended with the end marker, and nothing acts on the partial temp.hex it leaves.
            QVERIFY(!box.received().contains("temp.hex"));
            QVERIFY(box.received().endsWith('~'));
            QVERIFY2(err.contains("temp.hex on the box now holds only part of the file"), err.constData());
        }
        if (where == "verdict") {
            // The box has every line: nothing says it holds part of the file, and nothing acts on it.
            QVERIFY(!box.received().contains("temp.hex"));
            QVERIFY2(
                err.contains("temp.hex on the box holds the whole file (unless the box refused it), but nothing was "
                             "run on it"),
                err.constData());
            QVERIFY2(!err.contains("part of the file"), err.constData());
        }
        if (where == "upload") {
            // The box is back at its commands: the next run needs no switching off and on.
            const Outcome next = run({"-p", box.portPath(), "-f", "p14", "id"});
            QVERIFY2(next.code == 0, next.err.constData());
            QCOMPARE(next.out, QByteArray("Device ID: 2B45 rev 5 (PIC16F1827)\n"));
        }
    }

    // Started under nohup (SIGHUP ignored), a run outlives the terminal it came from: the hang-up stays ignored.
    void hangUpIgnoredUnderNohup() {
        BoxSimulator box;
        BoxBehaviour slow;
        slow.replyDelayMs = 1500;
        QVERIFY(box.start(slow));
        QProcess process;
        process.setChildProcessModifier([] { ::signal(SIGHUP, SIG_IGN); });
        process.start(cliProgram(), {"-p", box.portPath(), "-f", "p14", "id"});
        QVERIFY(box.waitForReceived("p14  id\n", 10000));
        ::kill(pid_t(process.processId()), SIGHUP);
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        QCOMPARE(process.readAllStandardOutput(), QByteArray("Device ID: 2B45 rev 5 (PIC16F1827)\n"));
    }

    // A box left waiting for hex lines by an upload cut without its end marker (the program killed) answers the
    // probe with its ready mark; no further probe or command goes to it, whatever --retries says.
    void boxStillWaitingForAnUpload() {
        BoxSimulator box;
        BoxBehaviour slow;
        slow.uploadAnswerDelayMs = 20;
        QVERIFY(box.start(slow));
        QProcess cut;
        cut.start(cliProgram(), {"-p", box.portPath(), "-f", "p14", "program", hexFile("cut.hex", 300)});
        QVERIFY(box.waitForReceived(":04002800", 10000));
        ::kill(pid_t(cut.processId()), SIGKILL);
        QVERIFY(cut.waitForFinished(5000));
        box.clearReceived();

        const Outcome outcome = run({"-p", box.portPath(), "-f", "p14", "--retries", "2", "id"});
        QCOMPARE(outcome.code, 3);
        QVERIFY2(outcome.err.contains("still waits for the lines of an interrupted upload; switch it off and on again"),
                 outcome.err.constData());
        QCOMPARE(box.received(), Probe);
    }

    // A listing ends with the box's prompt however long it takes, and within --timeout.
    void listingWaitsForItsPrompt_data() {
        QTest::addColumn<bool>("endless");
        QTest::addColumn<int>("code");
        QTest::newRow("slow to start") << false << 0;
        QTest::newRow("streams on past the time-out") << true << 4;
    }
    void listingWaitsForItsPrompt() {
        QFETCH(bool, endless);
        QFETCH(int, code);
        BoxSimulator box;
        BoxBehaviour behaviour = endless ? endlessListing() : BoxBehaviour();
        behaviour.replyDelayMs = endless ? 0 : 1500; // longer than the window's one second without lines
        QVERIFY(box.start(behaviour));
        QElapsedTimer timer;
        timer.start();
        const Outcome outcome = run({"-p", box.portPath(), "-f", "p14", "--timeout", "2", "list"});
        QCOMPARE(outcome.code, code);
        if (endless) {
            QVERIFY2(outcome.err.contains("the box's file listing did not end within 2 s"), outcome.err.constData());
            // Ended by the bound, not by run()'s kill at 20 s.
            QVERIFY2(timer.elapsed() < 10000, QByteArray::number(timer.elapsed()));
            QCOMPARE(outcome.out, QByteArray());
        } else {
            QCOMPARE(outcome.out, QByteArray("blink.hex\nled.hex\ntest.hex\n"));
        }
    }

    // A banner 3 s after the probe: too late for the default, in time for a longer wait or a second probe (sent
    // after 2 s, so the banner still answers the first one). The wide gaps keep the rows apart on a loaded machine.
    void lateBanner_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("banner");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("probes");
        QTest::newRow("default wait") << QStringList() << true << 3 << Probe;
        QTest::newRow("longer wait") << QStringList{"--probe-timeout", "6000"} << true << 0 << Probe;
        QTest::newRow("one retry") << QStringList{"--probe-timeout", "2000", "--retries", "1"} << true << 0
                                   << Probe + Probe;
        QTest::newRow("retries without a box") << QStringList{"--retries", "2"} << false << 3 << Probe + Probe + Probe;
    }
    void lateBanner() {
        QFETCH(QStringList, options);
        QFETCH(bool, banner);
        QFETCH(int, code);
        QFETCH(QByteArray, probes);
        BoxSimulator box;
        BoxBehaviour late;
        late.bannerDelayMs = LateBannerMs;
        late.sendBanner = banner;
        QVERIFY(box.start(late));
        const Outcome outcome = run(QStringList{"-p", box.portPath(), "-f", "p14"} + options << "id");
        QVERIFY2(outcome.code == code, outcome.err.constData());
        if (code == 0) {
            // A banner answering the other probe never shows as a reply.
            QCOMPARE(outcome.out, QByteArray("Device ID: 2B45 rev 5 (PIC16F1827)\n"));
            QCOMPARE(box.received(), probes + "p14  id\n");
        } else {
            QVERIFY2(outcome.err.contains("no box answered"), outcome.err.constData());
            QCOMPARE(box.received(), probes);
        }
    }

    // A box that answers 3 s late: the first run gives up, and its banner waits in the line. The next run, with
    // probes to spare, must not take that banner for its own nor hand the box's later answers on as a reply.
    void staleBannerAtOpen_data() {
        QTest::addColumn<bool>("json");
        QTest::newRow("text") << false;
        QTest::newRow("json") << true;
    }
    void staleBannerAtOpen() {
        QFETCH(bool, json);
        BoxSimulator box;
        BoxBehaviour late;
        late.bannerDelayMs = LateBannerMs;
        QVERIFY(box.start(late));
        const QStringList args{"-p", box.portPath(), "-f", "p14"};
        QCOMPARE(run(args + QStringList{"id"}).code, 3);
        // The late banner reaches the line after the first run has closed the port.
        QVERIFY(box.waitUntilQuiet(LateBannerMs + 10000));
        QStringList again = args + QStringList{"--probe-timeout", "2000", "--retries", "3"};
        if (json)
            again << "--json";
        const Outcome outcome = run(again << "id");
        QVERIFY2(outcome.code == 0, outcome.err.constData());
        const QByteArray reply = "Device ID: 2B45 rev 5 (PIC16F1827)\n";
        if (json)
            QCOMPARE(jsonLines(outcome.out).value(0).value("reply").toString().toUtf8(), reply);
        else
            QCOMPARE(outcome.out, reply);
    }

    // Started with its standard streams closed, the program must not take the port for one of them: with -v every
    // line sent would be written to the port, into the file being streamed.
    void closedStandardStreams() {
        QList<QByteArray> lines;
        const QString hex = hexFile("closed.hex", 4, &lines);
        QProcess process;
        process.setChildProcessModifier([] {
            ::close(STDIN_FILENO);
            ::close(STDOUT_FILENO);
            ::close(STDERR_FILENO);
        });
        process.start(cliProgram(), {"-p", m_box.portPath(), "-f", "p14", "-v", "program", hex, "id"});
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitCode(), 0);
        QCOMPARE(m_box.storedTempHex(), lines);
        QCOMPARE(m_box.received(), Probe + streamed(1, lines) + "p14 program temp.hex\n" + "p14  id\n");
    }

    // Blank lines after the end-of-file record are not lines of the file: they are neither streamed nor counted.
    void blankLinesAfterTheEndRecordAreNotStreamed() {
        QList<QByteArray> lines;
        const QString hex = hexFile("blanks.hex", 2, &lines);
        QFile file(hex);
        QVERIFY(file.open(QIODevice::Append));
        file.write("\r\n\r\n  \r\n");
        file.close();
        const Outcome outcome = run({"-p", m_box.portPath(), "-f", "p14", "--json", "program", hex});
        QVERIFY2(outcome.code == 0, outcome.err.constData());
        QCOMPARE(m_box.received(), Probe + streamed(1, lines) + "p14 program temp.hex\n");
        QCOMPARE(m_box.storedTempHex(), lines);
        QCOMPARE(jsonLines(outcome.out).value(0).value("fileLines").toInt(), 3);
    }

    // Standard output or the log on a full device (or one that fails) fails the run with an exit code of its own:
    // the command in flight finishes, no further one starts, and a box error of that command keeps its code.
    void outputThatCannotBeWritten_data() {
        QTest::addColumn<QString>("where"); // what is on /dev/full
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("standard output") << "out" << QStringList{"id", "blank"} << 7 << QByteArray("p14  id\n");
        QTest::newRow("the log") << "log" << QStringList{"id", "blank"} << 7 << QByteArray("p14  id\n");
        QTest::newRow("standard output and error")
            << "out+err" << QStringList{"id", "blank"} << 7 << QByteArray("p14  id\n");
        QTest::newRow("a box error keeps its code")
            << "out" << QStringList{"view", "--on-box", "gone.hex", "id"} << 6 << QByteArray("p14 view gone.hex\n");
    }
    void outputThatCannotBeWritten() {
        QFETCH(QString, where);
        QFETCH(QStringList, commands);
        QFETCH(int, code);
        QFETCH(QByteArray, sent);
        if (!QFileInfo::exists("/dev/full"))
            QSKIP("no /dev/full here");
        QStringList args{"-p", m_box.portPath(), "-f", "p14"};
        if (where == "log")
            args << "--log"
                 << "/dev/full";
        QProcess process;
        if (where.startsWith("out"))
            process.setStandardOutputFile("/dev/full");
        if (where == "out+err")
            process.setStandardErrorFile("/dev/full");
        process.start(cliProgram(), args + commands);
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitCode(), code);
        QCOMPARE(m_box.received(), Probe + sent);
        if (where == "out+err" || code != 7)
            return;
        const QByteArray err = process.readAllStandardError();
        const QByteArray what = where == "log" ? "/dev/full: cannot write the log" : "cannot write standard output";
        QVERIFY2(err.contains(what + ": No space left on device"), err.constData());
    }

    // A log on a FIFO that no program reads is refused before the port is opened, rather than waited on.
    void logOnAFifoWithoutReader() {
        const QString fifo = m_dir.filePath("unread.fifo");
        QFile::remove(fifo);
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const Outcome outcome = run({"-p", m_box.portPath(), "-f", "p14", "--log", fifo, "id"});
        QCOMPARE(outcome.code, 2);
        QVERIFY2(outcome.err.contains(fifo.toUtf8() + ": cannot open the log: it is a FIFO that no program reads"),
                 outcome.err.constData());
        QCOMPARE(m_box.received(), QByteArray());
    }

    // A reader of standard output or of the log that stops reading holds a record half written; a signal still
    // ends the run with its code and word, never with 0 and a cut record.
    void stalledReaderAndASignal_data() {
        QTest::addColumn<bool>("log"); // the log on the FIFO, else standard output with --json
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("word");
        QTest::newRow("standard output, Ctrl+C") << false << int(SIGINT) << 130 << QByteArray("interrupted");
        QTest::newRow("the log, SIGTERM") << true << int(SIGTERM) << 143 << QByteArray("terminated");
    }
    void stalledReaderAndASignal() {
        QFETCH(bool, log);
        QFETCH(int, signal);
        QFETCH(int, code);
        QFETCH(QByteArray, word);
        // The listing's record (its reply and its names) is far larger than the FIFO holds.
        BoxBehaviour many;
        many.files.clear();
        for (int i = 0; i < 400; ++i)
            many.files << QStringLiteral("image%1.hex").arg(i);
        m_box.setBehaviour(many);
        const QString fifo = m_dir.filePath(QStringLiteral("stalled-%1.fifo").arg(log ? "log" : "out"));
        QFile::remove(fifo);
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // The reader: opened, never read.
        const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(reader >= 0);
        const int capacity = ::fcntl(reader, F_SETPIPE_SZ, 4096);
        QVERIFY(capacity > 0);

        QProcess process;
        QStringList args{"-p", m_box.portPath(), "-f", "p14"};
        if (log) {
            args << "--log" << fifo;
        } else {
            args << "--json";
            process.setStandardOutputFile(fifo);
        }
        process.start(cliProgram(), args << "list");
        // The FIFO fills up: the program waits for room.
        int held = 0;
        const QDeadlineTimer deadline(20000);
        while (held < capacity && !deadline.hasExpired() && process.state() != QProcess::NotRunning) {
            QTest::qWait(50);
            QCOMPARE(::ioctl(reader, FIONREAD, &held), 0);
        }
        QCOMPARE(held, capacity);
        ::kill(pid_t(process.processId()), signal);
        const bool finished = process.waitForFinished(20000);
        ::close(reader);
        QVERIFY2(finished, "a stalled reader kept the signal from ending the run");
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), code);
        const QByteArray err = process.readAllStandardError();
        QVERIFY2(err.contains(word), err.constData());
    }

    // A reply in a JSON record keeps every byte: valid UTF-8 as text, any other byte, ESC, NUL and the backslash
    // itself as \xHH.
    void jsonReplyKeepsEveryByte_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << QByteArray("Vpp 8.9V\n") << QString("Vpp 8.9V\n");
        QTest::newRow("valid UTF-8") << QByteArray("25 \xc2\xb0"
                                                   "C \xe2\x9c\x93\n")
                                     << QString::fromUtf8("25 °C ✓\n");
        QTest::newRow("bytes that are not UTF-8") << QByteArray("A\xff\xfe"
                                                                "B\xc3(\n")
                                                  << QString("A\\xFF\\xFEB\\xC3(\n");
        QTest::newRow("cut sequence at the end") << QByteArray("x\xe2\x9c") << QString("x\\xE2\\x9C");
        QTest::newRow("overlong and surrogate")
            << QByteArray("\xc0\xaf\xed\xa0\x80") << QString("\\xC0\\xAF\\xED\\xA0\\x80");
        QTest::newRow("ESC and NUL") << QByteArray("a\x1b[2Jb\0c", 8) << QString("a\\x1B[2Jb\\x00c");
        QTest::newRow("backslash") << QByteArray("C:\\x41") << QString("C:\\x5Cx41");
        QTest::newRow("four-byte character") << QByteArray("\xf0\x9f\x94\x8c") << QString::fromUtf8("\xf0\x9f\x94\x8c");
    }
    void jsonReplyKeepsEveryByte() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        CommandRecord record;
        record.reply = bytes;
        QCOMPARE(record.toJson().value("reply").toString(), text);
    }
    void jsonReplyFromTheBox() {
        BoxBehaviour slow;
        slow.replyDelayMs = 400;
        m_box.setBehaviour(slow);
        QProcess process;
        process.start(cliProgram(), {"-p", m_box.portPath(), "-f", "p14", "--json", "help"});
        QVERIFY(m_box.waitForReceived("help\n", 5000));
        m_box.send(QByteArray("A\x01\x1b[2J\xff\\B\n"));
        QVERIFY(process.waitForFinished(5000));
        QCOMPARE(process.exitCode(), 0);
        const QString reply = jsonLines(process.readAllStandardOutput()).value(0).value("reply").toString();
        QVERIFY2(reply.startsWith("A\x01\\x1B[2J\\xFF\\x5CB\n"), qPrintable(reply));
    }

    // The box's error words fail the run by default, but only in its reply, and never in a name.
    void errorWordsAndNames_data() {
        QTest::addColumn<QStringList>("files"); // what the box holds
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("out");
        const QStringList held{"blink.hex", "fail.hex", "error_led.hex"};
        QTest::newRow("file not found") << held << QStringList{"view", "--on-box", "gone.hex"} << 6
                                        << QByteArray("file not found: gone.hex\n");
        QTest::newRow("switched off") << held << QStringList{"--no-fail-on", "view", "--on-box", "gone.hex"} << 0
                                      << QByteArray("file not found: gone.hex\n");
        QTest::newRow("listing holding fail.hex")
            << held << QStringList{"list"} << 0 << QByteArray("blink.hex\nerror_led.hex\nfail.hex\n");
        QTest::newRow("on-box error_led.hex") << held << QStringList{"program", "--on-box", "error_led.hex"} << 0
                                              << QByteArray("Programming error_led.hex... OK\n");
        QTest::newRow("own expression, on-box name")
            << held << QStringList{"--fail-on", "error", "program", "--on-box", "error_led.hex"} << 0
            << QByteArray("Programming error_led.hex... OK\n");
        // A name from the line that is part of the error words excuses nothing: "file not found: found".
        QTest::newRow("name inside the error words")
            << held << QStringList{"view", "--on-box", "found"} << 6 << QByteArray("file not found: found\n");
        QTest::newRow("own expression, not the echo")
            << held << QStringList{"--fail-on", "p14", "id"} << 0 << QByteArray("Device ID: 2B45 rev 5 (PIC16F1827)\n");
        QTest::newRow("own expression in the reply") << held << QStringList{"--fail-on", "rev [0-9]", "id"} << 6
                                                     << QByteArray("Device ID: 2B45 rev 5 (PIC16F1827)\n");
    }
    void errorWordsAndNames() {
        QFETCH(QStringList, files);
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QByteArray, out);
        BoxBehaviour behaviour;
        behaviour.files = files;
        m_box.setBehaviour(behaviour);
        const Outcome outcome = run(QStringList{"-p", m_box.portPath(), "-f", "p14"} + args);
        QVERIFY2(outcome.code == code, outcome.err.constData());
        QCOMPARE(outcome.out, out);
    }

    // Only a terminal device is a serial port; nothing is written to anything else.
    void notASerialPort_data() {
        QTest::addColumn<QString>("what");
        QTest::newRow("regular file") << "file";
        QTest::newRow("null device") << "/dev/null";
        QTest::newRow("folder") << "folder";
    }
    void notASerialPort() {
        QFETCH(QString, what);
        QString path = what;
        if (what == "file")
            path = writeFile("port.txt", "");
        else if (what == "folder")
            path = m_dir.path();
        const Outcome outcome = run({"-p", path, "-f", "p14", "id"});
        QCOMPARE(outcome.code, 3);
        QVERIFY2(outcome.err.contains(path.toUtf8() + " is not a serial port"), outcome.err.constData());
        if (what == "file")
            QCOMPARE(QFileInfo(path).size(), 0);
    }

    // The same answers, cut into chunks any way the line likes, give the same standard output.
    void sameOutputForAnyChunking_data() {
        QTest::addColumn<int>("chunkSize");
        QTest::addColumn<int>("chunkDelayMs");
        QTest::newRow("one byte at a time, with pauses") << 1 << 2;
        QTest::newRow("two bytes, CR LF cut apart") << 2 << 1;
        QTest::newRow("seven bytes") << 7 << 0;
        QTest::newRow("64 bytes") << 64 << 3;
    }
    void sameOutputForAnyChunking() {
        QFETCH(int, chunkSize);
        QFETCH(int, chunkDelayMs);
        const QStringList args{"-p", m_box.portPath(), "-f", "p14", "id", "config", "dump", "blank"};
        const Outcome whole = run(args);
        QCOMPARE(whole.code, 0);
        QVERIFY(!whole.out.contains('\r'));
        QVERIFY(!whole.out.contains("p14  id"));
        QVERIFY(whole.out.startsWith("Device ID: 2B45 rev 5 (PIC16F1827)\nConfig: 3FFF 3FFF\n:02000004"));
        QVERIFY(whole.out.endsWith(":00000001FF\nBlank check (auto)... OK\n"));

        BoxBehaviour chunked;
        chunked.chunkSize = chunkSize;
        chunked.chunkDelayMs = chunkDelayMs;
        m_box.setBehaviour(chunked);
        const Outcome cut = run(args);
        QCOMPARE(cut.code, 0);
        QCOMPARE(cut.out, whole.out);
    }

    // A reader that goes away early cuts neither a command nor the exit status.
    void pipeReaderGoesAway_data() {
        QTest::addColumn<QString>("reader");
        QTest::newRow("head -1") << "head -1";
        QTest::newRow("grep -q") << "grep -q Device";
    }
    void pipeReaderGoesAway() {
        QFETCH(QString, reader);
        BoxBehaviour slow;
        slow.replyDelayMs = 200; // the reader is gone before the later replies come
        m_box.setBehaviour(slow);
        const QString status = m_dir.filePath("status");
        QFile::remove(status);
        const QString script = QStringLiteral("\"$0\" -p \"$1\" -f p14 id dump flash blank | %1; "
                                              "echo \"${PIPESTATUS[0]}\" > \"$2\"")
                                   .arg(reader);
        QProcess shell;
        shell.start("bash", {"-c", script, cliProgram(), m_box.portPath(), status});
        QVERIFY(shell.waitForFinished(20000));
        QFile file(status);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll().trimmed(), QByteArray("0"));
        QCOMPARE(m_box.received(), Probe + "p14  id\np14  dump\np14  flash\np14  blank\n");
    }

    // -q leaves out progress and notes, -v adds the lines sent, the banner and the time each command took.
    void verbosity_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QList<QByteArray>>("shown");
        QTest::addColumn<QList<QByteArray>>("left");
        QTest::newRow("normal") << QString() << QList<QByteArray>{"3/3 lines"}
                                << QList<QByteArray>{"sent:", "firmware", "took", "low latency", "answer"};
        QTest::newRow("quiet") << "-q" << QList<QByteArray>{} << QList<QByteArray>{"lines", "sent:", "took"};
        QTest::newRow("verbose") << "-v"
                                 << QList<QByteArray>{"3/3 lines",
                                                      "sent: p14  id",
                                                      "box: PIC programmer box firmware 5.01",
                                                      "id took ",
                                                      "low latency: not granted by the driver",
                                                      "the box's answer to the stream: \"stored temp.hex, 3 lines\""}
                                 << QList<QByteArray>{};
    }
    void verbosity() {
        QFETCH(QString, option);
        QFETCH(QList<QByteArray>, shown);
        QFETCH(QList<QByteArray>, left);
        QStringList args{"-p", m_box.portPath(), "-f", "p14"};
        if (!option.isEmpty())
            args << option;
        const Outcome outcome = run(args << "id"
                                         << "program" << hexFile("two.hex", 2));
        QVERIFY2(outcome.code == 0, outcome.err.constData());
        for (const QByteArray &text : shown)
            QVERIFY2(outcome.err.contains(text), outcome.err.constData());
        for (const QByteArray &text : left)
            QVERIFY2(!outcome.err.contains(text), outcome.err.constData());
        // Standard output is the same either way.
        QVERIFY(outcome.out.startsWith("Device ID: 2B45 rev 5 (PIC16F1827)\nProgramming temp.hex... OK\n"));
    }

    // On a terminal the upload's progress is a bar redrawn in place, and its line is ended before anything else.
    void progressBarOnATerminal_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<bool>("bar");
        QTest::newRow("normal") << QString() << true;
        QTest::newRow("quiet") << "-q" << false;
    }
    void progressBarOnATerminal() {
        QFETCH(QString, option);
        QFETCH(bool, bar);
        // script(1) gives the program a pseudo-terminal for its standard output and error.
        const QString command = QStringLiteral("'%1' -p '%2' -f p14 %3 program '%4' id")
                                    .arg(cliProgram(), m_box.portPath(), option, hexFile("two.hex", 2));
        QProcess terminal;
        terminal.start("script", {"-q", "-e", "-c", command, "/dev/null"});
        QVERIFY(terminal.waitForFinished(20000));
        QCOMPARE(terminal.exitCode(), 0);
        const QByteArray screen = terminal.readAllStandardOutput();
        // The terminal shows each LF as CR LF.
        QVERIFY2(screen.contains("] 3/3 lines\r\nProgramming temp.hex... OK\r\nDevice ID") == bar, screen.constData());
        QCOMPARE(screen.contains("lines"), bar);
        QVERIFY2(screen.contains("Device ID: 2B45 rev 5 (PIC16F1827)\r\n"), screen.constData());
    }

    // --json: one record per command and one summary per port, and nothing else on standard output.
    // The box answers the end marker with a line end at once and its verdict after writing its flash. The verdict is
    // judged by the run's words, --fail-on's or the box's error words (also under --no-fail-on, which judges
    // replies, not the stream), and by the count of lines it names. A refusal sends no line on temp.hex and its
    // record names none; either way the record and -v carry the answer.
    void answerAfterTheEndMarker_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("verdict"); // %1: the lines stored; empty: the box's own
        QTest::addColumn<int>("loseLine");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("words"); // the answer as -v shows it
        QTest::newRow("--fail-on words") << QStringList{"--fail-on", "mismatch"}
                                         << QByteArray("\r\nstored temp.hex, %1 lines, checksum mismatch\r\n") << -1
                                         << 5 << "the box reported an error after the last line of three.hex"
                                         << "stored temp.hex, 4 lines, checksum mismatch";
        QTest::newRow("--no-fail-on still judges the stream")
            << QStringList{"--no-fail-on"} << QByteArray("\r\nerror: temp.hex not stored, write failed\r\n") << -1 << 5
            << "the box reported an error after the last line of three.hex"
            << "error: temp.hex not stored, write failed";
        QTest::newRow("a line lost on the way")
            << QStringList() << QByteArray() << 1 << 5 << "the box said it stored 3 lines of the 4 sent of three.hex"
            << "stored temp.hex, 3 lines";
        QTest::newRow("a tally of none") << QStringList() << QByteArray("\r\nstored temp.hex, %1 lines, 0 errors\r\n")
                                         << -1 << 0 << QString() << "stored temp.hex, 4 lines, 0 errors";
    }
    void answerAfterTheEndMarker() {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, verdict);
        QFETCH(int, loseLine);
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(QString, words);
        BoxBehaviour behaviour;
        behaviour.uploadEndLead = "\r\n";
        behaviour.uploadEndVerdictDelayMs = 500;
        behaviour.uploadEndVerdict = verdict;
        behaviour.uploadLoseLine = loseLine;
        m_box.setBehaviour(behaviour);
        const Outcome outcome = run(QStringList{"-p", m_box.portPath(), "-f", "p14", "--json", "-v"} + options
                                    << "program" << hexFile("three.hex", 3));
        QCOMPARE(outcome.code, code);
        QVERIFY2(QString::fromUtf8(outcome.err).contains(message), outcome.err.constData());
        QVERIFY2(outcome.err.contains("the box's answer to the stream: \"" + words.toUtf8() + '"'),
                 outcome.err.constData());
        const QJsonObject record = jsonLines(outcome.out).value(0);
        QVERIFY2(record.value("answer").toString().contains(words.section(QLatin1Char(','), 0, 0)),
                 outcome.out.constData());
        if (code == 0) {
            QVERIFY(m_box.received().endsWith("~p14 program temp.hex\n"));
            QCOMPARE(record.value("line").toString(), QString("p14 program temp.hex"));
        } else {
            QVERIFY2(!m_box.received().contains("temp.hex"), m_box.received().constData());
            QVERIFY2(!record.contains("line"), outcome.out.constData());
        }
    }

    void jsonRecords() {
        const QString hex = hexFile("two.hex", 2);
        QFile file(hex);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray sha = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
        const Outcome outcome = run({"-p", m_box.portPath(), "-f", "p14", "--json", "id", "program", hex, "list",
                                     "view", "--on-box", "gone.hex", "blank"});
        QCOMPARE(outcome.code, 6);
        const QList<QJsonObject> records = jsonLines(outcome.out);
        QCOMPARE(records.size(), 5);
        for (const QJsonObject &record : records) {
            QCOMPARE(record.value("port").toString(), m_box.portPath());
            QVERIFY(!record.contains("adapter")); // a pseudo-terminal has no adapter identity
            QVERIFY(record.value("ms").toInteger(-1) >= 0);
        }
        const QJsonObject id = records.at(0);
        QCOMPARE(id.value("type").toString(), QString("command"));
        QCOMPARE(id.value("line").toString(), QString("p14  id"));
        QCOMPARE(id.value("reply").toString(), QString("Device ID: 2B45 rev 5 (PIC16F1827)\n"));
        QCOMPARE(id.value("result").toString(), QString("ok"));
        QCOMPARE(id.value("exit").toInt(-1), 0);

        const QJsonObject upload = records.at(1);
        QCOMPARE(upload.value("line").toString(), QString("p14 program temp.hex"));
        QCOMPARE(upload.value("reply").toString(), QString("Programming temp.hex... OK\n"));
        QCOMPARE(upload.value("file").toString(), hex);
        QCOMPARE(upload.value("fileLines").toInt(), 3);
        QCOMPARE(upload.value("sha256").toString().toLatin1(), sha);
        QCOMPARE(upload.value("answer").toString(), QString("\r\nstored temp.hex, 3 lines\r\n"));

        const QJsonObject list = records.at(2);
        QCOMPARE(list.value("files").toArray().toVariantList(), QVariantList({"blink.hex", "led.hex", "test.hex"}));

        const QJsonObject failed = records.at(3);
        QCOMPARE(failed.value("result").toString(), QString("box-error"));
        QCOMPARE(failed.value("exit").toInt(), 6);
        QVERIFY(failed.value("message").toString().contains("file not found: gone.hex"));

        const QJsonObject summary = records.at(4);
        QCOMPARE(summary.value("type").toString(), QString("summary"));
        QCOMPARE(summary.value("exit").toInt(), 6);
        QCOMPARE(summary.value("commands").toInt(), 3);
        QCOMPARE(summary.value("planned").toInt(), 5);
        // Messages stay on standard error.
        QVERIFY(outcome.err.contains("the box reported an error"));
    }

    // --log appends the same records, time-stamped, run after run.
    void logIsAppended() {
        const QString log = m_dir.filePath("production.log");
        QFile::remove(log);
        const QStringList args{"-p", m_box.portPath(), "-f", "p14", "--log", log, "id"};
        QCOMPARE(run(args).code, 0);
        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray first = file.readAll();
        file.close();
        QCOMPARE(jsonLines(first).size(), 2);

        const Outcome second = run(args);
        QCOMPARE(second.code, 0);
        QVERIFY(second.out.startsWith("Device ID")); // without --json standard output keeps the box's text
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray both = file.readAll();
        QVERIFY(both.startsWith(first));
        const QList<QJsonObject> records = jsonLines(both);
        QCOMPARE(records.size(), 4);
        for (const QJsonObject &record : records) {
            const QString time = record.value("time").toString();
            QVERIFY2(time.endsWith('Z'), qPrintable(time));
            QVERIFY(QDateTime::fromString(time, Qt::ISODateWithMs).isValid());
            QCOMPARE(record.value("port").toString(), m_box.portPath());
        }
        QCOMPARE(records.at(2).value("line").toString(), QString("p14  id"));
    }

    void gangRunsEveryPortAtOnce() {
        BoxSimulator second;
        BoxBehaviour slow;
        slow.replyDelayMs = 2000;
        QVERIFY(second.start(slow));
        m_box.setBehaviour(slow);
        QElapsedTimer timer;
        timer.start();
        const Outcome outcome = run({"-p", m_box.portPath(), "-p", second.portPath(), "-f", "p14", "id", "blank"});
        const qint64 took = timer.elapsed();
        QVERIFY2(outcome.code == 0, outcome.err.constData());
        for (const BoxSimulator *box : {&m_box, &second})
            QCOMPARE(box->received(), Probe + "p14  id\n" + "p14  blank\n");
        // Each port's lines carry its name, and each port has its summary.
        for (const QString &port : {m_box.portPath(), second.portPath()}) {
            QVERIFY(outcome.out.contains(port.toUtf8() + ": Device ID: 2B45 rev 5 (PIC16F1827)\n"));
            QVERIFY(outcome.out.contains(port.toUtf8() + ": Blank check (auto)... OK\n"));
            QVERIFY2(outcome.err.split('\n').contains("tallowin-cli: " + port.toUtf8() + ": ok (2 commands)"),
                     outcome.err.constData());
        }
        // Two replies of 2 s on each box, side by side rather than one box after the other (8 s at the least); the
        // margin is for a loaded machine's start-up.
        QVERIFY2(took < 4 * slow.replyDelayMs, QByteArray::number(took).constData());
    }

    void gangFailsWhenOnePortFails() {
        BoxSimulator dead;
        BoxBehaviour noBanner;
        noBanner.sendBanner = false;
        QVERIFY(dead.start(noBanner));
        const Outcome outcome = run({"-p", m_box.portPath(), "-p", dead.portPath(), "-f", "p16", "id"});
        QCOMPARE(outcome.code, 3);
        QCOMPARE(m_box.received(), Probe + "p16  id\n");
        QCOMPARE(dead.received(), Probe);
        QVERIFY2(outcome.err.split('\n').contains("tallowin-cli: " + m_box.portPath().toUtf8() + ": ok (1 command)"),
                 outcome.err.constData());
        QVERIFY2(outcome.err.contains("tallowin-cli: " + dead.portPath().toUtf8() + ": failed (exit 3)"),
                 outcome.err.constData());
    }

    // No adapter within the wait: the one-shot run and a loop that ran no round fail alike.
    void noAdapterArrives_data() {
        QTest::addColumn<QStringList>("mode");
        QTest::newRow("one shot") << QStringList();
        QTest::newRow("loop") << QStringList{"--loop"};
    }
    void noAdapterArrives() {
        QFETCH(QStringList, mode);
        QElapsedTimer timer;
        timer.start();
        const Outcome outcome = run(mode + QStringList{"--wait-for-adapter=1", "-f", "p14", "id"});
        QCOMPARE(outcome.code, 3);
        QVERIFY2(outcome.err.contains("no adapter was plugged in within 1 s\n"), outcome.err.constData());
        QVERIFY(timer.elapsed() >= 1000);
    }

    // The wait for a newly plugged adapter, with scripted ports and notices in place of udev: started with a limit,
    // the port it ended with (generously waited for).
    static QString portFrom(AdapterWait &wait, int msecs) {
        QSignalSpy ended(&wait, &AdapterWait::ended);
        wait.start(msecs);
        if (!ended.wait(msecs + 30000))
            return QStringLiteral("(no end)");
        return ended.first().first().toString();
    }
    void adapterWaitTakesTheNewPort() {
        ScriptedPortSource ports;
        ports.setNames({"ttyS0", "ttyUSB0"});
        DeviceNotices notices;
        AdapterWait wait(notices, ports, 0);
        // A disk arrives first (no new port), then the adapter.
        QTimer::singleShot(50, [&] { emit notices.arrived(); });
        QTimer::singleShot(100, [&] {
            ports.setNames({"ttyS0", "ttyUSB0", "ttyUSB1"});
            emit notices.arrived();
        });
        QCOMPARE(portFrom(wait, 5000), QString("ttyUSB1"));
    }

    void adapterWaitGivesUp() {
        ScriptedPortSource ports;
        ports.setNames({"ttyUSB0"});
        DeviceNotices notices;
        AdapterWait wait(notices, ports, 0);
        // Replugging the adapter that was there at the start counts only after its removal.
        QTimer::singleShot(50, [&] { emit notices.arrived(); });
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(portFrom(wait, 300), QString());
        QVERIFY(timer.elapsed() >= 300);

        QTimer::singleShot(50, [&] {
            ports.setNames({});
            emit notices.removed();
            ports.setNames({"ttyUSB0"});
            emit notices.arrived();
        });
        QCOMPARE(portFrom(wait, 2000), QString("ttyUSB0"));
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
