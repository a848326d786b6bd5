// The built tallowin-cli's input checks against a simulated box on a pseudo-terminal: local files that are not good
// hex files, values that are not one word, repeated ports and bad option values are refused before anything goes
// out; the option forms people type and upper-case family and mode words send the intended line; the line setting
// options give the settings the port opens with.
#include "cli/CliPlan.h"
#include "commands/HexFile.h"
#include "support/CliRun.h"
#include "support/TestPaths.h"
#include "support/UploadBytes.h"
#include "tools/boxsim/BoxSimulator.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Lets QTest carry a LineSettings value through a data column: addColumn and QFETCH store it in a
// QVariant. The macro has to stand at global scope, ahead of the first use as a column type.
Q_DECLARE_METATYPE(LineSettings)

namespace {

// The accepted rows expect these bytes ahead of their own. A refused row expects not even these.
const QByteArray Probe = "*\n";
// A valid record: count 04, address 0000, type 00, data 01 to 04. The bytes before the checksum
// add up to 0E, and 100 - 0E gives F2 in hex. The faulty files below are made by changing one
// thing in this record or its place.
const QByteArray Data = ":0400000001020304F2";
// The end record has no data and type 01, so its checksum is 100 - 01 = FF.
const QByteArray End = ":00000001FF";

// Parity, stop bits and flow come out as the numbers of their enum values, not as words. The text
// is allocated by QTest::toString, and whoever receives it frees it with delete[].
char *toString(const LineSettings &settings) {
    return QTest::toString(QStringLiteral("%1 baud, %2 data, %3 stop, parity %4, flow %5")
                               .arg(settings.baudRate)
                               .arg(settings.dataBits)
                               .arg(settings.stopBits)
                               .arg(settings.parity)
                               .arg(settings.flowControl));
}

using Outcome = CliOutcome;

} // namespace

// One simulated box and one folder serve all tests. initTestCase() fills the folder once, and
// init() empties the box's record before each row, so what received() returns belongs to the
// current row alone. Most tests start the built program and then compare that record byte for
// byte; lineSettingOptions() calls the parser directly instead. Rows may rely on files made in
// initTestCase(), but not on another row having run.
class TestCliInput : public QObject {
    Q_OBJECT

private:
    // Its record of received bytes grows until clearReceived(), which init() calls before each
    // test row.
    BoxSimulator m_box;
    // The folder and all in it are removed when the test object is destroyed.
    QTemporaryDir m_dir;

    // Refusals come at once: a run that waits (on a FIFO, on /dev/zero) fails the test after a short time.
    Outcome run(const QStringList &args, int msecs = 5000) { return runCli(args, msecs); }

    // Only joins the names; the file need not exist, which the tests use for links still to be
    // made.
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Writes the bytes as given, without the Text flag, so that the CR and LF of the line-end
    // cases survive. An existing file is replaced. A failed QVERIFY leaves only this helper: the
    // test is marked as failed, but the caller carries on with its next line.
    void writeFile(const QString &name, const QByteArray &bytes) {
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Arguments with placeholders filled in: %PORT% the box's port, @NAME a file in the test folder (@port0 is a
    // link to the box's port).
    QStringList expand(const QStringList &args) const {
        // Both placeholders are replaced wherever they stand in an argument, so glued forms work
        // too: "--port=@port0" becomes "--port=", the folder, then "/port0". An argument can
        // therefore not hold a literal @.
        QStringList out;
        // Taken by value because replace() edits the string in place, while the caller's list is
        // const.
        for (QString arg : args) {
            arg.replace(QLatin1String("%PORT%"), m_box.portPath());
            arg.replace(QLatin1String("@"), m_dir.path() + QLatin1Char('/'));
            out << arg;
        }
        return out;
    }

private slots:
    // Runs once before all tests. If a check made directly in it fails, QTest skips the test
    // functions, so they can count on the box and the files being there.
    void initTestCase() {
        QVERIFY2(QFile::exists(binaryDir() + QStringLiteral("/cli/tallowin-cli")), "tallowin-cli is not built");
        QVERIFY(m_dir.isValid());
        QVERIFY(m_box.start());
        QVERIFY(m_box.portPath().startsWith(QLatin1String("/dev/")));

        writeFile("good.hex", Data + "\r\n" + End + "\r\n");
        QVERIFY(QFile::link(path("good.hex"), path("link.hex")));
        // A second name for the box's port, used to show that two different spellings of one
        // device count as the same port.
        QVERIFY(QFile::link(m_box.portPath(), path("port0")));
        // Nothing ever writes to this FIFO, so a plain blocking open for reading would hang; the
        // time limit in run() turns such a hang into a failure.
        QCOMPARE(::mkfifo(QFile::encodeName(path("pipe.hex")).constData(), 0600), 0);
        QVERIFY(QDir(m_dir.path()).mkdir("folder.hex"));
        // Sparse: one byte past the cap without writing it.
        QFile big(path("big.hex"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.resize(HexFileMaxBytes + 1));
        big.close();

        // One file for each kind of fault of the hex check.
        writeFile("nocolon.hex", Data.mid(1) + "\n" + End + "\n");
        // Only the second record loses its last digit. The good record before it makes the
        // expected line number 2 and so tests the counting.
        writeFile("odd.hex", Data + "\n" + Data.chopped(1) + "\n" + End + "\n");
        // With the colon as column 1, the G stands in column 16, the number the message must give.
        writeFile("nonhex.hex", ":04000000010203G4F2\n" + End + "\n");
        // The count says 5 while 4 data bytes follow. The checksum is adjusted to match (05 + 0A =
        // 0F, so F1), which leaves the count as the one fault.
        writeFile("count.hex", ":0500000001020304F1\n" + End + "\n");
        writeFile("checksum.hex", Data + "\r\n" + ":0400000001020304F3\r\n" + End + "\r\n");
        // Type 06 with a checksum that fits it (100 - 06 = FA), so that the type and not the sum
        // is refused.
        writeFile("type.hex", ":00000006FA\n" + End + "\n");
        writeFile("noend.hex", Data + "\n");
        writeFile("twoends.hex", Data + "\n" + End + "\n" + End + "\n");
        writeFile("after.hex", End + "\n\n" + Data + "\n");
        writeFile("cr.hex", Data + "\r" + End + "\r\n");
        writeFile("empty.hex", "");
        // The %2 in the name would be taken for a placeholder if the name became part of a string
        // on which QString::arg() is called again. The row with this file expects the name to come
        // out unchanged.
        QVERIFY(QFile::copy(path("checksum.hex"), path("pct%2.hex")));
    }

    // QTest calls this before every row, not just before every test function. Without it, bytes
    // sent by an accepted row would make the next refused row fail.
    void init() {
        m_box.setBehaviour(BoxBehaviour());
        m_box.clearReceived();
    }

    // Each row: the arguments, the exit code and a fragment of the message. Nothing at all may reach the box, not
    // even the probe.
    void refused_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        // Arguments are separated by "|" so that they can hold blanks; none can hold a "|" itself.
        // The exit code is 2 in every row of this table.
        auto row = [](const char *name, const QString &args, const QString &message) {
            QTest::newRow(name) << args.split(QLatin1Char('|')) << 2 << message;
        };
        // Ends with the separator, so the text added to it starts a new argument.
        const QString p14 = QStringLiteral("-p|%PORT%|-f|p14|");

        // Local files: never opened unless regular, never read past the cap.
        row("device file", p14 + "program|/dev/zero", "/dev/zero: is not a regular file");
        row("FIFO", p14 + "program|@pipe.hex", "pipe.hex: is not a regular file");
        row("folder", p14 + "verify|@folder.hex", "folder.hex: is a folder");
        row("above the cap", p14 + "program|@big.hex", "big.hex: is larger than 33554432 bytes");
        // The id before it is fine on its own, yet must not be sent: all commands are checked
        // before the first goes out.
        row("missing file", p14 + "id|program|@nowhere.hex", "nowhere.hex: no such file");
        // A regular file by its type whose reading fails (EIO at offset 0), whoever runs the test.
        row("unreadable file", p14 + "program|/proc/self/mem", "/proc/self/mem: ");
        // --no-check skips the record check, but an empty file is still refused. The message then
        // has no line number, unlike the checked case below with "empty.hex:1:".
        row("empty file, unchecked", p14 + "--no-check|program|@empty.hex", "empty.hex: the file is empty");

        // The hex check: FILE:LINE: what is wrong.
        row("no colon", p14 + "program|@nocolon.hex", "nocolon.hex:1: the record does not start with ':'");
        row("odd digits", p14 + "program|@odd.hex", "odd.hex:2: an odd number of hex digits");
        row("non-hex digit", p14 + "program|@nonhex.hex", "nonhex.hex:1: 'G' in column 16 is not a hex digit");
        row("count mismatch", p14 + "program|@count.hex", "count.hex:1: the byte count says 5 data bytes");
        row("bad checksum", p14 + "program|@checksum.hex", "checksum.hex:2: bad checksum F3, should be F2");
        row("record type", p14 + "program|@type.hex", "type.hex:1: record type 06");
        row("no end record", p14 + "program|@noend.hex", "noend.hex:2: no end-of-file record");
        row("two end records", p14 + "program|@twoends.hex", "twoends.hex:3: a second end-of-file record");
        row("data after the end", p14 + "program|@after.hex", "after.hex:3: data after the end-of-file record");
        row("CR alone", p14 + "program|@cr.hex", "cr.hex:1: a CR without LF");
        row("empty file", p14 + "program|@empty.hex", "empty.hex:1: the file is empty");
        row("file name with a percent sign", p14 + "program|@pct%2.hex", "pct%2.hex:2: bad checksum");
        // The first upload is valid, so this row fails if files are checked one at a time just
        // before they are sent.
        row("bad file after a good one", p14 + "program|@good.hex|verify|@checksum.hex", "checksum.hex:2:");

        // Values the box reads as one word.
        row("device with a blank", "-p|%PORT%|-f|p12|--device|PIC12F508 erase|id", "device name holds a blank");
        row("device with a tab", "-p|%PORT%|-f|p12|--device|PIC12F508\tX|id", "device name holds a control character");
        row("device with DEL", "-p|%PORT%|-f|p12|--device|PIC12F508\x7f|id", "holds a control character (U+007F)");
        row("device with an escape", "-p|%PORT%|-f|p12|--device=\x1b[2J|id", "holds a control character (U+001B)");
        // U+3000 is a blank outside ASCII; it must be refused like the ordinary one.
        row("device with a wide blank", QStringLiteral("-p|%PORT%|-f|p12|--device|PIC12F508\u3000|id"),
            "device name holds a blank");
        row("osccal value with a blank", p14 + "osccal|write|3F F", "value of osccal holds a blank");
        row("box file with a blank", p14 + "view|--on-box|a b.hex", "value of view holds a blank");
        // The hex escape ends at the full stop, so the name is "a", the byte 01 and ".hex".
        row("box file with a control character", p14 + "program|--on-box|a\x01.hex", "holds a control character");

        // The same port twice, in any of its forms.
        row("same port twice", "-p|%PORT%|-p|%PORT%|-f|p14|id", "given twice");
        row("glued and separate", "-p|%PORT%|-p%PORT%|-f|p14|id", "given twice");
        // After expand() the two texts differ, so comparing them as strings would miss the repeat;
        // the link has to be followed.
        row("path and a link to it", "--port|%PORT%|--port=@port0|-f|p14|id", "given twice");

        // Option forms and the new options' values.
        row("options end at --", p14 + "--|--raw|id", "unknown command \"--raw\"");
        // The 5 belongs to the wait and is not a command. What is refused is waiting for an
        // adapter while also naming a port.
        row("adapter wait takes the next number", "--wait-for-adapter|5|-p|%PORT%|-f|p14|id", "exclude each other");
        row("adapter wait of zero", "--wait-for-adapter|0|-f|p14|id", "--wait-for-adapter: \"0\" is not a number");
        row("adapter wait too long", "--wait-for-adapter=86401|-f|p14|id", "--wait-for-adapter");
        row("probe time-out zero", p14 + "--probe-timeout|0|id", "--probe-timeout: \"0\" is not a number");
        // One above the upper end that the message names; the zero row above is one below the
        // lower end.
        row("probe time-out too long", p14 + "--probe-timeout=60001|id", "1 to 60000");
        row("probe time-out not a number", p14 + "--probe-timeout|fast|id", "--probe-timeout");
        row("probe time-out missing", p14 + "id|--probe-timeout", "--probe-timeout needs a value");
        // The -1 is taken as the value and refused as a number, although it starts with "-".
        // Compare the last two rows, where a known option in the value's place is reported as a
        // missing value.
        row("retries negative", p14 + "--retries|-1|id", "--retries: \"-1\" is not a number");
        row("retries too many", p14 + "--retries|101|id", "0 to 100");
        row("fail-on bad regex", p14 + "--fail-on|(|id", "--fail-on: \"(\" is not a valid regular expression");
        row("fail-on empty", p14 + "--fail-on=|id", "--fail-on");
        row("fail-on and no-fail-on", p14 + "--no-fail-on|--fail-on|error|id", "exclude each other");
        // The glued form gives an empty value, and the id that follows must not be taken as the
        // file name.
        row("log without a name", p14 + "--log=|id", "--log needs a file name");
        row("flag with a value", p14 + "--json=yes|id", "--json takes no value");
        // The q is known and the z is not; the message names the whole group as typed.
        row("glued short flags with an unknown one", p14 + "-qz|id", "unknown option -qz");
        row("port value that is an option", "--port|-f|p14|id", "--port needs a value, not the option -f");
        row("family value that is an option", "-p|%PORT%|-f|--mode|lvp|id", "-f needs a value, not the option --mode");
    }
    // The exit code is checked first, with standard error as the failure text, so a wrong outcome
    // shows what the program said.
    void refused() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, message);
        const Outcome outcome = run(expand(args));
        QVERIFY2(outcome.code == code, outcome.err.constData());
        QVERIFY2(QString::fromUtf8(outcome.err).contains(message), outcome.err.constData());
        // Bytes still on their way get time to arrive; without the pause an unwanted send could be
        // missed.
        QTest::qWait(50);
        QCOMPARE(m_box.received(), QByteArray());
    }

    // Each row: the arguments and every byte the box receives, the probe first.
    void accepted_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("sent");
        // Puts the probe in front, so the rows below list only what follows it.
        auto row = [](const char *name, const QString &args, const QByteArray &sent) {
            QTest::newRow(name) << args.split(QLatin1Char('|')) << Probe + sent;
        };
        // The upload that comes before a program or verify line. The line itself names temp.hex,
        // whatever the local file is called.
        const QByteArray goodStream = streamed(1, {Data, End});

        // Only the family and mode words change case. The rows are compared byte for byte, so the
        // two blanks before id count as well.
        row("upper-case family and mode", "-p|%PORT%|-f|P14|--mode|LVP|id", "p14 lvp  id\n");
        row("mixed-case family", "-p|%PORT%|--family=N16|--mode=Hvp|dump", "n16 hvp  dump\n");
        row("port glued to -p", "-p%PORT%|-f|p14|blank", "p14  blank\n");
        row("family glued to -f", "-p|%PORT%|-fp16|id", "p16  id\n");
        row("-p=PORT", "-p=%PORT%|-f=p32|id", "p32  id\n");
        row("options end at --", "-p|%PORT%|-f|p14|--|erase|12", "p14 erase 12\n");
        // These options steer the program itself and must leave no trace in the line sent.
        row("new options with good values",
            "-p|%PORT%|-f|p14|--probe-timeout|500|--retries=2|--no-fail-on|-q|--timeout|10|id", "p14  id\n");
        row("p12 device as one word", "-p|%PORT%|-f|p12|--device|PIC12F508|osccal|write|0C1A",
            "p12 select PIC12F508 osccal 0C1A\n");
        // The text after send goes out as typed, with its double and trailing blanks and just a
        // line feed added.
        row("free line keeps its blanks", "-p|%PORT%|-f|p14|send|p14  id  ", "p14  id  \n");
        row("link to a good file", "-p|%PORT%|-f|p14|program|@link.hex", goodStream + "p14 program temp.hex\n");
        row("local path with a blank", "-p|%PORT%|-f|p14|verify|@with blank.hex", goodStream + "p14 verify temp.hex\n");
        // The wrong checksum F3 must reach the box uncorrected, between the two good records.
        row("unchecked bad file goes out as it stands", "-p|%PORT%|-f|p14|--no-check|program|@checksum.hex",
            streamed(1, {Data, ":0400000001020304F3", End}) + "p14 program temp.hex\n");
        // Shows that the words are accepted in any case; the values they stand for are checked in
        // lineSettingOptions().
        row("line settings in any case", "-p|%PORT%|-f|p14|--baud|115200|--stop=2|--parity|EVEN|--flow|HardWare|id",
            "p14  id\n");
    }
    void accepted() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, sent);
        // QFile::copy() does not overwrite, so the copy is made by the first row that gets here
        // and kept for the others.
        if (!QFile::exists(path("with blank.hex")))
            QVERIFY(QFile::copy(path("good.hex"), path("with blank.hex")));
        // The longer limit leaves room for the rows that stream a file.
        const Outcome outcome = run(expand(args), 20000);
        QVERIFY2(outcome.code == 0, outcome.err.constData());
        QCOMPARE(m_box.received(), sent);
    }

    // Option forms: each row gives the arguments (run in the test folder), the exit code, texts standard error must
    // and must not hold, and the line the box receives after the probe ("" for none, not even the probe).
    void optionForms_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("left");
        QTest::addColumn<QByteArray>("sent");
        // Unlike in accepted_data(), the probe is not added here: optionForms() adds it, and
        // leaves it out where sent is empty.
        auto row = [](const char *name, const QString &args, int code, const QString &shown, const QString &left,
                      const QByteArray &sent) {
            QTest::newRow(name) << args.split(QLatin1Char('|')) << code << shown << left << sent;
        };
        const QByteArray id = "p14  id\n";
        row("-qv: the last one wins", "-p|%PORT%|-f|p14|-qv|id", 0, "sent: p14  id", "", id);
        row("-vq: the last one wins", "-p|%PORT%|-f|p14|-vq|id", 0, "", "sent:", id);
        row("-v then --quiet", "-p|%PORT%|-f|p14|-v|--quiet|id", 0, "", "sent:", id);
        row("--device where no part is selected", "-p|%PORT%|-f|p14|--device|PIC12F508|id", 0,
            "--device PIC12F508 is ignored: p14 selects no part", "", id);
        // Same arguments as the row above plus -qq: the notice must be gone while the line is
        // still sent.
        row("-qq as -q", "-p|%PORT%|-f|p14|-qq|--device|PIC12F508|id", 0, "", "ignored", id);
        row("a name with a slash is a path", "-p|./box0|-f|p14|id", 0, "", "", id);
        row("a relative path below the folder", "-p|sub/box0|-f|p14|id", 0, "", "", id);
        // Exit code 3 is for a port that cannot be used, against 2 for refused arguments. The
        // message must not mention /dev/, since a name with a slash is not looked up there.
        row("a path that does not exist", "-p|./nothing|-f|p14|id", 3, "nothing: no such port", "/dev/", "");
        row("a name under /dev with a slash", "-p|pts/ptmx|-f|p14|id", 3,
            "a name with a \"/\" is a path: the device is /dev/pts/ptmx", "", "");
        row("a symbolic link loop", "-p|@loop|-f|p14|id", 3, "loop: the symbolic link loops back on itself", "", "");
    }
    void optionForms() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, shown);
        QFETCH(QString, left);
        QFETCH(QByteArray, sent);
        QDir folder(m_dir.path());
        // The links are made by the first row and stay, because making a link fails when its name
        // is taken. isSymLink() looks at the link itself, not its target.
        if (!QFileInfo(path("box0")).isSymLink()) {
            QVERIFY(QFile::link(m_box.portPath(), path("box0")));
            QVERIFY(folder.mkpath("sub"));
            QVERIFY(QFile::link(m_box.portPath(), path("sub/box0")));
            // A link whose target is its own path, so that following it never arrives anywhere.
            QVERIFY(QFile::link(path("loop"), path("loop")));
        }
        QProcess process;
        // Relative names such as ./box0 only mean something from this folder, so the process is
        // started here rather than through run().
        process.setWorkingDirectory(m_dir.path());
        process.start(binaryDir() + QStringLiteral("/cli/tallowin-cli"), expand(args));
        QVERIFY(process.waitForFinished(5000));
        const QString err = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(process.exitCode() == code, qPrintable(err));
        if (!shown.isEmpty())
            QVERIFY2(err.contains(shown), qPrintable(err));
        // Every text contains the empty string, so without this test each row with an empty left
        // would fail.
        if (!left.isEmpty())
            QVERIFY2(!err.contains(left), qPrintable(err));
        QTest::qWait(50);
        QCOMPARE(m_box.received(), sent.isEmpty() ? QByteArray() : Probe + sent);
    }

    // A port name that is not valid UTF-8 cannot be the name the user typed: it gets a message of its own.
    void portNameNotUtf8() {
        // A QString argument cannot carry a raw FF byte, so the shell makes it with printf: octal
        // 377 is FF, which never occurs in UTF-8. The program's path arrives as $0, and exec puts
        // the program in the shell's place, so exit code and standard error are its own.
        QProcess process;
        process.start("sh", {"-c", "exec \"$0\" -p \"$(printf '/dev/tty\\377')\" -f p14 id",
                             binaryDir() + QStringLiteral("/cli/tallowin-cli")});
        QVERIFY(process.waitForFinished(5000));
        const QByteArray err = process.readAllStandardError();
        QVERIFY2(process.exitCode() == 2, err.constData());
        QVERIFY2(err.contains("the port name is not valid UTF-8"), err.constData());
    }

    // A hex file whose name is not valid UTF-8 (café.hex written on a Latin-1 system) is the file it names: taken
    // and streamed, not "no such file".
    void hexFileNameNotUtf8() {
        // The byte E9 is é in Latin-1. In UTF-8 it would have to be followed by two continuation
        // bytes, so E9 before a full stop is invalid.
        const QByteArray name = QFile::encodeName(m_dir.path()) + "/caf\xE9.hex";
        const QByteArray content = Data + "\r\n" + End + "\r\n";
        // Plain POSIX calls, because QFile takes its name as a QString and could not be relied on
        // to keep the byte.
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        const ssize_t written = ::write(fd, content.constData(), size_t(content.size()));
        ::close(fd);
        // Compared after the close, since a failing QCOMPARE returns at once and would leave the
        // descriptor open.
        QCOMPARE(written, ssize_t(content.size()));
        QProcess process;
        // Octal 351 is the byte E9, so the shell builds the very name created above. $1 is the
        // port and $2 the folder.
        process.start("sh", {"-c", "exec \"$0\" -p \"$1\" -f p14 program \"$2/$(printf 'caf\\351.hex')\"",
                             binaryDir() + QStringLiteral("/cli/tallowin-cli"), m_box.portPath(), m_dir.path()});
        QVERIFY(process.waitForFinished(20000));
        const QByteArray err = process.readAllStandardError();
        QVERIFY2(process.exitCode() == 0, err.constData());
        QCOMPARE(m_box.received(), Probe + streamed(1, {Data, End}) + "p14 program temp.hex\n");
    }

    void lineSettingOptions_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<LineSettings>("settings");
        using P = QSerialPort;
        // Compared with a default LineSettings, so it shows that the parser leaves the defaults
        // alone; the figures in the row's name are not themselves checked.
        QTest::newRow("none given: 57600 8N1") << QStringList() << LineSettings{};
        QTest::newRow("every option") << QStringList{"--baud", "9600",     "--data", "7",      "--stop",
                                                     "1.5",    "--parity", "odd",    "--flow", "software"}
                                      << LineSettings{9600, P::Data7, P::OneAndHalfStop, P::OddParity,
                                                      P::SoftwareControl};
        QTest::newRow("table ends, glued values, any case")
            << QStringList{"--baud=921600", "--data=5", "--stop=2", "--parity=SPACE", "--flow=HARDWARE"}
            << LineSettings{921600, P::Data5, P::TwoStop, P::SpaceParity, P::HardwareControl};
        // Options not given keep their defaults: 8 data bits, one stop bit and the flow setting
        // left out of the braces.
        QTest::newRow("first rows") << QStringList{"--baud", "110", "--parity", "Mark"}
                                    << LineSettings{110, P::Data8, P::OneStop, P::MarkParity};
    }
    // Only parses, so ttyUSB0 need not exist. The error is checked first, as the settings of a
    // failed parse would prove nothing.
    void lineSettingOptions() {
        QFETCH(QStringList, options);
        QFETCH(LineSettings, settings);
        const CliParseResult parsed = parseCli(QStringList{"-p", "ttyUSB0", "-f", "p14"} + options + QStringList{"id"});
        QVERIFY2(parsed.error.isEmpty(), qPrintable(parsed.error));
        QCOMPARE(parsed.plan.settings, settings);
    }

    // -V works without a port or family, prints to standard output and leaves the box alone.
    void versionShortForm() {
        const Outcome outcome = run({"-V"});
        QCOMPARE(outcome.code, 0);
        QVERIFY2(outcome.out.startsWith("tallowin-cli "), outcome.out.constData());
        QCOMPARE(m_box.received(), QByteArray());
    }
};

// Supplies main() with a QCoreApplication, so no display is needed. The moc file included after it
// is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestCliInput)
#include "tst_cliinput.moc"
