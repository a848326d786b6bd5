// Program, verify and view on a file on the box or on a local hex file streamed to it, and the box's file listing,
// checked byte for byte at the simulated box's end of a pseudo-terminal.
#include "box/HexUpload.h"
#include "commands/HexFile.h"
#include "support/Assembler.h"
#include "support/BoxConnectionPeer.h"
#include "support/ModalDriver.h"
#include "support/UploadBytes.h"
#include "support/WindowFixture.h"
#include "support/WindowQuery.h"
#include "ui/BusyLamp.h"
#include "ui/Dialogs.h"
#include "ui/EraseForm.h"
#include "ui/FileNote.h"
#include "ui/MessageForm.h"
#include "ui/OsccalForm.h"
#include "ui/SubForm.h"
#include "ui/UploadStreamView.h"
#include "ui/WindowTexts.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <thread>

// Tests set up one shared window through its real controls, click a file button with press() and
// compare the bytes that reached the simulated box with those streamed() builds, plus the command
// line that follows. initTestCase() connects once, while init() resets only the box's behaviour
// and waits for idle, so family, mode and chosen file carry over from test to test. A local file
// counts as Chosen until the box has taken it whole and then as Stored; a broken stream leaves it
// Chosen. Qt runs the slots in declaration order, and portLostDuringStream(), which ends the
// connection, has to stay last.
class TestHexFiles : public QObject {
    Q_OBJECT

private:
    // Shared by all tests, so a test that checks a mode button such as RadioButtonLVP has to check
    // RadioButtonNone again at its end, or the next command line carries an extra word.
    WindowFixture f;
    // Holds the local files of all tests and is removed with its content when the test object
    // goes. Tests that use the same name, such as blink.hex, overwrite each other's file.
    QTemporaryDir m_dir;
    // Set by press() alone. Empty after a press means that no dialog with a Label1 came up, which
    // tests use as the sign that nothing was refused.
    QString m_lastMessage;

    // Returns the full path, as the tests type it into the file box or choose it. WriteOnly
    // truncates, so a second call with the same name replaces the content, and the QFile closes on
    // return, so the caller finds the bytes on disk.
    QString writeFile(const QString &name, const QByteArray &content) {
        QFile file(m_dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(content);
        return file.fileName();
    }

    // Runs a file button's handler, recording the message dialog's text if one shows.
    QByteArray press(const char *button, int minBytes = 1) {
        // Both records are emptied before the click, so that what a test reads afterwards comes
        // from this press and not from an earlier command or a file listing.
        f.box.clearReceived();
        m_lastMessage.clear();
        // Has to exist before the click: a modal dialog opened by the handler would otherwise
        // block click() with nobody to close it. The label is read here because the dialog is gone
        // by the time press() returns.
        ModalCloser closer([&](QWidget *modal) {
            if (auto *label = modal->findChild<QLabel *>("Label1"))
                m_lastMessage = label->text();
        });
        // Returns only when the handler is through, stream and message dialog included. The tests
        // rely on this when they read m_lastMessage and the upload state straight after press().
        findControl<QPushButton>(*f.window, button)->click();
        // Fewer bytes than expected is for the caller to judge.
        (void)QTest::qWaitFor([&] { return f.box.received().size() >= minBytes; }, 1000);
        // A test that expects silence passes no minBytes; the wait for one byte then runs its full
        // second before the empty array is returned, which gives a wrongly sent byte time to show
        // up.
        return f.box.received();
    }

private slots:
    void initTestCase() {
        // Checked first, since without the directory every later writeFile() would fail with a
        // less telling message.
        QVERIFY(m_dir.isValid());
        QVERIFY(f.startConnected());
    }

    void init() {
        // Undoes a slow, silent or refusing box left by the test before. This comes ahead of the
        // wait so that a command still under way is answered normally.
        f.box.setBehaviour({});
        QVERIFY(f.waitIdle());
    }

    void deviceFileIsNamedWithoutStream() {
        // The mode adds its own word between the family and the command, so the line expected
        // below reads "p14 lvp program" and not "p14 program".
        findControl<QRadioButton>(*f.window, "RadioButtonLVP")->setChecked(true);
        f.selectFamily(Family::p14);
        findControl<QRadioButton>(*f.window, "RadioButton2")->setChecked(true);
        // Switching to the box's files makes the window ask for a listing. The wait lets that
        // exchange end, so that its reply cannot change the file box after the name is typed.
        QVERIFY(f.waitIdle());
        findControl<QComboBox>(*f.window, "ComboBoxFile")->setEditText("blink.hex");
        // 26 is the length of the whole line with its line break. No stream bytes precede it,
        // because the file is already on the box.
        QCOMPARE(press("BtnProgram", 26), QByteArray("p14 lvp program blink.hex\n"));
        findControl<QRadioButton>(*f.window, "RadioButtonNone")->setChecked(true);
    }

    // Qt Test calls a slot ending in _data first to fill the table, then runs the slot of the same
    // name once per row, with init() before each run. QFETCH names and types have to match the
    // columns.
    void missingNamesAreRefused_data() {
        QTest::addColumn<bool>("self");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("device, empty") << false << "" << QString::fromUtf8(Texts::NoFileName);
        QTest::newRow("self, empty") << true << "" << QString::fromUtf8(Texts::FileMissing);
        QTest::newRow("self, no such file") << true << "/nonexistent/x.hex" << QString::fromUtf8(Texts::FileMissing);
        // The path exists but is no regular file, so a check for mere existence would let this row
        // through.
        QTest::newRow("self, a directory") << true << "/tmp" << QString::fromUtf8(Texts::FileMissing);
    }
    void missingNamesAreRefused() {
        QFETCH(bool, self);
        QFETCH(QString, name);
        QFETCH(QString, message);
        f.selectFamily(Family::p16);
        {
            ModalCloser closer; // the file-open dialog that choosing "Self" shows
            (self ? findControl<QRadioButton>(*f.window, "RadioButton1")
                  : findControl<QRadioButton>(*f.window, "RadioButton2"))
                ->setChecked(true);
            // Choosing the box's files sends a listing command. It has to be finished before
            // press(), or its bytes or reply would blur the check that nothing goes out.
            QVERIFY(f.waitIdle());
        }
        // Typed after the source is chosen, because the file dialog and the listing can both
        // change the text of the file box.
        findControl<QComboBox>(*f.window, "ComboBoxFile")->setEditText(name);
        QTest::qWait(50);
        // Nothing at all may reach the box, not even the start of a stream, so the check for the
        // name has to come before the first byte is written.
        QCOMPARE(press("BtnVerify"), QByteArray());
        QCOMPARE(m_lastMessage, message);
        // A refused press must not leave the window waiting for a reply to a command that was
        // never sent.
        QVERIFY(!BoxConnectionPeer::replyCountdownRunning(f.window->connection()));
    }

    // "Self" chosen, the file dialog cancelled, a path typed into the file box: the typed file is the chosen one.
    void typedLocalPathCountsAsChosen() {
        const QList<QByteArray> lines{":0400000001020304F2", ":00000001FF"};
        const QString path = writeFile("typed.hex", lines.join('\n') + '\n');
        f.selectFamily(Family::p16);
        // Checks the other source first, so that checking RadioButton1 below is a real change:
        // setChecked() on a button that is already checked emits no signal and would open no file
        // dialog.
        findControl<QRadioButton>(*f.window, "RadioButton2")->setChecked(true);
        QVERIFY(f.waitIdle());
        // Has to be registered before the button is checked, because the file dialog opens inside
        // setChecked() and blocks there until it is closed.
        onNextModal([](QWidget *dialog) { qobject_cast<QDialog *>(dialog)->reject(); });
        findControl<QRadioButton>(*f.window, "RadioButton1")->setChecked(true);
        // The cancelled dialog leaves the box empty, which proves that the path used below comes
        // from the typing alone.
        QCOMPARE(findControl<QComboBox>(*f.window, "ComboBoxFile")->currentText(), QString());
        findControl<QComboBox>(*f.window, "ComboBoxFile")->setEditText(path);
        // The command names temp.hex, the box's copy, whatever the local file is called.
        const QByteArray expected = streamed(Family::p16, lines) + "p16 program temp.hex\n";
        QCOMPARE(press("BtnProgram", int(expected.size())), expected);
        QCOMPARE(m_lastMessage, QString());
        QCOMPARE(BoxConnectionPeer::storedFile(f.window->connection()).state(), StoredFile::State::Stored);
        QVERIFY(f.waitIdle());
    }

    // The chosen local file at a glance: in the file box's tooltip and beside the status text.
    void chosenFileSummaryIsShown() {
        // 0x0000-0x0003 and, after a gap, 0x0010-0x0011: six data bytes.
        const QByteArray content = ":0400000001020304F2\r\n:02001000AABB89\r\n:00000001FF\r\n";
        const QString path = writeFile("glance.hex", content);
        f.chooseLocalFile(path);
        // The hash covers the file's raw bytes, CR LF included, not the records cut out of it. The
        // summary shows the first 12 of its 64 hex digits.
        const QString sha = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
        // The first record holds 4 bytes and the second 2, which makes the 6. Range ends are
        // inclusive: 2 bytes from 0x0010 end at 0x0011.
        const QString expected = "glance.hex: 6 data bytes in 0x0000-0x0003, 0x0010-0x0011; sha256 " + sha.left(12);
        QCOMPARE(findControl<QComboBox>(*f.window, "ComboBoxFile")->toolTip(), expected);
        QCOMPARE(f.window->findChild<FileNote *>("FileNote")->fullText(), expected);
    }

    void localFileIsStreamedOnceThenReused() {
        const QList<QByteArray> lines{":020000040000FA", ":0A0000008316860183128609032887", ":00000001FF"};
        const QString path = writeFile("three.hex", lines.join("\r\n") + "\r\n");
        f.selectFamily(Family::p12);
        // The device name set in this form goes into the command line as "select PIC12F508", for
        // the stream's command and for the later verify alike.
        findDialog<SubForm>(*f.window)->findChild<QComboBox *>("ComboBox1")->setEditText("PIC12F508");
        f.chooseLocalFile(path);
        // Choosing a file sends nothing; it is only noted as Chosen and streamed at the first
        // press that needs it.
        QCOMPARE(BoxConnectionPeer::storedFile(f.window->connection()).state(), StoredFile::State::Chosen);
        QCOMPARE(findControl<QComboBox>(*f.window, "ComboBoxFile")->currentText(), path);

        const QByteArray command = "p12 select PIC12F508 program temp.hex\n";
        // The stream and the command arrive one after the other, so press() is told the length of
        // both together; with a smaller number it could return before the command is in.
        const QByteArray wire = press("BtnProgram", int(streamed(Family::p12, lines).size() + command.size()));
        QCOMPARE(wire, streamed(Family::p12, lines) + command);
        // What the box kept is compared too: the right bytes on the wire would not show whether
        // the box took them as the same records.
        QCOMPARE(f.box.storedTempHex(), lines);
        QCOMPARE(BoxConnectionPeer::storedFile(f.window->connection()).state(), StoredFile::State::Stored);
        // The edit field shows the command without its line break, hence chopped(1). The stream
        // itself leaves no trace there.
        QCOMPARE(findControl<QLineEdit>(*f.window, "EditSend")->text(), QString::fromLatin1(command.chopped(1)));
        QVERIFY(findControl<QProgressBar>(*f.window, "UploadProgress")->isHidden());
        // What the box said during the stream is not shown; its answer to the command is.
        QVERIFY(!f.window->connection().console().text().contains("stored"));

        QVERIFY(f.waitIdle());
        // The file is unchanged and marked Stored, so only the command goes out. Any stream byte
        // in front of it would make the comparison fail.
        QCOMPARE(press("BtnVerify", 36), QByteArray("p12 select PIC12F508 verify temp.hex\n"));
    }

    void lineEndsOfTheLocalFile_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QList<QByteArray>>("lines");
        // All rows share this result: the stream is built from the records, so the line ends of
        // the file, or a missing last one, must make no difference to what the box receives.
        const QList<QByteArray> two{":0400000001020304F2", ":00000001FF"};
        QTest::newRow("CR LF") << QByteArray(":0400000001020304F2\r\n:00000001FF\r\n") << two;
        QTest::newRow("LF only") << QByteArray(":0400000001020304F2\n:00000001FF\n") << two;
        QTest::newRow("no final line break") << QByteArray(":0400000001020304F2\n:00000001FF") << two;
    }
    void lineEndsOfTheLocalFile() {
        QFETCH(QByteArray, content);
        QFETCH(QList<QByteArray>, lines);
        f.selectFamily(Family::p16);
        findControl<QRadioButton>(*f.window, "RadioButtonHVP")->setChecked(true);
        // The row's tag goes into the name, so each row chooses a path of its own and cannot be
        // answered from the copy that an earlier row left on the box.
        f.chooseLocalFile(writeFile(QString("ends-%1.hex").arg(QTest::currentDataTag()), content));
        const QByteArray command = "p16 hvp view temp.hex\n";
        const QByteArray expected = streamed(Family::p16, lines) + command;
        QCOMPARE(press("BtnView", int(expected.size())), expected);
        findControl<QRadioButton>(*f.window, "RadioButtonNone")->setChecked(true);
    }

    void assembledProgramStreamsForP32() {
        const QList<QByteArray> lines = assembleBlinkHex(m_dir.path(), QStringLiteral("blink.hex"));
        // Stops here if the assembler gives no usable output; otherwise the comparisons below
        // would run on an empty or partial list of records.
        QVERIFY2(lines.size() >= 3, "gpasm could not assemble the test program");
        const QString hex = m_dir.filePath("blink.hex");

        f.selectFamily(Family::p32);
        f.chooseLocalFile(hex);
        const QByteArray expected = streamed(Family::p32, lines) + "p32 program temp.hex\n";
        QCOMPARE(press("BtnProgram", int(expected.size())), expected);
        QCOMPARE(f.box.storedTempHex(), lines);
    }

    void boxRefusingALineEndsTheStream_data() {
        QTest::addColumn<int>("refuse"); // the line the box refuses, counted from 0
        QTest::addColumn<QString>("what");
        QTest::addColumn<QByteArray>("words");
        const QString file = QStringLiteral("refused.hex");
        QTest::newRow("line 1 of 3") << 0 << QString::fromUtf8(Texts::UploadRefusedLine).arg(file).arg(1).arg(3)
                                     << QByteArray("checksum error in line 1");
        QTest::newRow("line 2 of 3") << 1 << QString::fromUtf8(Texts::UploadRefusedLine).arg(file).arg(2).arg(3)
                                     << QByteArray("checksum error in line 2");
    }
    void boxRefusingALineEndsTheStream() {
        QFETCH(int, refuse);
        QFETCH(QString, what);
        QFETCH(QByteArray, words);
        // Each record carries a correct checksum, so the local check lets the file pass and the
        // refusal can only come from the box.
        const QList<QByteArray> lines{":0400000001020304F2", ":0400040001020304EE", ":00000001FF"};
        BoxBehaviour refusing;
        refusing.uploadFailAfterLines = refuse;
        f.box.setBehaviour(refusing);
        f.selectFamily(Family::p14);
        f.chooseLocalFile(writeFile("refused.hex", lines.join('\n') + '\n'));
        // The refused line itself has gone out, so refuse + 1 lines are expected: two for refuse
        // 1. streamed() closes with the end marker, and chopped(1) takes it off, because after a
        // refusal the marker is not sent.
        const QByteArray expected = streamed(Family::p14, lines.mid(0, refuse + 1)).chopped(1);
        QCOMPARE(press("BtnProgram", int(expected.size())), expected);
        // Nothing runs on temp.hex, which holds another file or a part of this one.
        QTest::qWait(300);
        // Compared a second time after the pause, since a command sent late would not have been in
        // the bytes that press() returned.
        QCOMPARE(f.box.received(), expected);
        QVERIFY2(m_lastMessage.startsWith(what), qPrintable(m_lastMessage));
        QVERIFY(m_lastMessage.contains(QString::fromUtf8(Texts::CommandNotRun).arg("program")));
        QVERIFY(m_lastMessage.contains(QString::fromLatin1(words)));
        // The box's own words have to reach the console as well as the message, unlike its normal
        // answers during a stream, which stay hidden.
        QVERIFY(f.window->connection().console().text().contains(words));
        QVERIFY(!findControl<BusyLamp>(*f.window, "Shape1")->isLit());
        QVERIFY(findControl<QProgressBar>(*f.window, "UploadProgress")->isHidden());

        // The next press streams the file again, whole.
        QCOMPARE(BoxConnectionPeer::storedFile(f.window->connection()).state(), StoredFile::State::Chosen);
        f.box.setBehaviour({});
        QVERIFY(f.waitIdle());
        // Expects all three lines from the first one on; the stream does not resume at the refused
        // line.
        const QByteArray again = streamed(Family::p14, lines) + "p14 program temp.hex\n";
        QCOMPARE(press("BtnProgram", int(again.size())), again);
        QCOMPARE(f.box.storedTempHex(), lines);
    }

    void rebuiltFileIsStreamedAgain() {
        const QList<QByteArray> build1{":0400000001020304F2", ":00000001FF"};
        // The last data byte goes from 04 to 05, so the checksum falls from F2 to F1. Both builds
        // stay at 32 bytes with their line breaks, which makes size useless for telling them
        // apart.
        const QList<QByteArray> build2{":0400000001020305F1", ":00000001FF"}; // same size, one byte changed
        const QString path = writeFile("blink.hex", build1.join('\n') + '\n');
        f.selectFamily(Family::p16);
        f.chooseLocalFile(path);
        QByteArray expected = streamed(Family::p16, build1) + "p16 program temp.hex\n";
        QCOMPARE(press("BtnProgram", int(expected.size())), expected);
        QVERIFY(f.waitIdle());

        // Touched but not changed: the box's copy is used.
        QFile file(path);
        // ReadWrite leaves the content alone, and setFileTime() needs an open file.
        QVERIFY(file.open(QIODevice::ReadWrite));
        const QDateTime stamp = file.fileTime(QFileDevice::FileModificationTime);
        QVERIFY(file.setFileTime(stamp.addSecs(60), QFileDevice::FileModificationTime));
        file.close();
        // The time stamp is now 60 s newer, yet no stream precedes the command: a new stamp by
        // itself must not cause another upload.
        QCOMPARE(press("BtnVerify", 20), QByteArray("p16 verify temp.hex\n"));
        QVERIFY(f.waitIdle());

        // Rebuilt with the same size and the old time stamp: streamed again before the command.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The byte count written is compared with the size of the first build, so the test itself
        // fails if the two builds ever stop being equally long.
        QCOMPARE(file.write(build2.join('\n') + '\n'), qint64(build1.join('\n').size() + 1));
        // Has to come before setFileTime(): buffered data written at close() would give the file a
        // fresh time stamp again.
        QVERIFY(file.flush());
        QVERIFY(file.setFileTime(stamp, QFileDevice::FileModificationTime));
        file.close();
        // Makes sure the old stamp really stuck. Size and stamp now match the first build, so only
        // a comparison of the content can notice the change.
        QCOMPARE(QFileInfo(path).lastModified(), stamp);
        expected = streamed(Family::p16, build2) + "p16 verify temp.hex\n";
        QCOMPARE(press("BtnVerify", int(expected.size())), expected);
        QCOMPARE(f.box.storedTempHex(), build2);
        QVERIFY(f.waitIdle());
        // The second build is now the stored one, so the next command uses it without another
        // stream.
        QCOMPARE(press("BtnView", 18), QByteArray("p16 view temp.hex\n"));
    }

    void silentBoxEndsTheStreamWithMessage() {
        BoxBehaviour silent;
        // The box takes the announcement and then says nothing, so the window has to give up by
        // itself before any line of the file is sent.
        silent.uploadSilentAfterAnnouncement = true;
        f.box.setBehaviour(silent);
        f.selectFamily(Family::n14);
        f.chooseLocalFile(writeFile("silent.hex", ":00000001FF\n"));
        const QByteArray wire = press("BtnProgram");
        // The end marker ends the silent stream, so that a box that was only slow does not take the next stream as
        // more lines of this one.
        QCOMPARE(wire, QByteArray("\x82\x10\0\0~", 5));
        // Why, where the stream got to in the file, and that nothing was programmed.
        QCOMPARE(m_lastMessage, QString::fromUtf8(Texts::BoxSilent) + '\n' +
                                    QString::fromUtf8(Texts::UploadCutBeforeStart).arg("silent.hex") + '\n' +
                                    QString::fromUtf8(Texts::NothingProgrammed).arg("program"));
        // The upload state has to be cleared on this path too, or whatever the box sends next
        // would still be taken as an answer to the stream.
        QVERIFY(!BoxConnectionPeer::exchangeState(f.window->connection()).uploading);
        QVERIFY(!findControl<BusyLamp>(*f.window, "Shape1")->isLit());
        // The receive path works again.
        f.box.send("after\n");
        QTRY_VERIFY(f.window->connection().console().text().contains("after"));

        // temp.hex on the box is not the file: the next press streams it again instead of using it.
        QCOMPARE(BoxConnectionPeer::storedFile(f.window->connection()).state(), StoredFile::State::Chosen);
        f.box.setBehaviour({});
        QVERIFY(f.waitIdle());
        const QByteArray expected = streamed(Family::n14, {":00000001FF"}) + "n14 program temp.hex\n";
        QCOMPARE(press("BtnProgram", int(expected.size())), expected);
        QCOMPARE(BoxConnectionPeer::storedFile(f.window->connection()).state(), StoredFile::State::Stored);
    }

    void lineNamesTheChoiceMadeAtThePress() {
        BoxBehaviour slow;
        // The delayed answers keep the stream open long enough for the queued call below to fall
        // due while it runs.
        slow.uploadAnswerDelayMs = 20;
        f.box.setBehaviour(slow);
        f.selectFamily(Family::p14);
        findControl<QRadioButton>(*f.window, "RadioButtonLVP")->setChecked(true);
        f.chooseLocalFile(writeFile("choice.hex", ":0400000001020304F2\n:00000001FF\n"));
        // Clicks on another family and mode, made while the file streams, wait in the queue like real input.
        QMetaObject::invokeMethod(
            f.window.get(),
            [&] {
                f.selectFamily(Family::p16);
                findControl<QRadioButton>(*f.window, "RadioButtonHVP")->setChecked(true);
            },
            Qt::QueuedConnection);
        // Built from p14 and lvp although p16 and hvp are already queued: family and mode have to
        // be fixed at the press, or a file meant for one family would be programmed with the
        // command of another.
        const QByteArray expected =
            streamed(Family::p14, {":0400000001020304F2", ":00000001FF"}) + "p14 lvp program temp.hex\n";
        QCOMPARE(press("BtnProgram", int(expected.size())), expected);
        // The clicks were not lost: they are handled once the line has gone out.
        QVERIFY(findControl<QRadioButton>(*f.window, "RadioButton6")->isChecked());
        QVERIFY(findControl<QRadioButton>(*f.window, "RadioButtonHVP")->isChecked());
        findControl<QRadioButton>(*f.window, "RadioButtonNone")->setChecked(true);
    }

    // The local file is judged at the press as the command line judges it: nothing goes out, and the message says
    // why with the command line's FILE:LINE: what.
    void localFileFailingTheCheckSendsNothing_data() {
        QTest::addColumn<QString>("name");
        // HexFileMaxBytes is 33554432, that is 32 MiB. Growing the file to one byte more reaches
        // the cap without writing that much data.
        QTest::addColumn<qint64>("size"); // grow the file to this size (a hole), 0 to keep its content
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("problem");
        const QString notHex = QString::fromUtf8(Texts::NotHexFile);
        QTest::newRow("empty") << "empty.hex" << qint64(0) << QByteArray() << notHex
                               << ":1: the file is empty: no end-of-file record";
        QTest::newRow("a log named .hex") << "log.hex" << qint64(0) << QByteArray("started\nstopped\n") << notHex
                                          << ":1: the record does not start with ':' but with 's'";
        QTest::newRow("bad checksum on line 2")
            << "sum.hex" << qint64(0) << QByteArray(":0400000001020304F2\n:0400040001020304EF\n:00000001FF\n") << notHex
            << ":2: bad checksum EF, should be EE";
        QTest::newRow("one line of 1 MB")
            << "wide.hex" << qint64(0) << ":" + QByteArray(1 << 20, 'F') + "\n:00000001FF\n"
            << notHex << ":1: the byte count says 255 data bytes, the record holds 524283";
        QTest::newRow("above the size cap")
            << "big.hex" << HexFileMaxBytes + 1 << QByteArray(":00000001FF\n")
            << QString::fromUtf8(Texts::FileUnreadable) << ": is larger than 33554432 bytes";
    }
    void localFileFailingTheCheckSendsNothing() {
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QFETCH(QByteArray, content);
        QFETCH(QString, header);
        QFETCH(QString, problem);
        const QString path = writeFile(name, content);
        if (size > 0)
            QVERIFY(QFile::resize(path, size));
        f.selectFamily(Family::p14);
        f.chooseLocalFile(path);
        QCOMPARE(press("BtnProgram"), QByteArray());
        // The path stands directly before the problem, whose text starts with a colon, so the
        // second line reads as file, line and reason.
        QCOMPARE(m_lastMessage, header + '\n' + path + problem);
        QVERIFY(!BoxConnectionPeer::exchangeState(f.window->connection()).uploading);
        QVERIFY(!findControl<BusyLamp>(*f.window, "Shape1")->isLit());
        // Removed at once, so that the oversized file does not stay for the rest of the run.
        QFile::remove(path);
    }

    void keysTypedDuringStreamAreDropped() {
        BoxBehaviour slow;
        slow.uploadAnswerDelayMs = 30;
        f.box.setBehaviour(slow);
        f.selectFamily(Family::p14);
        f.chooseLocalFile(writeFile("keys.hex", ":0400000001020304F2\n:00000001FF\n"));
        // The field has the focus and is empty before the keys are posted, so a key that got
        // through would show up in its text.
        findControl<QLineEdit>(*f.window, "EditSend")->setFocus();
        findControl<QLineEdit>(*f.window, "EditSend")->clear();
        // Queued now, delivered only after the stream has ended.
        for (char c : QByteArray("xyz"))
            QCoreApplication::postEvent(
                findControl<QLineEdit>(*f.window, "EditSend"),
                new QKeyEvent(QEvent::KeyPress, Qt::Key_X + (c - 'x'), Qt::NoModifier, QString(QChar(c))));
        press("BtnProgram", 40);
        // The text is exactly the command: an "xyz" before, in or after it would mean that a key
        // had been kept and delivered late.
        QCOMPARE(findControl<QLineEdit>(*f.window, "EditSend")->text(), QString("p14 program temp.hex"));
    }

    // While a file streams, only Stop and Escape act: they end the stream as the command line's Ctrl+C does (the
    // end marker, nothing on temp.hex, the file to be streamed again, a message). A click on any other control and
    // a typed key (see keysTypedDuringStreamAreDropped) are dropped, neither acting now nor after the stream.
    void inputDuringTheStream_data() {
        // Either the word Escape or the object name of the control to click.
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("stops");
        QTest::newRow("Escape") << "Escape" << true;
        QTest::newRow("Stop button") << "streamStopButton" << true;
        QTest::newRow("click on p16") << "RadioButton6" << false;
        QTest::newRow("click on Device") << "RadioButton2" << false;
    }
    void inputDuringTheStream() {
        QFETCH(QString, input);
        QFETCH(bool, stops);
        BoxBehaviour slow;
        slow.uploadAnswerDelayMs = 40;
        f.box.setBehaviour(slow);
        f.selectFamily(Family::p14);
        QList<QByteArray> lines;
        // Fifteen data lines and the end record make 16. With the delayed answers the stream lasts
        // long enough for the input to arrive well before the last line.
        for (int i = 0; i < 15; ++i)
            lines.append(":0400000001020304F2");
        lines.append(":00000001FF");
        f.chooseLocalFile(writeFile("input.hex", lines.join('\n') + '\n'));
        auto *commandLine = findControl<QLineEdit>(*f.window, "EditSend");
        commandLine->setFocus();
        auto *stopButton = findControl<QPushButton>(*f.window, "streamStopButton");
        // The Stop button exists from the start and is shown only while a stream runs; the checks
        // after the press cover both changes.
        QVERIFY(!stopButton->isVisible());

        // The input comes once the stream is under way (its first line out), however slow the machine.
        bool stopShown = false;
        // Noted in the handler and checked after the press, because a failing QVERIFY inside the
        // lambda would only leave the lambda and let the test go on.
        QMetaObject::Connection once;
        // Queued, so the input comes from the event loop, as real input does, and not from inside
        // the code that emits the signal. The handler disconnects itself, so that later progress
        // signals do not repeat the input.
        once = connect(
            &f.window->connection(), &BoxConnection::streamProgress, this,
            [&] {
                disconnect(once);
                stopShown = stopButton->isVisible();
                if (input == "Escape")
                    QTest::keyClick(commandLine, Qt::Key_Escape);
                else
                    QTest::mouseClick(findControl<QWidget>(*f.window, qPrintable(input)), Qt::LeftButton, {},
                                      QPoint(7, 7));
            },
            Qt::QueuedConnection);
        QByteArray wire = press("BtnProgram", 40);
        QVERIFY(stopShown);
        QVERIFY(!stopButton->isVisible());
        if (stops) {
            // A stopped stream ends with the end marker; the box may take it a moment after the message.
            QVERIFY(QTest::qWaitFor([&] { return f.box.received().endsWith('~'); }, 10000));
            wire = f.box.received();
            // Each streamed line ends with one line break and the announcement has none, so the
            // count gives the number of lines sent, wherever the stop happened to fall.
            const int sent = int(wire.count('\n'));
            QVERIFY2(sent < lines.size(), wire.constData());
            // Here streamed() keeps its end marker: a stopped stream is closed properly, unlike
            // one that the box refused.
            QCOMPARE(wire, streamed(Family::p14, lines.mid(0, sent)));
            const QString reached =
                sent == 0 ? QString::fromUtf8(Texts::UploadCutBeforeStart).arg("input.hex")
                          : QString::fromUtf8(Texts::UploadCutAt).arg("input.hex").arg(sent).arg(lines.size());
            QCOMPARE(m_lastMessage, QString::fromUtf8(Texts::UploadStopped) + '\n' + reached + '\n' +
                                        QString::fromUtf8(Texts::NothingProgrammed).arg("program"));
            QCOMPARE(BoxConnectionPeer::storedFile(f.window->connection()).state(), StoredFile::State::Chosen);
            QVERIFY(!f.window->connection().busy());
            return;
        }
        QCOMPARE(wire, streamed(Family::p14, lines) + "p14 program temp.hex\n");
        QVERIFY(m_lastMessage.isEmpty());
        // RadioButton4 is p14 and RadioButton1 is "Self", as chosen before the press. The clicks
        // on p16 and Device must not have changed either.
        QVERIFY(findControl<QRadioButton>(*f.window, "RadioButton4")->isChecked());
        QVERIFY(findControl<QRadioButton>(*f.window, "RadioButton1")->isChecked());
        // Gives a click or key that was only put off time to act before the command line is looked
        // at.
        QVERIFY(f.waitIdle());
        QCOMPARE(commandLine->text(), QString("p14 program temp.hex"));
        QVERIFY(f.window->connection().console().text().contains("Programming temp.hex"));
    }

    // The bar shows lines sent of all, and the time left once the stream has run for a while.
    void progressText_data() {
        QTest::addColumn<int>("sent");
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<QString>("expected");
        const QString plain = QString::fromUtf8(Texts::StreamProgress);
        const QString timed = QString::fromUtf8(Texts::StreamProgressTimeLeft);
        QTest::newRow("start") << 0 << qint64(0) << plain.arg(0).arg(2002);
        // Below one second the rate says too little, so the plain text stays even with 100 lines
        // sent.
        QTest::newRow("too early to tell") << 100 << qint64(999) << plain.arg(100).arg(2002);
        // With no line sent there is no rate to work with, and dividing by it would fail, so the
        // plain text stays however much time has passed.
        QTest::newRow("no line yet after a while") << 0 << qint64(3000) << plain.arg(0).arg(2002);
        // 4000 ms for 500 lines is 8 ms a line; the 1502 lines left need 12016 ms, which is
        // rounded up to 13 s.
        QTest::newRow("a quarter after 4 s") << 500 << qint64(4000) << timed.arg(500).arg(2002).arg(13);
        // One line at about 8 ms is left. Rounding up gives 1, so that 0 appears only when all
        // lines are sent.
        QTest::newRow("rounded up") << 2001 << qint64(16000) << timed.arg(2001).arg(2002).arg(1);
        QTest::newRow("done") << 2002 << qint64(16000) << timed.arg(2002).arg(2002).arg(0);
    }
    void progressText() {
        QFETCH(int, sent);
        QFETCH(qint64, elapsedMs);
        QFETCH(QString, expected);
        QCOMPARE(UploadStreamView::progressText(sent, 2002, elapsedMs), expected);
    }

    void listingFillsSortedFileBox() {
        BoxBehaviour box;
        // Given out of order, so that the sorted result below cannot come from the box's own
        // order.
        box.files = {"zeta.hex", "Alpha.hex", "mid.hex"};
        f.box.setBehaviour(box);
        findControl<QRadioButton>(*f.window, "RadioButtonLVP")->setChecked(true);
        f.selectFamily(Family::p14);
        {
            // Closes the file dialog that RadioButton1 opens. Going there first makes checking
            // RadioButton2 a change, and it is this change that asks for the listing.
            ModalCloser closer;
            findControl<QRadioButton>(*f.window, "RadioButton1")->setChecked(true);
        }
        QVERIFY(f.waitIdle());
        // Drops what earlier commands sent, so that the comparison sees the listing command alone.
        f.box.clearReceived();
        findControl<QRadioButton>(*f.window, "RadioButton2")->setChecked(true);
        // LVP is checked, yet the line has no "lvp": a listing names only the family.
        QCOMPARE(f.box.received(), QByteArray("p14 file\n"));
        QStringList items;
        for (int i = 0; i < findControl<QComboBox>(*f.window, "ComboBoxFile")->count(); ++i)
            items << findControl<QComboBox>(*f.window, "ComboBoxFile")->itemText(i);
        QCOMPARE(items, (QStringList{"Alpha.hex", "mid.hex", "zeta.hex"}));
        QCOMPARE(findControl<QComboBox>(*f.window, "ComboBoxFile")->currentText(), QString("Alpha.hex"));
        // With the box's files as the source, no local file may still count as chosen or stored.
        QCOMPARE(BoxConnectionPeer::storedFile(f.window->connection()).state(), StoredFile::State::None);
        findControl<QRadioButton>(*f.window, "RadioButtonNone")->setChecked(true);
    }

    void typedFileNameIsUsedAsTyped() {
        f.selectFamily(Family::p14);
        {
            ModalCloser closer;
            findControl<QRadioButton>(*f.window, "RadioButton1")->setChecked(true);
        }
        QVERIFY(f.waitIdle());
        findControl<QRadioButton>(*f.window, "RadioButton2")->setChecked(true); // lists blink.hex, led.hex, test.hex
        QCOMPARE(findControl<QComboBox>(*f.window, "ComboBoxFile")->count(), 3);
        QVERIFY(f.waitIdle());
        // A prefix of a listed name is neither completed nor added to the list by Enter.
        for (const char *typed : {"bl", "new.hex"}) {
            findControl<QComboBox>(*f.window, "ComboBoxFile")->clearEditText();
            QTest::keyClicks(findControl<QComboBox>(*f.window, "ComboBoxFile"), typed);
            QTest::keyClick(findControl<QComboBox>(*f.window, "ComboBoxFile"), Qt::Key_Return);
            QCOMPARE(findControl<QComboBox>(*f.window, "ComboBoxFile")->currentText(), QString(typed));
            QCOMPARE(findControl<QComboBox>(*f.window, "ComboBoxFile")->count(), 3);
        }
        QCOMPARE(press("BtnVerify", 23), QByteArray("p14 verify new.hex\n"));
    }

    void listingWithoutReplyLeavesFileBox() {
        f.selectFamily(Family::p12);
        {
            ModalCloser closer;
            findControl<QRadioButton>(*f.window, "RadioButton1")->setChecked(true);
        }
        QVERIFY(f.waitIdle());
        // A name that is in no listing, so that finding it afterwards proves the file box was
        // neither cleared nor refilled.
        findControl<QComboBox>(*f.window, "ComboBoxFile")->setEditText("kept.hex");
        BoxBehaviour silent;
        silent.silent = true;
        f.box.setBehaviour(silent);
        int dialogs = 0;
        // Counts dialogs instead of reading them and still closes each, so that an unexpected one
        // fails the check below and does not block the test.
        ModalCloser closer([&](QWidget *) { ++dialogs; });
        findControl<QRadioButton>(*f.window, "RadioButton2")->setChecked(true);
        QCOMPARE(dialogs, 0); // no target device dialog for the listing
        QCOMPARE(findControl<QComboBox>(*f.window, "ComboBoxFile")->currentText(), QString("kept.hex"));
        // The listing command is still waiting for its answer, so the lamp stays lit until the box
        // sends something that ends the wait.
        QVERIFY(findControl<BusyLamp>(*f.window, "Shape1")->isLit());
        // Ends the open exchange by hand. Left open, it would run into the next test's wait for
        // idle.
        f.box.send("\r\r");
        QTRY_VERIFY(!findControl<BusyLamp>(*f.window, "Shape1")->isLit());
    }

    void portLostDuringStream() {
        BoxBehaviour slow;
        // A whole second per answer leaves ample time to hang up between the second line going out
        // and its answer.
        slow.uploadAnswerDelayMs = 1000;
        f.box.setBehaviour(slow);
        f.selectFamily(Family::p14);
        f.chooseLocalFile(writeFile("lost.hex", ":0400000001020304F2\n:0400040001020304EE\n:00000001FF\n"));
        // Unplugged while the box takes its time over the second line.
        std::thread unplug([&] {
            if (f.box.waitForReceived(":0400040001020304EE\n", 10000))
                f.box.hangUp();
        });
        press("BtnProgram");
        // Joined before the first check: a failing QCOMPARE leaves the method at once, and
        // destroying a thread that is still joinable ends the whole program.
        unplug.join();
        // Two lines had gone out, the second still unanswered, so the message counts lines sent
        // and not lines confirmed.
        QCOMPARE(m_lastMessage, QString::fromUtf8(Texts::PortLost) + '\n' +
                                    QString::fromUtf8(Texts::UploadCutAt).arg("lost.hex").arg(2).arg(3) + '\n' +
                                    QString::fromUtf8(Texts::NothingProgrammed).arg("program"));
        QVERIFY(!BoxConnectionPeer::exchangeState(f.window->connection()).uploading);
        QCOMPARE(BoxConnectionPeer::storedFile(f.window->connection()).state(),
                 StoredFile::State::Chosen); // the next press streams the file again
        // The status text may follow a moment after the message dialog, so it is polled and not
        // read once.
        QTRY_VERIFY(statusMessage(*f.window).endsWith("closed"));
    }
};

QTEST_MAIN(TestHexFiles)
#include "tst_hexfiles.moc"
