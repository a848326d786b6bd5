// The port settings dialog: port list, choosing a port, list width, and what OK / Cancel give, down to the
// termios of a port opened with the choice.
#include "serial/LineSettings.h"
#include "serial/SerialPort.h"
#include "support/ModalDriver.h"
#include "support/ScriptedPorts.h"
#include "support/WindowFixture.h"
#include "support/WindowQuery.h"
#include "tools/boxsim/BoxSimulator.h"
#include "ui/SetupForm.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTest>

#include <termios.h>

// Drives the port settings dialog as a user would and checks what comes out, first on a bare
// SetupForm, then through the modal askPortSettings call, and last from the main window. Port
// lists come from a ScriptedPortSource, so no test depends on the ports of the machine. For modal
// runs, a callback is registered first, works the controls while the dialog is open, and the
// result is checked after the call returns. The tests share no state beyond the constant
// SystemPorts. The two metatype declarations let LineSettings and port lists be columns of the
// data tables.
Q_DECLARE_METATYPE(LineSettings)
Q_DECLARE_METATYPE(QList<PortInfo>)

char *toString(const LineSettings &settings) {
    // QCOMPARE finds this overload through the type's namespace and prints its text when two
    // settings differ. The string is allocated by QTest::toString and released by the test macros.
    // Parity and flow control appear as numbers, not names.
    return QTest::toString(QStringLiteral("%1 baud, %2 data, %3 stop, parity %4, flow %5")
                               .arg(settings.baudRate)
                               .arg(settings.dataBits)
                               .arg(settings.stopBits)
                               .arg(settings.parity)
                               .arg(settings.flowControl));
}

namespace {

// The ports of the port list tests, in the order the system lists them.
const QList<PortInfo> SystemPorts = {
    {QStringLiteral("ttyS0"), QString()},
    {QStringLiteral("COM3"), QStringLiteral("USB Serial Port (COM3)")},
    {QStringLiteral("ttyUSB0"), QStringLiteral("FT232R USB UART")},
    {QStringLiteral("COM12"), QStringLiteral("Prolific USB-to-Serial Comm Port (COM12)")},
    {QStringLiteral("ttyACM0"), QStringLiteral("Pico Programmer")},
    {QStringLiteral("/dev/pts/5"), QString()},
};

// The source holds its own copy of the list, so it stays valid after the argument is gone.
ScriptedPortSource sourceOf(const QList<PortInfo> &ports) {
    ScriptedPortSource source;
    source.list = ports;
    return source;
}

// n ports with long device names, so the entries are wider than the box.
QList<PortInfo> longNamedPorts(int n) {
    QList<PortInfo> ports;
    // Numbers run from 0 to n - 1. From the eleventh port on they have two digits, so those
    // entries are a little wider than the rest.
    for (int i = 0; i < n; ++i)
        ports.append({QStringLiteral("ttyUSB%1").arg(i),
                      QStringLiteral("Future Technology Devices International FT232R USB UART %1").arg(i)});
    return ports;
}

// The dialog's controls, found by their usual names.
struct Controls {
    // findChild searches the whole widget tree and gives null when no child has both the name and
    // the type, so a renamed control or a changed class is caught by the assert below.
    explicit Controls(const SetupForm &form)
        : port(form.findChild<DropDownComboBox *>(QStringLiteral("ComComboBox1"))),
          baudRate(form.findChild<QComboBox *>(QStringLiteral("ComComboBox2"))),
          dataBits(form.findChild<QComboBox *>(QStringLiteral("ComComboBox3"))),
          stopBits(form.findChild<QComboBox *>(QStringLiteral("ComComboBox4"))),
          parity(form.findChild<QComboBox *>(QStringLiteral("ComComboBox5"))),
          flowControl(form.findChild<QComboBox *>(QStringLiteral("ComComboBox6"))),
          ok(form.findChild<QPushButton *>(QStringLiteral("Button1"))),
          cancel(form.findChild<QPushButton *>(QStringLiteral("Button2"))) {
        Q_ASSERT(port && baudRate && dataBits && stopBits && parity && flowControl && ok && cancel);
    }
    // The form owns these widgets. A pointer taken from a temporary Controls, as several tests do,
    // stays good for as long as the form lives.
    DropDownComboBox *port;
    QComboBox *baudRate, *dataBits, *stopBits, *parity, *flowControl;
    QPushButton *ok, *cancel;
};

// Runs askPortSettings with action applied to the dialog's controls once it shows.
std::optional<PortChoice> askWith(const QString &device, const LineSettings &current, const PortSource &ports,
                                  std::function<void(SetupForm *, const Controls &)> action) {
    // Must be registered before askPortSettings, which gives its result only once the dialog has
    // been answered. The lambda captures action by reference, which is fine because it runs while
    // this function is still on the stack.
    auto ran = onNextModal([&](QWidget *modal) {
        auto *form = qobject_cast<SetupForm *>(modal);
        // A failed check here leaves the lambda only, not the test function. The failure is still
        // recorded, and the caller carries on with whatever choice comes back.
        QVERIFY2(form, "the settings dialog did not show");
        action(form, Controls(*form));
    });
    const std::optional<PortChoice> choice = askPortSettings(device, current, ports, nullptr);
    // A warning rather than QVERIFY, because that macro returns without a value and this function
    // has to return one.
    if (!*ran)
        qWarning("the settings dialog was never answered");
    return choice;
}

} // namespace

// Qt Test runs the private slots in the order declared. A slot ending in _data fills the table for
// the slot of the same name without the suffix, which then runs once per row; a slot without a
// table runs once.
class PortSettingsTest : public QObject {
    Q_OBJECT
private slots:
    void portList_data();
    void portList();
    void closingListWithoutChoice_data();
    void closingListWithoutChoice();
    void choosingFromOpenList();
    void dropDownWidth_data();
    void dropDownWidth();
    void showsCurrentSettings_data();
    void showsCurrentSettings();
    void okGivesChoice_data();
    void okGivesChoice();
    void okTakesPortTextAsTyped();
    void cancelGivesNothing_data();
    void cancelGivesNothing();
    void windowAppliesChoice_data();
    void windowAppliesChoice();
};

void PortSettingsTest::portList_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("boxText"); // what choosing the entry leaves in the port box

    // The index is the position in SystemPorts, so adding or reordering ports there means changing
    // these rows too.
    const auto row = [](const char *name, int index, const char *entry, const char *boxText) {
        QTest::newRow(name) << index << QString::fromUtf8(entry) << QString::fromUtf8(boxText);
    };
    // Names are padded to five characters and followed by one space: "ttyS0" gets one space,
    // "COM3" gets two, and the longer "ttyUSB0" is kept whole with one. With no device name the
    // trailing space remains in the entry.
    row("built-in port, no device name", 0, "ttyS0 ", "ttyS0");
    row("four-letter name, (COMn) cut", 1, "COM3  USB Serial Port", "COM3");
    row("long name, device name whole", 2, "ttyUSB0 FT232R USB UART", "ttyUSB0");
    row("five-letter name", 3, "COM12 Prolific USB-to-Serial Comm Port", "COM12");
    row("seven-letter name", 4, "ttyACM0 Pico Programmer", "ttyACM0");
    row("path", 5, "/dev/pts/5 ", "/dev/pts/5");
}

void PortSettingsTest::portList() {
    QFETCH(int, row);
    QFETCH(QString, entry);
    QFETCH(QString, boxText);

    const ScriptedPortSource ports = sourceOf(SystemPorts);
    // value() gives an empty string for a row past the end, so a list that is too short fails as a
    // mismatch instead of stopping the program.
    QCOMPARE(BuildPortList(ports).value(row), entry);

    SetupForm form(ports);
    DropDownComboBox *portBox = Controls(form).port;
    QCOMPARE(portBox->count(), SystemPorts.size());
    QCOMPARE(portBox->itemText(row), entry);

    // A known text goes in first, so that the empty box after dropDown proves the clearing. The
    // signals are emitted by hand, which tests the form's handlers without opening a real popup.
    portBox->setEditText(QStringLiteral("COM1"));
    emit portBox->dropDown();
    QCOMPARE(portBox->currentText(), QString());
    // Making an entry current puts its full text in the box; closeUp then has to cut it. Row 2
    // goes from "ttyUSB0 FT232R USB UART" to "ttyUSB0".
    portBox->setCurrentIndex(row);
    emit portBox->closeUp();
    QCOMPARE(portBox->currentText(), boxText);
    QCOMPARE(form.choice().device, boxText);
}

void PortSettingsTest::closingListWithoutChoice_data() {
    QTest::addColumn<QList<PortInfo>>("ports");
    QTest::addColumn<QString>("boxText");

    // The text typed beforehand is lost in both cases: opening the list clears it, and closing
    // without a choice puts in the first port's bare name, if there is one.
    QTest::newRow("ports listed: the first one") << SystemPorts << "ttyS0";
    QTest::newRow("no ports: stays empty") << QList<PortInfo>() << "";
}

void PortSettingsTest::closingListWithoutChoice() {
    QFETCH(QList<PortInfo>, ports);
    QFETCH(QString, boxText);

    const ScriptedPortSource source = sourceOf(ports);
    SetupForm form(source);
    DropDownComboBox *portBox = Controls(form).port;
    // This name is not in either list, so old text left in the box cannot pass for the expected
    // result.
    portBox->setEditText(QStringLiteral("ttyUSB3"));
    emit portBox->dropDown();
    emit portBox->closeUp();
    QCOMPARE(portBox->currentText(), boxText);
}

void PortSettingsTest::choosingFromOpenList() {
    // Through the real list: the popup closes before the chosen item becomes current, and the box must still end
    // up with the bare name, not the whole entry.
    const ScriptedPortSource ports = sourceOf(SystemPorts);
    SetupForm form(ports);
    DropDownComboBox *portBox = Controls(form).port;
    portBox->setEditText(QStringLiteral("COM1"));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    portBox->showPopup();
    QAbstractItemView *list = portBox->view();
    QTRY_VERIFY(list->isVisible());
    QCOMPARE(portBox->currentText(), QString()); // opening the list cleared the box

    // This only moves the highlight to the third entry, ttyUSB0. Return then accepts it, as it
    // would for a user.
    list->setCurrentIndex(list->model()->index(2, 0));
    QTest::keyClick(list, Qt::Key_Return);
    // Retried while events are processed, since the final text may arrive only after the popup has
    // closed.
    QTRY_COMPARE(portBox->currentText(), QStringLiteral("ttyUSB0"));
    QVERIFY(!list->isVisible());

    // Open again and leave with Escape: nothing chosen, so the first port.
    portBox->showPopup();
    QTRY_VERIFY(list->isVisible());
    QTest::keyClick(list, Qt::Key_Escape);
    QTRY_COMPARE(portBox->currentText(), QStringLiteral("ttyS0"));
    QVERIFY(form.isVisible()); // Escape closed the list, not the dialog
}

void PortSettingsTest::dropDownWidth_data() {
    QTest::addColumn<QList<PortInfo>>("ports");
    QTest::addColumn<bool>("scrolls");

    // The list shows eight rows; a ninth entry brings the scroll bar.
    QTest::newRow("short entries") << QList<PortInfo>{{QStringLiteral("ttyS0"), QString()}} << false;
    QTest::newRow("long entries, no scrolling") << longNamedPorts(3) << false;
    // Eight and nine entries sit on either side of the limit, so a change in the number of visible
    // rows breaks one of these two rows.
    QTest::newRow("long entries, eight") << longNamedPorts(8) << false;
    QTest::newRow("long entries, nine") << longNamedPorts(9) << true;
    QTest::newRow("long entries, scroll bar") << longNamedPorts(12) << true;
}

// Opens the real popup and compares its measured width with the widest entry, using the font of
// the box so that the result does not depend on the style or platform.
void PortSettingsTest::dropDownWidth() {
    QFETCH(QList<PortInfo>, ports);
    QFETCH(bool, scrolls);

    const ScriptedPortSource source = sourceOf(ports);
    SetupForm form(source);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    DropDownComboBox *box = Controls(form).port;
    box->showPopup();
    QAbstractItemView *list = box->view();
    QTRY_VERIFY(list->isVisible());

    int widest = 0;
    for (int i = 0; i < box->count(); ++i)
        widest = qMax(widest, QFontMetrics(box->font()).horizontalAdvance(box->itemText(i)));
    // Every entry fits beside the scroll bar, with a margin either side of the text.
    QCOMPARE(list->verticalScrollBar()->isVisible(), scrolls);
    // The viewport leaves out the scroll bar, so this also proves that the bar covers no text when
    // it is shown.
    QVERIFY2(list->viewport()->width() >= widest + 6,
             qPrintable(QStringLiteral("list %1 px for text %2 px").arg(list->viewport()->width()).arg(widest)));
    // Matters for the short entry, whose text alone would allow a list narrower than the box.
    QVERIFY(list->width() >= box->width());
    box->hidePopup();
}

void PortSettingsTest::showsCurrentSettings_data() {
    QTest::addColumn<QString>("device");
    QTest::addColumn<LineSettings>("settings");
    QTest::addColumn<QStringList>("texts"); // the six boxes, port first

    using P = QSerialPort;
    // Default settings are 57600 baud, 8 data bits, 1 stop bit, no parity and no flow control.
    // COM1 is not among SystemPorts, so the row also shows that the current device appears even
    // when it is not listed.
    QTest::newRow("at start") << "COM1" << LineSettings{} << QStringList{"COM1", "57600", "8", "1", "None", "None"};
    QTest::newRow("changed") << "ttyUSB0" << LineSettings{9600, P::Data7, P::TwoStop, P::EvenParity, P::HardwareControl}
                             << QStringList{"ttyUSB0", "9600", "7", "2", "Even", "HardWare"};
    QTest::newRow("table ends") << "/dev/pts/7"
                                << LineSettings{921600, P::Data5, P::OneAndHalfStop, P::SpaceParity, P::SoftwareControl}
                                << QStringList{"/dev/pts/7", "921600", "5", "1.5", "Space", "Software"};
    // Values no row holds show as the fallback rows. Each stays within its enum's range of values (Qt 6 has no
    // "unknown" values any more), so the settings are a valid object.
    QTest::newRow("values outside the tables")
        << "COM1" << LineSettings{76800, P::DataBits(9), P::StopBits(0), P::Parity(6), P::FlowControl(3)}
        << QStringList{"COM1", "9600", "8", "1", "None", "None"};
}

void PortSettingsTest::showsCurrentSettings() {
    QFETCH(QString, device);
    QFETCH(LineSettings, settings);
    QFETCH(QStringList, texts);

    const ScriptedPortSource ports = sourceOf(SystemPorts);
    // Filled inside the callback and compared after the dialog has closed, so a mismatch is
    // reported from the test itself.
    QStringList shown;
    const std::optional<PortChoice> choice = askWith(device, settings, ports, [&](SetupForm *, const Controls &c) {
        // The cast gives all six pointers one type, which the braced list needs for its element
        // type to be deduced.
        for (QComboBox *box :
             {static_cast<QComboBox *>(c.port), c.baudRate, c.dataBits, c.stopBits, c.parity, c.flowControl})
            shown << box->currentText();
        // The lists are filled, whatever the current values.
        QCOMPARE(c.port->count(), SystemPorts.size());
        QCOMPARE(c.baudRate->count(), baudRateTable().texts.size());
        QCOMPARE(c.flowControl->itemText(2), QStringLiteral("HardWare"));
        // The dialog has to be answered for askWith to return. Cancel also shows that looking at
        // the settings yields no choice.
        c.cancel->click();
    });
    QVERIFY(!choice);
    QCOMPARE(shown, texts);
}

void PortSettingsTest::okGivesChoice_data() {
    QTest::addColumn<QStringList>("typed"); // baud rate, data bits, stop bits, parity, flow control
    QTest::addColumn<LineSettings>("chosen");
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("cflagSet"); // among CSTOPB and CRTSCTS: the bits that must be set in c_cflag
    QTest::addColumn<int>("iflagSet"); // among IXON and IXOFF: the bits that must be set in c_iflag

    using P = QSerialPort;
    QTest::newRow("unchanged") << QStringList{"57600", "8", "1", "None", "None"} << LineSettings{} << int(B57600) << 0
                               << 0;
    // Two stop bits show up as CSTOPB, and software flow control as both IXON and IXOFF, so the
    // port pauses and resumes in both directions.
    QTest::newRow("9600 7E2 software") << QStringList{"9600", "7", "2", "Even", "Software"}
                                       << LineSettings{9600, P::Data7, P::TwoStop, P::EvenParity, P::SoftwareControl}
                                       << int(B9600) << int(CSTOPB) << int(IXON | IXOFF);
    // Together with "MARK" in the next row, this shows that letter case is ignored when a typed
    // text is matched.
    QTest::newRow("115200 5O1 hardware, small letters")
        << QStringList{"115200", "5", "1", "odd", "hardware"}
        << LineSettings{115200, P::Data5, P::OneStop, P::OddParity, P::HardwareControl} << int(B115200) << int(CRTSCTS)
        << 0;
    QTest::newRow("921600 6M1") << QStringList{"921600", "6", "1", "MARK", "None"}
                                << LineSettings{921600, P::Data6, P::OneStop, P::MarkParity, P::NoFlowControl}
                                << int(B921600) << 0 << 0;
    // Unknown texts give the fallback rows, not the settings the dialog opened with: "57,600"
    // becomes 9600 although the current rate was 57600. The other fields of LineSettings{9600}
    // keep their defaults, which equal their fallbacks.
    QTest::newRow("unknown texts fall back")
        << QStringList{"57,600", "9", "3", "Parity", "xon"} << LineSettings{9600} << int(B9600) << 0 << 0;
}

void PortSettingsTest::okGivesChoice() {
    QFETCH(QStringList, typed);
    QFETCH(LineSettings, chosen);
    QFETCH(int, speed);
    QFETCH(int, cflagSet);
    QFETCH(int, iflagSet);

    // Started before anything else because its port path is both the current device in the dialog
    // and the port opened at the end.
    BoxSimulator box;
    QVERIFY(box.start());
    const ScriptedPortSource ports = sourceOf(SystemPorts);

    const std::optional<PortChoice> choice =
        askWith(box.portPath(), LineSettings{}, ports, [&](SetupForm *, const Controls &c) {
            QCOMPARE(c.port->currentText(), box.portPath());
            // The texts are typed in rather than picked from the lists, so the form has to turn
            // free text into settings.
            c.baudRate->setEditText(typed[0]);
            c.dataBits->setEditText(typed[1]);
            c.stopBits->setEditText(typed[2]);
            c.parity->setEditText(typed[3]);
            c.flowControl->setEditText(typed[4]);
            QTest::mouseClick(c.ok, Qt::LeftButton);
        });
    // Checked before the choice is used below, since reading an empty optional is undefined.
    QVERIFY(choice);
    QCOMPARE(choice->device, box.portPath());
    QCOMPARE(choice->settings, chosen);

    // Opened with the choice, the port runs with those line settings. A pseudo-terminal always reports eight data
    // bits without parity (its driver forces them), so those two are checked in the choice above only.
    SerialPort serial;
    serial.setDevice(choice->device);
    serial.setSettings(choice->settings);
    QVERIFY(serial.open());
    termios tio{};
    QCOMPARE(tcgetattr(serial.handle(), &tio), 0);
    QCOMPARE(int(cfgetospeed(&tio)), speed);
    QCOMPARE(int(cfgetispeed(&tio)), speed);
    // The mask drops the other flags, and comparing for equality also proves that unwanted bits
    // are clear. For "9600 7E2 software" CSTOPB must stand alone, so a set CRTSCTS would fail.
    QCOMPARE(int(tio.c_cflag & (CSTOPB | CRTSCTS)), cflagSet);
    QCOMPARE(int(tio.c_iflag & (IXON | IXOFF)), iflagSet);
    serial.close();
}

void PortSettingsTest::okTakesPortTextAsTyped() {
    const ScriptedPortSource ports = sourceOf(SystemPorts);
    // Spaces at both ends, small letters and a name that is not listed: each would change if the
    // form trimmed, corrected or looked up the text.
    const QString typed = QStringLiteral(" ttyusb1 ");
    const std::optional<PortChoice> choice =
        askWith(QStringLiteral("COM1"), LineSettings{}, ports, [&](SetupForm *, const Controls &c) {
            c.port->setEditText(typed);
            c.ok->click();
        });
    QVERIFY(choice);
    QCOMPARE(choice->device, typed); // no trimming, no check, no case change
}

void PortSettingsTest::cancelGivesNothing_data() {
    QTest::addColumn<bool>("byButton"); // Cancel pressed, or the window closed by its frame

    QTest::newRow("Cancel") << true;
    QTest::newRow("window closed") << false;
}

void PortSettingsTest::cancelGivesNothing() {
    QFETCH(bool, byButton);

    const ScriptedPortSource ports = sourceOf(SystemPorts);
    const LineSettings before{19200, QSerialPort::Data8, QSerialPort::OneStop, QSerialPort::EvenParity};
    const std::optional<PortChoice> choice =
        askWith(QStringLiteral("ttyS0"), before, ports, [&](SetupForm *form, const Controls &c) {
            // The controls are changed before leaving, so the test covers discarding edits and not
            // just closing an untouched dialog.
            c.port->setEditText(QStringLiteral("ttyUSB0"));
            c.baudRate->setEditText(QStringLiteral("115200"));
            c.parity->setEditText(QStringLiteral("None"));
            if (byButton)
                c.cancel->click();
            else
                form->close();
        });
    QVERIFY(!choice);
}

void PortSettingsTest::windowAppliesChoice_data() {
    QTest::addColumn<bool>("ok");
    QTest::newRow("OK: the port opens again with the choice") << true;
    QTest::newRow("Cancel: the port stays as it was") << false;
}

void PortSettingsTest::windowAppliesChoice() {
    QFETCH(bool, ok);

    WindowFixture f;
    QVERIFY(f.startConnected());
    const LineSettings before = f.connection().lineSettings();
    // Only baud rate and stop bits are edited below. The other three values must therefore equal
    // those the fixture connects with, or the OK row fails.
    const LineSettings chosen{115200, QSerialPort::Data8, QSerialPort::TwoStop, QSerialPort::NoParity,
                              QSerialPort::NoFlowControl};

    // Registered before the button is clicked, because the dialog opens from within that click.
    auto ran = onNextModal([&](QWidget *modal) {
        auto *form = qobject_cast<SetupForm *>(modal);
        QVERIFY2(form, "the settings dialog did not show");
        const Controls c(*form);
        QCOMPARE(c.port->currentText(), f.box.portPath());
        c.baudRate->setEditText(QStringLiteral("115200"));
        c.stopBits->setEditText(QStringLiteral("2"));
        (ok ? c.ok : c.cancel)->click();
    });
    // Goes through the window's own button, so the path from the button to the applied settings is
    // tested as well.
    findControl<QPushButton>(*f.window, "BPortSettings")->click();
    QVERIFY(*ran);

    QCOMPARE(f.connection().lineSettings(), ok ? chosen : before);
    // Either way the window ends up connected to the box, and a command reaches it.
    QTRY_VERIFY(statusMessage(*f.window).contains(QStringLiteral("connected")));
    // The order matters: wait until the window is idle, then clear what the box has received, so
    // that traffic from connecting cannot be mistaken for the command sent below.
    QVERIFY(f.waitIdle());
    f.box.clearReceived();
    f.selectFamily(Family::p14);
    // The button may be enabled only some time after the family is selected, and clicking a
    // disabled button does nothing.
    QTRY_VERIFY(findControl<QPushButton>(*f.window, "BtnID")->isEnabled());
    findControl<QPushButton>(*f.window, "BtnID")->click();
    QVERIFY(f.box.waitForReceived("p14  id\n", 5000));
}

// Supplies main() with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(PortSettingsTest)
#include "tst_portsettings.moc"
