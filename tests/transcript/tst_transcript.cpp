// The bytes on the wire, both directions, of scripted sessions through each face against the simulated box: every
// catalogue command, a listing, an upload, refusals, a box without banner and a lost port, through tallowin-cli and
// through the window. Each session is written as a transcript (no timings in it) and compared byte for byte with the
// one committed under tests/transcript/transcripts; a change that alters what goes out or comes back, or how either
// face reports it, shows as a difference. TALLOWIN_RECORD_TRANSCRIPTS=1 writes the transcripts anew instead.
#include "support/HexImage.h"
#include "support/ModalDriver.h"
#include "support/TestPaths.h"
#include "support/WindowFixture.h"
#include "support/WindowQuery.h"
#include "ui/BusyLamp.h"
#include "ui/EraseForm.h"
#include "ui/OsccalForm.h"
#include "ui/SubForm.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Bytes as one line of text: printable ASCII as it is (and UTF-8 text when asked), the rest escaped.
QByteArray escaped(const QByteArray &bytes, bool utf8 = false) {
    QByteArray text;
    for (const char c : bytes) {
        // A literal backslash is doubled, so a backslash followed by n comes out as \\n and cannot
        // be taken for a newline, which comes out as \n. uchar keeps bytes from 0x80 up from going
        // negative where char is signed, and the hex is padded to two digits: 0x07 gives \x07.
        if (c == '\\')
            text += "\\\\";
        else if (c == '\n')
            text += "\\n";
        else if (c == '\r')
            text += "\\r";
        else if (c == '\t')
            text += "\\t";
        else if ((uchar(c) >= 0x20 && uchar(c) < 0x7F) || (utf8 && uchar(c) >= 0x80))
            text += c;
        else
            text += "\\x" + QByteArray::number(uchar(c), 16).rightJustified(2, '0');
    }
    return text;
}

// The simulator's wire log, one run a line: "> " what reached the box, "< " what it said, "! hang-up".
QByteArray wireText(const BoxSimulator &box) {
    QByteArray text;
    for (const BoxSimulator::WireRun &run : box.wireLog()) {
        // A hang-up has no bytes to show. For the other runs the direction character itself is the
        // prefix; the space is wrapped in a QByteArray because a character plus a bare literal
        // would be pointer arithmetic, not joined text.
        if (run.direction == '!')
            text += "! hang-up\n";
        else
            text += run.direction + QByteArray(" ") + escaped(run.bytes) + '\n';
    }
    return text;
}

// Text of a face's output, with the names that change from run to run put as words.
QByteArray steady(QByteArray text, const QString &port, const QString &dir) {
    text.replace(port.toUtf8(), "PORT");
    text.replace(dir.toUtf8(), "DIR");
    return text;
}

} // namespace

// Each of the two tests appends its sessions to one byte array and compares it once at the end, so
// the order of the sessions is part of the committed file: moving or adding one means recording
// anew.
class TestTranscript : public QObject {
    Q_OBJECT

private:
    // Its path differs from run to run, which is why steady() turns it into DIR. The directory
    // goes away with the test object, so hex files written here last for all the sessions.
    QTemporaryDir m_dir;

    QString writeFile(const QString &name, const QByteArray &bytes) {
        QFile file(m_dir.filePath(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
        // The QFile closes as it goes out of scope, so the bytes are written out before the caller
        // passes the path to another process or to the window.
        return file.fileName();
    }

    // Compares a session's transcript with the committed one (or records it).
    void compareWithCommitted(const QString &name, const QByteArray &actual) {
        const QString path = sourceDir() + QStringLiteral("/tests/transcript/transcripts/") + name;
        // An unset or non-numeric variable reads as 0 and leads to the comparison. Recording
        // overwrites the file in the source tree and returns without comparing anything.
        if (qEnvironmentVariableIntValue("TALLOWIN_RECORD_TRANSCRIPTS")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(actual);
            return;
        }
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        const QByteArray expected = file.readAll();
        if (actual == expected)
            return;
        // The whole transcript is kept in the build directory under the same name, opened before
        // the loop because QFAIL returns at the first differing line and reports that line alone.
        QFile out(binaryDir() + QStringLiteral("/") + name);
        if (out.open(QIODevice::WriteOnly))
            out.write(actual);
        const QList<QByteArray> have = actual.split('\n');
        const QList<QByteArray> want = expected.split('\n');
        for (qsizetype i = 0; i < qMax(have.size(), want.size()); ++i) {
            if (have.value(i) != want.value(i))
                QFAIL(qPrintable(
                    QStringLiteral("%1 line %2:\n  got:  %3\n  want: %4\n(the whole transcript: %5)")
                        .arg(name)
                        .arg(i + 1)
                        .arg(QString::fromUtf8(have.value(i)), QString::fromUtf8(want.value(i)), out.fileName())));
        }
    }

    // One run of tallowin-cli against a fresh box: the command line, the exit code, what it printed, the wire.
    QByteArray cliSession(const BoxBehaviour &behaviour, const QStringList &args) {
        BoxSimulator box;
        // QVERIFY contains a bare return and cannot be used in a function with a result, so a box
        // that does not start is put into the transcript as text and shows there as a difference.
        if (!box.start(behaviour))
            return "no pseudo-terminal\n";
        QProcess process;
        // The arguments go to the program as a list, without a shell, so an entry with a space in
        // it, such as "p24 help", arrives as one argument.
        process.start(binaryDir() + QStringLiteral("/cli/tallowin-cli"),
                      QStringList{QStringLiteral("--port"), box.portPath()} + args);
        // After a kill the second wait lets the process end before its exit code and output are
        // read.
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished();
        }
        // The tool may exit before the box has read the last bytes sent to it; without this wait
        // they could be absent from the wire log.
        box.waitUntilQuiet(1000);
        // Joining with spaces loses the bounds between arguments: the session with "p24 help"
        // reads "send p24 help list" here.
        QByteArray text = "$ tallowin-cli --port PORT " +
                          steady(args.join(' ').toUtf8(), box.portPath(), m_dir.path()) + "\nexit " +
                          QByteArray::number(process.exitCode()) + '\n';
        // The two streams are written one after the other, so the transcript does not tell how
        // their lines were interleaved. Empty lines, including the piece after the last newline,
        // are dropped. steady() runs before escaped(), while the paths still have the form in
        // which they were printed.
        for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
            if (!line.isEmpty())
                text += "stdout " + escaped(steady(line, box.portPath(), m_dir.path())) + '\n';
        }
        for (const QByteArray &line : process.readAllStandardError().split('\n')) {
            if (!line.isEmpty())
                text += "stderr " + escaped(steady(line, box.portPath(), m_dir.path())) + '\n';
        }
        return text + wireText(box) + '\n';
    }

    // One step in the window: the action (its dialogs accepted as they come), then the messages it showed, the status
    // text and the wire since the last step.
    void windowStep(WindowFixture &f, QByteArray &transcript, const QByteArray &name,
                    const std::function<void()> &action) {
        // Whatever the box logged between two steps, for example while a family or mode was being
        // set, is dropped here, so a step shows its own traffic alone.
        f.box.clearWireLog();
        QStringList messages;
        {
            // The closer lives for this block only, long enough for dialogs that come during the
            // waits as well as during the action. A dialog without a Label1 is noted by its class
            // name, so that it still leaves a line.
            ModalCloser closer([&](QWidget *modal) {
                if (auto *label = modal->findChild<QLabel *>(QStringLiteral("Label1")))
                    messages << label->text();
                else
                    messages << QString::fromLatin1(modal->metaObject()->className());
            });
            action();
            // The action may return before the box has answered, so the end of the work is read
            // from the lamp. A failed check leaves windowStep at once, before the step is added to
            // the transcript.
            QVERIFY(QTest::qWaitFor([&] { return !findControl<BusyLamp>(*f.window, "Shape1")->isLit(); }, 30000));
            f.box.waitUntilQuiet(1000);
            // After a hang-up, as in the "lost port" step, there is no connection left to become
            // idle, so that wait is skipped.
            if (!f.box.hungUp())
                QVERIFY(f.waitIdle(30000));
            QTest::qWait(50); // a message shown after the lamp went out
        }
        transcript += "## " + name + '\n';
        for (const QString &message : std::as_const(messages))
            transcript += "message " + escaped(steady(message.toUtf8(), f.box.portPath(), m_dir.path()), true) + '\n';
        // Read after the waits, so this is the text the step ended with. UTF-8 stays readable here
        // and in the messages: é is kept as it is, while on the wire it would show as \xc3\xa9.
        transcript +=
            "status " + escaped(steady(statusMessage(*f.window).toUtf8(), f.box.portPath(), m_dir.path()), true) + '\n';
        transcript += wireText(f.box) + '\n';
    }

private slots:
    // If this fails, QtTest runs none of the test functions.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void commandLine() {
        const QString hex = writeFile(QStringLiteral("three.hex"), hexFileText(fourByteRecords(3)));
        // Each behaviour below changes a single setting from the default, so what sets its session
        // apart from a plain one has one cause.
        BoxBehaviour plain;
        BoxBehaviour refuseLine;
        refuseLine.uploadFailAfterLines = 1;
        BoxBehaviour refuseAnnouncement;
        refuseAnnouncement.uploadRefuseAnnouncement = true;
        BoxBehaviour refuseAtEnd;
        refuseAtEnd.uploadRefuseAtEnd = true;
        BoxBehaviour silentUpload;
        silentUpload.uploadSilentAfterAnnouncement = true;
        BoxBehaviour noBanner;
        noBanner.sendBanner = false;
        BoxBehaviour hangsUp;
        hangsUp.hangUpAfterBytes = 20;
        BoxBehaviour errorReply;
        errorReply.fileReply = "error: verify failed at 0x0004\r\n";

        QByteArray transcript;
        const auto session = [&](const BoxBehaviour &behaviour, const QStringList &args) {
            transcript += cliSession(behaviour, args);
        };
        // One process takes the whole chain. erase comes bare, then followed by eeprom, then by
        // 12; osccal comes bare, then followed by write 3FF.
        session(plain,
                {"--family", "p14", "--mode", "hvp",   "id",     "blank", "dump", "flash",  "config", "data",  "loader",
                 "help",     "vpp", "erase",  "erase", "eeprom", "erase", "12",   "osccal", "osccal", "write", "3FF"});
        session(plain, {"--family", "p24", "--mode", "lvp", "exec", "select"});
        session(plain, {"--family", "p32", "boot", "id"});
        session(plain, {"--family", "p12", "--device", "PIC12F508", "select", "id", "osccal", "vpp"});
        session(plain, {"--family", "p24", "send", "p24 help", "list"});
        session(plain, {"--family", "p14", "program", hex, "verify", "--on-box", "blink.hex", "view", hex});
        session(errorReply, {"--family", "p16", "--mode", "lvp", "verify", "--on-box", "led.hex"});
        session(refuseLine, {"--family", "p14", "program", hex});
        session(refuseAnnouncement, {"--family", "p14", "program", hex});
        session(refuseAtEnd, {"--family", "p14", "program", hex});
        // The box says nothing after the announcement, so the run is given its own --timeout; it
        // should end by itself, well before cliSession's 30-second limit kills it.
        session(silentUpload, {"--family", "p14", "--timeout", "5", "program", hex});
        session(noBanner, {"--family", "p14", "id"});
        session(hangsUp, {"--family", "p14", "id", "blank", "dump"});
        compareWithCommitted(QStringLiteral("cli.txt"), transcript);
    }

    void window() {
        // One window and one box serve all the steps, unlike the command line's fresh box for each
        // session. Family, mode, chosen file and stored file carry over, so the steps depend on
        // their order.
        WindowFixture f;
        QVERIFY(f.start());
        QByteArray transcript;
        // Returns the click as an action instead of doing it, so that it happens inside
        // windowStep, with the log cleared and the closer in place.
        const auto click = [&](const char *name) {
            return [&f, name] { findControl<QAbstractButton>(*f.window, name)->click(); };
        };
        // Acts at once, unlike click. Where the switch itself is to be recorded, the call is
        // wrapped in a lambda and passed to windowStep.
        const auto mode = [&](const char *name) { findControl<QRadioButton>(*f.window, name)->setChecked(true); };
        // Connecting is itself a step, so what passes on the wire while the port is opened gets
        // into the transcript.
        windowStep(f, transcript, "open", [&] { QVERIFY(f.connect()); });

        f.selectFamily(Family::p14);
        mode("RadioButtonHVP");
        for (const char *button : {"BtnID", "BtnBlank", "BtnDump", "BtnFlash", "BtnConfig", "BtnData", "BtnLoader",
                                   "BtnHelp", "SpeedButton2", "BtnErase", "BtnOsccal"})
            windowStep(f, transcript, QByteArray("p14 hvp ") + button, click(button));
        f.selectFamily(Family::p24);
        mode("RadioButtonLVP");
        for (const char *button : {"BtnExec", "BtnSelect"})
            windowStep(f, transcript, QByteArray("p24 lvp ") + button, click(button));
        f.selectFamily(Family::p32);
        windowStep(f, transcript, "p32 BtnBoot", click("BtnBoot"));
        f.selectFamily(Family::p12);
        // The closer types nothing into the dialogs it accepts, so the part has to be in the form
        // before the buttons are clicked.
        findDialog<SubForm>(*f.window)->findChild<QComboBox *>(QStringLiteral("ComboBox1"))->setEditText("PIC12F508");
        for (const char *button : {"BtnID", "BtnOsccal", "SpeedButton2"})
            windowStep(f, transcript, QByteArray("p12 ") + button, click(button));
        windowStep(f, transcript, "free line", [&] {
            findControl<QLineEdit>(*f.window, "EditSend")->setText("p16 help");
            findControl<QPushButton>(*f.window, "BtnSend")->click();
        });
        // Nothing is typed or cleared here: the click sends what the step before left in EditSend,
        // so the two steps belong together.
        windowStep(f, transcript, "empty free line", click("BtnSend"));

        f.selectFamily(Family::p14);
        mode("RadioButtonNone");
        windowStep(f, transcript, "local file source, nothing chosen", [&] { mode("RadioButton1"); });
        // The step before checked RadioButton1, which makes this a real change; setChecked(true)
        // on a button already checked emits no signal.
        windowStep(f, transcript, "listing", [&] { mode("RadioButton2"); });
        windowStep(f, transcript, "verify on the box", [&] {
            findControl<QComboBox>(*f.window, "ComboBoxFile")->setEditText("led.hex");
            findControl<QPushButton>(*f.window, "BtnVerify")->click();
        });

        const QString hex = writeFile(QStringLiteral("window.hex"), hexFileText(fourByteRecords(3)));
        f.chooseLocalFile(hex);
        windowStep(f, transcript, "upload", click("BtnProgram"));
        // Comes straight after the successful upload, before the refusals below change how the box
        // behaves.
        windowStep(f, transcript, "view the stored file", click("BtnView"));
        BoxBehaviour refuseLine;
        refuseLine.uploadFailAfterLines = 1;
        // Replaces the whole behaviour, so no refusal carries over from one case to the next.
        f.box.setBehaviour(refuseLine);
        f.chooseLocalFile(hex);
        windowStep(f, transcript, "refused line", click("BtnProgram"));
        BoxBehaviour refuseAtEnd;
        refuseAtEnd.uploadRefuseAtEnd = true;
        f.box.setBehaviour(refuseAtEnd);
        windowStep(f, transcript, "refused after the end marker", click("BtnProgram"));
        BoxBehaviour refuseAnnouncement;
        refuseAnnouncement.uploadRefuseAnnouncement = true;
        f.box.setBehaviour(refuseAnnouncement);
        windowStep(f, transcript, "refused announcement", click("BtnProgram"));

        BoxBehaviour hangsUp;
        hangsUp.hangUpAfterBytes = 5;
        f.box.setBehaviour(hangsUp);
        // Has to stay the last step, since the ones above need a live connection.
        windowStep(f, transcript, "lost port", click("BtnID"));
        compareWithCommitted(QStringLiteral("window.txt"), transcript);
    }
};

// Makes a QApplication when Qt Widgets is linked, which window() needs for its controls and
// dialogs.
QTEST_MAIN(TestTranscript)
#include "tst_transcript.moc"
