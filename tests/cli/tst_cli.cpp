// The built tallowin-cli against simulated boxes on pseudo-terminals: the lines it sends, byte for byte at the box's
// end, its exit codes, runs of several commands, uploads, Ctrl+C and gang runs.
#include "box/AdapterWait.h"
#include "box/PortLock.h"
#include "serial/SerialPort.h"
#include "support/Assembler.h"
#include "support/ScriptedPorts.h"
#include "support/TestPaths.h"
#include "support/UploadBytes.h"
#include "tools/boxsim/BoxSimulator.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>

namespace {

const QByteArray Probe = "*\n";

struct Outcome {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

QString cliProgram() {
    return binaryDir() + QStringLiteral("/cli/tallowin-cli");
}


} // namespace

class TestCli : public QObject {
    Q_OBJECT

private:
    BoxSimulator m_box;
    QTemporaryDir m_dir;

    Outcome run(const QStringList &args, int msecs = 20000) {
        QProcess process;
        process.start(cliProgram(), args);
        Outcome outcome;
        if (!process.waitForFinished(msecs)) {
            process.kill();
            process.waitForFinished();
            outcome.err = "did not finish: " + process.readAllStandardError();
            return outcome;
        }
        outcome.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        outcome.out = process.readAllStandardOutput();
        outcome.err = process.readAllStandardError();
        return outcome;
    }

    QString writeFile(const QString &name, const QByteArray &bytes) {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
        return path;
    }

    // A hex file of count data lines and the end record.
    QString hexFile(const QString &name, int count, QList<QByteArray> *lines = nullptr) {
        QByteArray text;
        QList<QByteArray> all;
        for (int i = 0; i < count; ++i) {
            const int address = i * 4;
            const int sum = (0x100 - ((4 + (address >> 8) + (address & 0xFF) + 1 + 2 + 3 + 4) & 0xFF)) & 0xFF;
            all << QByteArray(":04") + QByteArray::number(address, 16).toUpper().rightJustified(4, '0') + "0001020304" +
                       QByteArray::number(sum, 16).toUpper().rightJustified(2, '0');
        }
        all << ":00000001FF";
        for (const QByteArray &line : all)
            text += line + "\r\n";
        if (lines)
            *lines = all;
        return writeFile(name, text);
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
        // The echo and the reply; the banner is not part of any reply.
        QVERIFY2(id.out.contains("p14  id\r\nDevice ID: 2B45 rev 5 (PIC16F1827)\r\n"), id.out.constData());
        QVERIFY(!id.out.contains("firmware"));

        // The listing prints the names alone, one per line, as the box lists them.
        const Outcome list = run({"-p", m_box.portPath(), "-f", "p14", "list"});
        QCOMPARE(list.code, 0);
        QCOMPARE(list.out, QByteArray("blink.hex\nled.hex\ntest.hex\n"));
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

    void emptyFileIsAFailedUpload() {
        const Outcome outcome = run({"-p", m_box.portPath(), "-f", "p14", "program", writeFile("empty.hex", "")});
        QCOMPARE(outcome.code, 5);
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
                                         << 6 << "matched --fail-on" << Probe + "p14 view gone.hex\n";
        QTest::newRow("refused upload line") << "refuse" << QStringList{"-f", "p14", "program", "@three.hex", "id"} << 5
                                             << "refused a line" << QByteArray("-");
        QTest::newRow("silent upload") << "silentupload" << QStringList{"-f", "p14", "program", "@three.hex", "id"} << 5
                                       << "stopped answering during the upload" << QByteArray("-");
    }
    void boxFaults() {
        QFETCH(QString, fault);
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(QByteArray, sent);
        BoxBehaviour behaviour;
        behaviour.sendBanner = fault != "nobanner";
        behaviour.sendPrompt = fault != "noprompt";
        behaviour.uploadFailAfterLines = fault == "refuse" ? 1 : -1;
        behaviour.uploadSilentAfterAnnouncement = fault == "silentupload";
        m_box.setBehaviour(behaviour);
        for (QString &arg : args) {
            if (arg.startsWith('@'))
                arg = hexFile(arg.mid(1), 3);
        }
        const QString port = fault == "noport" ? QStringLiteral("/dev/tallowin-no-such-port") : m_box.portPath();
        const Outcome outcome = run(QStringList{"-p", port} + args);
        QCOMPARE(outcome.code, code);
        QVERIFY2(QString::fromUtf8(outcome.err).contains(message), outcome.err.constData());
        if (sent != "-")
            QCOMPARE(m_box.received(), sent);
        // Nothing of a later command went out after the failure.
        QVERIFY(!m_box.received().contains("  id\n") || fault == "noprompt");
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
        QVERIFY2(second.err.contains("in use by another program"), second.err.constData());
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
        QCOMPARE(m_box.received(), Probe + "p14 lvp erase flash\n" + stream + "p14 lvp program temp.hex\n" + stream +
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

    void ctrlCDuringUploadClosesThePort() {
        // A box of its own: the stream stops half way, so this box is left waiting for more lines.
        BoxSimulator box;
        BoxBehaviour slow;
        slow.uploadAnswerDelayMs = 20;
        QVERIFY(box.start(slow));
        const QString hex = hexFile("slow.hex", 300);
        QProcess process;
        process.start(cliProgram(), {"-p", box.portPath(), "-f", "p14", "program", hex});
        QVERIFY(box.waitForReceived(":04002800", 10000)); // the eleventh line
        QElapsedTimer sinceSignal;
        sinceSignal.start();
        ::kill(pid_t(process.processId()), SIGINT);
        QVERIFY(process.waitForFinished(5000));
        QVERIFY2(sinceSignal.elapsed() < 1000, "the upload did not stop at once");
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 130);
        QVERIFY(process.readAllStandardError().contains("interrupted; the port is closed"));
        QVERIFY(!box.received().contains("temp.hex"));
        QVERIFY(!box.received().endsWith('~')); // no end marker: a part of the file is never stored as temp.hex

        // The port is free again: neither our lock nor the serial layer's is left behind.
        PortLock lock;
        QString why;
        QVERIFY2(lock.acquire(box.portPath(), &why), qPrintable(why));
        SerialPort port;
        port.setDevice(box.portPath());
        QVERIFY(port.open());
        port.close();
    }

    void gangRunsEveryPortAtOnce() {
        BoxSimulator second;
        BoxBehaviour slow;
        slow.replyDelayMs = 300;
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
            QVERIFY(outcome.err.contains(port.toUtf8() + ": ok (2 commands)"));
        }
        // Two replies of 300 ms on each box, side by side rather than one box after the other.
        QVERIFY2(took < 1800, QByteArray::number(took).constData());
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
        QVERIFY(outcome.err.contains(m_box.portPath().toUtf8() + ": ok (1 command)"));
        QVERIFY(outcome.err.contains(dead.portPath().toUtf8() + ": failed (exit 3)"));
    }

    void noAdapterArrives() {
        QElapsedTimer timer;
        timer.start();
        const Outcome outcome = run({"--wait-for-adapter=1", "-f", "p14", "id"});
        QCOMPARE(outcome.code, 3);
        QVERIFY2(outcome.err.contains("no adapter was plugged in within 1 s"), outcome.err.constData());
        QVERIFY(timer.elapsed() >= 1000);
    }

    // The wait for a newly plugged adapter, with scripted ports and notices in place of udev.
    void adapterWaitTakesTheNewPort() {
        ScriptedPortSource ports;
        ports.setNames({"ttyS0", "ttyUSB0"});
        DeviceNotices notices;
        AdapterWait wait(notices, ports, 0);
        const std::atomic<bool> interrupted{false};
        // A disk arrives first (no new port), then the adapter.
        QTimer::singleShot(50, [&] { emit notices.arrived(); });
        QTimer::singleShot(100, [&] {
            ports.setNames({"ttyS0", "ttyUSB0", "ttyUSB1"});
            emit notices.arrived();
        });
        QCOMPARE(wait.wait(5000, interrupted), QString("ttyUSB1"));
    }

    void adapterWaitGivesUp() {
        ScriptedPortSource ports;
        ports.setNames({"ttyUSB0"});
        DeviceNotices notices;
        AdapterWait wait(notices, ports, 0);
        const std::atomic<bool> interrupted{false};
        // Replugging the adapter that was there at the start counts only after its removal.
        QTimer::singleShot(50, [&] { emit notices.arrived(); });
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(wait.wait(300, interrupted), QString());
        QVERIFY(timer.elapsed() >= 300);

        QTimer::singleShot(50, [&] {
            ports.setNames({});
            emit notices.removed();
            ports.setNames({"ttyUSB0"});
            emit notices.arrived();
        });
        QCOMPARE(wait.wait(2000, interrupted), QString("ttyUSB0"));
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
