// Every command control sends its exact line on the wire, under the exchange guard, against a simulated box on a
// pseudo-terminal.
#include "support/BoxConnectionPeer.h"
#include "support/MainWindowPeer.h"
#include "support/ModalDriver.h"
#include "support/WindowFixture.h"
#include "support/WindowQuery.h"
#include "ui/BusyLamp.h"
#include "ui/Dialogs.h"
#include "ui/EraseForm.h"
#include "ui/MessageForm.h"
#include "ui/OsccalForm.h"
#include "ui/SubForm.h"
#include "ui/WindowTexts.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

// One window stays connected to one simulated box for the whole run, so the mode, the dialog
// contents and the box's behaviour carry over between cases. initTestCase() opens the port, and
// init() waits for the previous exchange to end, since a press during a wait is ignored. A typical
// case fills the controls and dialogs, clicks a button with something ready to answer the modal
// dialogs, and compares the bytes that reached the box. Cases that slow or silence the box put its
// default behaviour back at the end, and the case that closes the port connects again.
class TestCommands : public QObject {
    Q_OBJECT

private:
    WindowFixture f;

    // The mode is an unchecked index from 0 to 2: 0 none, 1 LVP, 2 HVP. setChecked() also works on
    // a disabled button, so a mode can be left selected for a family that offers none.
    void setMode(int mode) {
        QRadioButton *buttons[] = {findControl<QRadioButton>(*f.window, "RadioButtonNone"),
                                   findControl<QRadioButton>(*f.window, "RadioButtonLVP"),
                                   findControl<QRadioButton>(*f.window, "RadioButtonHVP")};
        buttons[mode]->setChecked(true);
    }

    // Clicks a control by name and returns what reached the box.
    QByteArray press(const QString &control, int waitForBytes) {
        // Bytes of an earlier command must not count towards this one.
        f.box.clearReceived();
        // Has to exist before the click: a command that asks for a device, an erase option or an
        // osccal value shows its dialog inside click(), which returns once the dialog is answered.
        ModalCloser closer;
        // With a misspelt name nothing is clicked; the wait below then runs its full 10 seconds
        // and the caller's comparison fails on an empty result.
        if (auto *button = f.window->findChild<QAbstractButton *>(control))
            button->click();
        // Fewer bytes than expected is for the caller to judge.
        (void)QTest::qWaitFor([&] { return f.box.received().size() >= waitForBytes; }, 10000);
        // Returns everything received so far, not just the expected number of bytes, so a surplus
        // that has arrived makes an exact comparison fail.
        return f.box.received();
    }

private slots:
    // Runs once before the cases; if it fails, Qt Test runs none of them.
    void initTestCase() { QVERIFY(f.startConnected()); }

    // Qt Test calls this before each data row too, so a row starts with the exchange of the row
    // before it finished.
    void init() { QVERIFY(f.waitIdle()); }

    void linesOnTheWire_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<Family>("family");
        QTest::addColumn<int>("mode"); // 0 none, 1 lvp, 2 hvp
        QTest::addColumn<QString>("device");
        QTest::addColumn<int>("eraseOption");
        QTest::addColumn<QString>("number"); // erase row or osccal value
        QTest::addColumn<bool>("osccalWrite");
        QTest::addColumn<QByteArray>("line");

        // Takes the expected line ahead of the optional arguments but streams it last, because the
        // values must follow the order of the addColumn() calls. Rows that leave out the last
        // three get erase option 0, number "0" and an osccal read.
        auto row = [](const char *name, const char *control, Family family, int mode, const char *device,
                      const QByteArray &line, int erase = 0, const char *number = "0", bool write = false) {
            QTest::newRow(name) << QString(control) << family << mode << QString(device) << erase << QString(number)
                                << write << line;
        };
        row("id p12 device", "BtnID", Family::p12, 0, "PIC12F508", "p12 select PIC12F508 id\n");
        // An empty device name keeps its place between two spaces; the command still goes out.
        row("id p12 no device", "BtnID", Family::p12, 0, "", "p12 select  id\n");
        // The mode word brings its own trailing space and the command its own leading one: "p14 "
        // + "lvp " + " blank". Without a mode the word drops out and "n16 " + " dump" still has
        // two spaces.
        row("blank p14 lvp", "BtnBlank", Family::p14, 1, "", "p14 lvp  blank\n");
        row("dump n16 none", "BtnDump", Family::n16, 0, "", "n16  dump\n");
        row("config p14 none", "BtnConfig", Family::p14, 0, "", "p14  config\n");
        row("config p14 hvp", "BtnConfig", Family::p14, 2, "", "p14 hvp  config\n");
        row("exec p24 hvp", "BtnExec", Family::p24, 2, "", "p24 hvp  exec\n");
        // p32 ignores the selected mode but keeps the double space; help below has a single one.
        row("boot p32 with lvp left selected", "BtnBoot", Family::p32, 1, "", "p32  boot\n");
        row("help p32 with lvp left selected", "BtnHelp", Family::p32, 1, "", "p32 help\n");
        row("select p12", "BtnSelect", Family::p12, 0, "PIC10F200", "p12 select\n");
        // The mode is left out for loader, although HVP is selected.
        row("loader p16 hvp", "BtnLoader", Family::p16, 2, "", "p16 loader\n");
        row("flash n14 lvp", "BtnFlash", Family::n14, 1, "", "n14 lvp  flash\n");
        row("data p16 none", "BtnData", Family::p16, 0, "", "p16  data\n");
        // For p14 the erase line carries the mode, with one space after it; the p16 rows below
        // select a mode too and their lines go without it.
        row("erase flash p14 hvp", "BtnErase", Family::p14, 2, "", "p14 hvp erase flash\n", 0);
        row("erase row 12 p14 none", "BtnErase", Family::p14, 0, "", "p14 erase 12\n", 4, "12");
        // An empty row number is not refused: the line ends in a space before the newline.
        row("erase row empty p14 none", "BtnErase", Family::p14, 0, "", "p14 erase \n", 4, "");
        row("erase eeprom p16 lvp", "BtnErase", Family::p16, 1, "", "p16 erase eeprom\n", 3);
        // The number 5 must not show up, since option 0 erases flash and takes no row.
        row("erase flash p16 hvp", "BtnErase", Family::p16, 2, "", "p16 erase flash\n", 0, "5");
        // A read leaves the 7 in the value field unused; the write rows below send the field's
        // text unchanged.
        row("osccal read p12", "BtnOsccal", Family::p12, 0, "PIC10F200", "p12 select PIC10F200 osccal\n", 0, "7");
        row("osccal write p14 lvp", "BtnOsccal", Family::p14, 1, "", "p14 lvp osccal 3FF\n", 0, "3FF", true);
        row("osccal write empty p14", "BtnOsccal", Family::p14, 0, "", "p14 osccal \n", 0, "", true);
        row("vpp p12", "SpeedButton2", Family::p12, 0, "PIC16F54", "p12 select PIC16F54 vpp\n");
        // vpp drops the mode, here HVP, and carries a device name for p12 alone among these three
        // families.
        row("vpp n14", "SpeedButton2", Family::n14, 2, "", "n14 vpp\n");
        row("vpp p32", "SpeedButton2", Family::p32, 0, "", "p32 vpp\n");
    }
    void linesOnTheWire() {
        QFETCH(QString, control);
        QFETCH(Family, family);
        QFETCH(int, mode);
        QFETCH(QString, device);
        QFETCH(int, eraseOption);
        QFETCH(QString, number);
        QFETCH(bool, osccalWrite);
        QFETCH(QByteArray, line);

        setMode(mode);
        f.selectFamily(family);
        // The dialogs are filled before the command opens them, so whoever answers them has only
        // to confirm. This relies on a dialog keeping its contents when it is shown.
        findDialog<SubForm>(*f.window)->findChild<QComboBox *>("ComboBox1")->setEditText(device);
        QRadioButton *erase[] = {findDialog<EraseForm>(*f.window)->findChild<QRadioButton *>("RadioButton1"),
                                 findDialog<EraseForm>(*f.window)->findChild<QRadioButton *>("RadioButton2"),
                                 findDialog<EraseForm>(*f.window)->findChild<QRadioButton *>("RadioButton3"),
                                 findDialog<EraseForm>(*f.window)->findChild<QRadioButton *>("RadioButton4"),
                                 findDialog<EraseForm>(*f.window)->findChild<QRadioButton *>("RadioButton5")};
        // Option n is RadioButton n+1: 0 is flash, 3 is EEPROM and 4 is the row typed in Edit1.
        erase[eraseOption]->setChecked(true);
        findDialog<EraseForm>(*f.window)->findChild<QLineEdit *>("Edit1")->setText(number);
        (osccalWrite ? findDialog<OsccalForm>(*f.window)->findChild<QRadioButton *>("RadioButton2")
                     : findDialog<OsccalForm>(*f.window)->findChild<QRadioButton *>("RadioButton1"))
            ->setChecked(true);
        // The same number goes into the erase and the osccal dialog; the clicked control decides
        // which of them is used.
        findDialog<OsccalForm>(*f.window)->findChild<QLineEdit *>("Edit1")->setText(number);

        // The expected length is the number of bytes to wait for, for example 20 for "p14 hvp
        // erase flash\n".
        QCOMPARE(press(control, int(line.size())), line);
        // A button command also leaves its line in the free command line, without the newline,
        // which is added here to compare.
        if (control != "BtnSend")
            QCOMPARE(findControl<QLineEdit>(*f.window, "EditSend")->text().toUtf8() + '\n', line);
    }

    // The double space and the trailing space must survive, giving 9 bytes with the newline. A
    // line sent by BtnSend empties the field, whereas a button command fills it.
    void freeLineGoesOutAsTyped() {
        findControl<QLineEdit>(*f.window, "EditSend")->setText("p16  id ");
        QCOMPARE(press("BtnSend", 9), QByteArray("p16  id \n"));
        QCOMPARE(findControl<QLineEdit>(*f.window, "EditSend")->text(), QString());

        // After a button command, Enter in the free line sends that line again.
        f.selectFamily(Family::p24);
        QVERIFY(f.waitIdle());
        QCOMPARE(press("BtnHelp", 9), QByteArray("p24 help\n"));
        // Enter would be ignored while the help reply is pending, and without clearing the bytes
        // the first "p24 help\n" would satisfy the wait below.
        QVERIFY(f.waitIdle());
        f.box.clearReceived();
        QTest::keyClick(findControl<QLineEdit>(*f.window, "EditSend"), Qt::Key_Return);
        QVERIFY(f.box.waitForReceived("p24 help\n", 10000));
        QCOMPARE(f.box.received(), QByteArray("p24 help\n"));
    }

    void typedDeviceNameIsSentAsTyped_data() {
        QTest::addColumn<QString>("typed");
        // An editable QComboBox by default completes inline and without regard to case, so a
        // listed name could replace what was typed. The first two rows would show that; the third
        // is a name the list cannot supply.
        QTest::newRow("prefix of a listed name") << "PIC16F52";
        QTest::newRow("listed name in other case") << "pic12f508";
        QTest::newRow("not in the list") << "PIC12F1840";
    }
    void typedDeviceNameIsSentAsTyped() {
        QFETCH(QString, typed);
        f.selectFamily(Family::p12);
        // Empties the field so that the typed characters are not added to the name an earlier case
        // left there.
        findDialog<SubForm>(*f.window)->findChild<QComboBox *>("ComboBox1")->setEditText(QString());
        // The user types into the dialog and confirms with Enter.
        onNextModal([&](QWidget *) {
            QComboBox *box = findDialog<SubForm>(*f.window)->findChild<QComboBox *>("ComboBox1");
            QTest::keyClicks(box, typed);
            // Return must close the dialog as confirmed, because the click on BtnBlank is still
            // waiting inside it.
            QTest::keyClick(box, Qt::Key_Return);
        });
        const QByteArray line = "p12 select " + typed.toLatin1() + " blank\n";
        f.box.clearReceived();
        findControl<QPushButton>(*f.window, "BtnBlank")->click();
        QVERIFY(f.box.waitForReceived(line, 10000));
        QCOMPARE(f.box.received(), line);
        // By default an editable QComboBox adds the entered text to its items on Return, and the
        // dialog lives on between rows, so an added name would raise the count from 18 to 19.
        QCOMPARE(findDialog<SubForm>(*f.window)->findChild<QComboBox *>("ComboBox1")->count(),
                 18); // nothing typed joins the list
    }

    // Text counts up to its first line break: "p16 id\np16 blank\r\n" goes out as the 7 bytes "p16
    // id\n", and the rest is dropped.
    void pastedLinesNeverBecomeTwoCommands() {
        findControl<QLineEdit>(*f.window, "EditSend")->setText("p16 id\np16 blank\r\n");
        QCOMPARE(press("BtnSend", 7), QByteArray("p16 id\n"));
        QVERIFY(f.waitIdle());
        f.selectFamily(Family::p12);
        // The device name is cut the same way, otherwise "dump" would start a line of its own on
        // the wire.
        findDialog<SubForm>(*f.window)->findChild<QComboBox *>("ComboBox1")->setEditText("PIC12F508\ndump");
        QCOMPARE(press("BtnID", 24), QByteArray("p12 select PIC12F508 id\n"));
    }

    void refusalsSendNothing_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty free line") << "" << QString::fromUtf8(Texts::NoCommand);
        // Cutting at the first break leaves nothing of "\nid", so it is refused like an empty
        // line.
        QTest::newRow("free line starting with a break") << "\nid" << QString::fromUtf8(Texts::NoCommand);
    }
    void refusalsSendNothing() {
        QFETCH(QString, text);
        QFETCH(QString, message);
        findControl<QLineEdit>(*f.window, "EditSend")->setText(text);
        f.box.clearReceived();
        QString shown;
        // Reads the notice while it is still up; its text is compared after click() has returned.
        ModalCloser closer([&](QWidget *modal) { shown = modal->findChild<QLabel *>("Label1")->text(); });
        findControl<QPushButton>(*f.window, "BtnSend")->click();
        QCOMPARE(shown, message);
        // Gives a line sent by mistake time to cross the pseudo-terminal before the check that
        // nothing came.
        QTest::qWait(100);
        QCOMPARE(f.box.received(), QByteArray());
        QVERIFY(!BoxConnectionPeer::replyCountdownRunning(f.window->connection()));
    }

    void pressDuringWaitIsIgnored() {
        BoxBehaviour slow;
        // Keeps the first exchange open long enough for the second presses to fall inside it.
        slow.replyDelayMs = 400;
        f.box.setBehaviour(slow);
        f.selectFamily(Family::p14);
        f.box.clearReceived();
        // The second presses come while the first waits for its reply, however slow the machine.
        bool secondTried = false;
        QMetaObject::Connection once;
        // Queued, so the lambda runs from the event loop that turns while BtnID's handler waits
        // for the reply, not from within the signal's emission.
        once = connect(
            &f.window->connection(), &BoxConnection::awaitingReply, this,
            [&] {
                // Disconnects before clicking, so an exchange started by these clicks could not
                // run the lambda again.
                disconnect(once);
                secondTried = true;
                findControl<QPushButton>(*f.window, "BtnBlank")->click();
                findControl<QPushButton>(*f.window, "BtnSend")->click();
            },
            Qt::QueuedConnection);
        findControl<QPushButton>(*f.window, "BtnID")->click();
        // Already true when click() returns, because the handler does not return before its wait
        // is over.
        QVERIFY(secondTried);
        QVERIFY(f.waitIdle());
        // One line proves both later presses were dropped. Mode none comes from earlier cases, as
        // setMode() is not called here; the last row of linesOnTheWire() selects mode 0.
        QCOMPARE(f.box.received(), QByteArray("p14  id\n"));
        // The box is shared, so later cases would otherwise run with the delay.
        f.box.setBehaviour({});
    }

    void timeoutLeavesLampLitUntilPrompt() {
        BoxBehaviour silent;
        silent.silent = true;
        f.box.setBehaviour(silent);
        f.selectFamily(Family::p16);
        QElapsedTimer clock;
        clock.start();
        findControl<QPushButton>(*f.window, "BtnID")->click();
        // click() blocks for the whole wait, so the clock measures the timeout itself. The lower
        // bound shows that the handler did wait, the upper one leaves room for a slow machine.
        const qint64 waited = clock.elapsed();
        QVERIFY2(waited >= 800 && waited < 3000, qPrintable(QString::number(waited)));
        QCOMPARE(BoxConnectionPeer::exchangeState(f.window->connection()).ticksLeft, 0);
        QVERIFY(!BoxConnectionPeer::replyCountdownRunning(f.window->connection()));
        // The timeout ends the wait but not the busy state, which lasts until the box's prompt.
        QVERIFY(findControl<BusyLamp>(*f.window, "Shape1")->isLit());
        // Everything that needs a dark lamp is refused until the prompt comes.
        f.box.clearReceived();
        findControl<QPushButton>(*f.window, "BtnBlank")->click();
        findControl<QPushButton>(*f.window, "BClose")->click();
        QVERIFY(BoxConnectionPeer::isOpen(f.window->connection()));
        QCOMPARE(f.box.received(), QByteArray());
        // The two CRs are the prompt; it puts the lamp out even though nobody is waiting for the
        // reply any more.
        f.box.send("late\r\r");
        QTRY_VERIFY(!findControl<BusyLamp>(*f.window, "Shape1")->isLit());
        f.box.setBehaviour({});
    }

    void longReplyOutlastsTheWait() {
        BoxBehaviour streaming;
        // 8 bytes every 60 ms is about 133 bytes a second, so a dump longer than that is still
        // running when the wait of about a second ends.
        streaming.chunkSize = 8;
        streaming.chunkDelayMs = 60;
        f.box.setBehaviour(streaming);
        f.selectFamily(Family::p14);
        findControl<QPushButton>(*f.window, "BtnDump")->click();
        // The handler returned after about a second while the box still talks; the prompt at the end puts the
        // lamp out, and a click is accepted two ticks later.
        QVERIFY(findControl<BusyLamp>(*f.window, "Shape1")->isLit());
        QTRY_VERIFY_WITH_TIMEOUT(!findControl<BusyLamp>(*f.window, "Shape1")->isLit(), 20000);
        QVERIFY(f.waitIdle());
        f.box.setBehaviour({});
    }

    // Each of the command's dialogs answered in turn: "ok" clicks OK, "escape" presses Escape where the dialog's focus
    // is, "close" closes it as the title bar's button does. Only OK lets the command go out; a dismissed dialog keeps
    // what it held, and a dismissed device dialog asks nothing more.
    void dismissedDialogSendsNothing_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<Family>("family");
        QTest::addColumn<QStringList>("answers"); // one per dialog that must show, in order
        QTest::addColumn<QByteArray>("line");     // what reaches the box (nothing when empty)

        const QStringList dismissals = {"escape", "close"};
        // The expected lines show the values the test puts into the dialogs: device PIC10F206,
        // EEPROM erase and osccal write of 3FF.
        QTest::newRow("device ok") << "BtnID" << Family::p12 << QStringList{"ok"}
                                   << QByteArray("p12 select PIC10F206 id\n");
        QTest::newRow("erase ok") << "BtnErase" << Family::p14 << QStringList{"ok"} << QByteArray("p14 erase eeprom\n");
        QTest::newRow("osccal ok") << "BtnOsccal" << Family::p14 << QStringList{"ok"} << QByteArray("p14 osccal 3FF\n");
        // For p12 the osccal command asks for the device first and the value second, hence two
        // answers.
        QTest::newRow("p12 osccal ok, ok")
            << "BtnOsccal" << Family::p12 << QStringList{"ok", "ok"} << QByteArray("p12 select PIC10F206 osccal 3FF\n");
        for (const QString &how : dismissals) {
            const QByteArray tag = how.toLatin1();
            QTest::addRow("device %s", tag.constData()) << "BtnID" << Family::p12 << QStringList{how} << QByteArray();
            QTest::addRow("vpp device %s", tag.constData())
                << "SpeedButton2" << Family::p12 << QStringList{how} << QByteArray();
            QTest::addRow("program device %s", tag.constData())
                << "BtnProgram" << Family::p12 << QStringList{how} << QByteArray();
            QTest::addRow("erase %s", tag.constData()) << "BtnErase" << Family::p14 << QStringList{how} << QByteArray();
            QTest::addRow("osccal %s", tag.constData())
                << "BtnOsccal" << Family::p14 << QStringList{how} << QByteArray();
            // One answer, since the osccal dialog must not follow a dismissed device dialog; the
            // row below confirms the device and dismisses the second dialog.
            QTest::addRow("p12 osccal, device %s", tag.constData())
                << "BtnOsccal" << Family::p12 << QStringList{how} << QByteArray();
            QTest::addRow("p12 osccal, ok then osccal %s", tag.constData())
                << "BtnOsccal" << Family::p12 << QStringList{"ok", how} << QByteArray();
        }
    }
    void dismissedDialogSendsNothing() {
        QFETCH(QString, control);
        QFETCH(Family, family);
        QFETCH(QStringList, answers);
        QFETCH(QByteArray, line);

        // Mode none keeps the mode word out of the expected p14 lines.
        setMode(0);
        f.selectFamily(family);
        SubForm *sub = findDialog<SubForm>(*f.window);
        EraseForm *erase = findDialog<EraseForm>(*f.window);
        OsccalForm *osccal = findDialog<OsccalForm>(*f.window);
        sub->findChild<QComboBox *>("ComboBox1")->setEditText("PIC10F206");
        erase->findChild<QRadioButton *>("RadioButton4")->setChecked(true);
        osccal->findChild<QRadioButton *>("RadioButton2")->setChecked(true);
        osccal->findChild<QLineEdit *>("Edit1")->setText("3FF");
        findControl<QComboBox>(*f.window, "ComboBoxFile")->setEditText("blink.hex");

        QStringList shown;
        QStringList left = answers;
        QTimer answerer;
        // The timer fires in the event loop of the open dialog while click() below is blocked. The
        // lambda uses shown and left by reference; both are declared before the timer and so
        // outlive it.
        connect(&answerer, &QTimer::timeout, [&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            // A tick between two dialogs, or before one is visible, does nothing and the next tick
            // tries again.
            if (!dialog || !dialog->isVisible())
                return;
            shown << dialog->objectName();
            // A dialog beyond the expected ones is confirmed so that click() can return; shown
            // then holds more names than answers has entries, and the check after the click fails.
            const QString how = left.isEmpty() ? QStringLiteral("ok") : left.takeFirst();
            if (how == "ok")
                dialog->findChild<QPushButton *>("Button1")->click();
            else if (how == "escape")
                QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_Escape);
            else
                dialog->close();
            // One answer must be enough to hide the dialog. QVERIFY returns from the lambda alone,
            // but the failure is still recorded for the row.
            QVERIFY(!dialog->isVisible());
        });
        answerer.start(10);
        f.box.clearReceived();
        findControl<QAbstractButton>(*f.window, qPrintable(control))->click();
        answerer.stop();

        // Catches both directions: an answer left over means an expected dialog did not show, a
        // longer list means one too many did.
        QVERIFY2(left.isEmpty() && shown.size() == answers.size(), qPrintable(shown.join(", ")));
        if (line.isEmpty()) {
            // Nothing can be waited for when nothing should come, so a line sent by mistake gets
            // 200 ms to arrive.
            QTest::qWait(200);
            QCOMPARE(f.box.received(), QByteArray());
            QVERIFY(!findControl<BusyLamp>(*f.window, "Shape1")->isLit());
            QVERIFY(!BoxConnectionPeer::replyCountdownRunning(f.window->connection()));
        } else {
            QVERIFY(f.box.waitForReceived(line, 10000));
            QCOMPARE(f.box.received(), line);
        }
        // Dismissed or confirmed, the dialogs hold what they held.
        QCOMPARE(sub->deviceName(), QStringLiteral("PIC10F206"));
        // RadioButton4 is option 3, counted from 0.
        QCOMPARE(erase->selectedOption(), 3);
        QVERIFY(osccal->writeSelected());
        QCOMPARE(osccal->value(), QStringLiteral("3FF"));
    }

    void notConnectedShowsMessage() {
        findControl<QPushButton>(*f.window, "BClose")->click();
        QString shown;
        ModalCloser closer([&](QWidget *modal) { shown = modal->findChild<QLabel *>("Label1")->text(); });
        findControl<QPushButton>(*f.window, "BtnID")->click(); // disabled: a click does nothing
        // Calls the command directly, past the disabled button, to reach the check for an open
        // port.
        MainWindowPeer::pressCommand(*f.window, *findCommand(FamilyControl::Id));
        QCOMPARE(shown, QString::fromUtf8(Texts::PortNotConnected));
        QVERIFY(!BoxConnectionPeer::replyCountdownRunning(f.window->connection()));
        QVERIFY(!findControl<BusyLamp>(*f.window, "Shape1")->isLit());
        // Leaves the shared window connected, as the other cases expect to find it.
        QVERIFY(f.connect());
    }
};

// Q_OBJECT stands in a source file, so the moc output has to be included after the class.
QTEST_MAIN(TestCommands)
#include "tst_commands.moc"
