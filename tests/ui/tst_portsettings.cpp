// The port settings dialog: port list, choosing a port, list width, and OK / Cancel down to the port's termios.
#include "serial/LineSettings.h"
#include "serial/SerialPort.h"
#include "support/ModalDriver.h"
#include "support/ScriptedPorts.h"
#include "tools/boxsim/BoxSimulator.h"
#include "ui/SetupForm.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>

#include <termios.h>

Q_DECLARE_METATYPE(LineSettings)
Q_DECLARE_METATYPE(QList<PortInfo>)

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

ScriptedPortSource sourceOf(const QList<PortInfo> &ports) {
    ScriptedPortSource source;
    source.list = ports;
    return source;
}

// n ports with long device names, so the entries are wider than the box.
QList<PortInfo> longNamedPorts(int n) {
    QList<PortInfo> ports;
    for (int i = 0; i < n; ++i)
        ports.append({QStringLiteral("ttyUSB%1").arg(i),
                      QStringLiteral("Future Technology Devices International FT232R USB UART %1").arg(i)});
    return ports;
}

// Runs ShowPortSettings with action applied to the dialog once it shows.
bool showDialog(SerialPort &serial, const PortSource &ports, std::function<void(SetupForm *)> action) {
    auto ran = onNextModal([&](QWidget *modal) {
        auto *form = qobject_cast<SetupForm *>(modal);
        QVERIFY2(form, "the settings dialog did not show");
        action(form);
    });
    const bool result = ShowPortSettings(serial, ports, nullptr);
    if (!*ran)
        qWarning("the settings dialog was never answered");
    return result;
}

} // namespace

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
    void okStoresChoicesInPort_data();
    void okStoresChoicesInPort();
    void okTakesPortTextAsTyped();
    void cancelChangesNothing_data();
    void cancelChangesNothing();
};

void PortSettingsTest::portList_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("boxText"); // what choosing the entry leaves in the port box

    const auto row = [](const char *name, int index, const char *entry, const char *boxText) {
        QTest::newRow(name) << index << QString::fromUtf8(entry) << QString::fromUtf8(boxText);
    };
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
    QCOMPARE(BuildPortList(ports).value(row), entry);

    SetupForm form(ports);
    QCOMPARE(form.portBox->count(), SystemPorts.size());
    QCOMPARE(form.portBox->itemText(row), entry);

    form.portBox->setEditText(QStringLiteral("COM1"));
    form.ComComboBox1DropDown();
    QCOMPARE(form.portBox->currentText(), QString());
    form.portBox->setCurrentIndex(row);
    form.ComComboBox1CloseUp();
    QCOMPARE(form.portBox->currentText(), boxText);
}

void PortSettingsTest::closingListWithoutChoice_data() {
    QTest::addColumn<QList<PortInfo>>("ports");
    QTest::addColumn<QString>("boxText");

    QTest::newRow("ports listed: the first one") << SystemPorts << "ttyS0";
    QTest::newRow("no ports: stays empty") << QList<PortInfo>() << "";
}

void PortSettingsTest::closingListWithoutChoice() {
    QFETCH(QList<PortInfo>, ports);
    QFETCH(QString, boxText);

    const ScriptedPortSource source = sourceOf(ports);
    SetupForm form(source);
    form.portBox->setEditText(QStringLiteral("ttyUSB3"));
    form.ComComboBox1DropDown();
    form.ComComboBox1CloseUp();
    QCOMPARE(form.portBox->currentText(), boxText);
}

void PortSettingsTest::choosingFromOpenList() {
    // Through the real list: the popup closes before the chosen item becomes current, and the box must still end
    // up with the bare name, not the whole entry.
    const ScriptedPortSource ports = sourceOf(SystemPorts);
    SetupForm form(ports);
    form.portBox->setEditText(QStringLiteral("COM1"));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    form.portBox->showPopup();
    QAbstractItemView *list = form.portBox->view();
    QTRY_VERIFY(list->isVisible());
    QCOMPARE(form.portBox->currentText(), QString()); // opening the list cleared the box

    list->setCurrentIndex(list->model()->index(2, 0));
    QTest::keyClick(list, Qt::Key_Return);
    QTRY_COMPARE(form.portBox->currentText(), QStringLiteral("ttyUSB0"));
    QVERIFY(!list->isVisible());

    // Open again and leave with Escape: nothing chosen, so the first port.
    form.portBox->showPopup();
    QTRY_VERIFY(list->isVisible());
    QTest::keyClick(list, Qt::Key_Escape);
    QTRY_COMPARE(form.portBox->currentText(), QStringLiteral("ttyS0"));
    QVERIFY(form.isVisible()); // Escape closed the list, not the dialog
}

void PortSettingsTest::dropDownWidth_data() {
    QTest::addColumn<QList<PortInfo>>("ports");
    QTest::addColumn<bool>("scrolls");

    // The list shows eight rows; a ninth entry brings the scroll bar.
    QTest::newRow("short entries") << QList<PortInfo>{{QStringLiteral("ttyS0"), QString()}} << false;
    QTest::newRow("long entries, no scrolling") << longNamedPorts(3) << false;
    QTest::newRow("long entries, eight") << longNamedPorts(8) << false;
    QTest::newRow("long entries, nine") << longNamedPorts(9) << true;
    QTest::newRow("long entries, scroll bar") << longNamedPorts(12) << true;
}

void PortSettingsTest::dropDownWidth() {
    QFETCH(QList<PortInfo>, ports);
    QFETCH(bool, scrolls);

    const ScriptedPortSource source = sourceOf(ports);
    SetupForm form(source);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    DropDownComboBox *box = form.portBox;
    box->showPopup();
    QAbstractItemView *list = box->view();
    QTRY_VERIFY(list->isVisible());

    int widest = 0;
    for (int i = 0; i < box->count(); ++i)
        widest = qMax(widest, QFontMetrics(box->font()).horizontalAdvance(box->itemText(i)));
    // Every entry fits beside the scroll bar, with a margin either side of the text.
    QCOMPARE(list->verticalScrollBar()->isVisible(), scrolls);
    QVERIFY2(list->viewport()->width() >= widest + 6,
             qPrintable(QStringLiteral("list %1 px for text %2 px").arg(list->viewport()->width()).arg(widest)));
    QVERIFY(list->width() >= box->width());
    box->hidePopup();
}

void PortSettingsTest::showsCurrentSettings_data() {
    QTest::addColumn<QString>("device");
    QTest::addColumn<LineSettings>("settings");
    QTest::addColumn<QStringList>("texts"); // the six boxes, port first

    QTest::newRow("at start") << QString() << LineSettings{} << QStringList{"COM1", "57600", "8", "1", "None", "None"};
    QTest::newRow("changed") << "ttyUSB0" << LineSettings{6, 1, 2, 2, 2}
                             << QStringList{"ttyUSB0", "9600", "7", "2", "Even", "HardWare"};
    QTest::newRow("table ends") << "/dev/pts/7" << LineSettings{17, 3, 1, 4, 1}
                                << QStringList{"/dev/pts/7", "921600", "5", "1.5", "Space", "Software"};
}

void PortSettingsTest::showsCurrentSettings() {
    QFETCH(QString, device);
    QFETCH(LineSettings, settings);
    QFETCH(QStringList, texts);

    SerialPort serial;
    if (!device.isEmpty())
        serial.setDevice(device);
    serial.setSettings(settings);
    const ScriptedPortSource ports = sourceOf(SystemPorts);

    QStringList shown;
    const bool accepted = showDialog(serial, ports, [&](SetupForm *form) {
        for (QComboBox *box : {static_cast<QComboBox *>(form->portBox), form->baudRateBox, form->dataBitsBox,
                               form->stopBitsBox, form->parityBox, form->flowControlBox})
            shown << box->currentText();
        // The lists are filled, whatever the current values.
        QCOMPARE(form->portBox->count(), SystemPorts.size());
        QCOMPARE(form->baudRateBox->count(), BaudRateTexts().texts.size());
        QCOMPARE(form->flowControlBox->itemText(2), QStringLiteral("HardWare"));
        form->cancelButton->click();
    });
    QVERIFY(!accepted);
    QCOMPARE(shown, texts);
}

void PortSettingsTest::okStoresChoicesInPort_data() {
    QTest::addColumn<QStringList>("typed"); // baud rate, data bits, stop bits, parity, flow control
    QTest::addColumn<LineSettings>("stored");
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("cflagSet"); // among CSTOPB and CRTSCTS: the bits that must be set in c_cflag
    QTest::addColumn<int>("iflagSet"); // among IXON and IXOFF: the bits that must be set in c_iflag

    QTest::newRow("unchanged") << QStringList{"57600", "8", "1", "None", "None"} << LineSettings{11, 0, 0, 0, 0}
                               << int(B57600) << 0 << 0;
    QTest::newRow("9600 7E2 software") << QStringList{"9600", "7", "2", "Even", "Software"}
                                       << LineSettings{6, 1, 2, 2, 1} << int(B9600) << int(CSTOPB) << int(IXON | IXOFF);
    QTest::newRow("115200 5O1 hardware, small letters")
        << QStringList{"115200", "5", "1", "odd", "hardware"} << LineSettings{12, 3, 0, 1, 2} << int(B115200)
        << int(CRTSCTS) << 0;
    QTest::newRow("921600 6M1") << QStringList{"921600", "6", "1", "MARK", "None"} << LineSettings{17, 2, 0, 3, 0}
                                << int(B921600) << 0 << 0;
    QTest::newRow("unknown texts fall back")
        << QStringList{"57,600", "9", "3", "Parity", "xon"} << LineSettings{6, 0, 0, 0, 0} << int(B9600) << 0 << 0;
}

void PortSettingsTest::okStoresChoicesInPort() {
    QFETCH(QStringList, typed);
    QFETCH(LineSettings, stored);
    QFETCH(int, speed);
    QFETCH(int, cflagSet);
    QFETCH(int, iflagSet);

    BoxSimulator box;
    QVERIFY(box.start());
    SerialPort serial;
    serial.setDevice(box.portPath());
    QVERIFY(serial.open());
    QSignalSpy status(&serial, &SerialPort::status);
    const ScriptedPortSource ports = sourceOf(SystemPorts);

    const bool accepted = showDialog(serial, ports, [&](SetupForm *form) {
        QCOMPARE(form->portBox->currentText(), box.portPath());
        form->baudRateBox->setEditText(typed[0]);
        form->dataBitsBox->setEditText(typed[1]);
        form->stopBitsBox->setEditText(typed[2]);
        form->parityBox->setEditText(typed[3]);
        form->flowControlBox->setEditText(typed[4]);
        QTest::mouseClick(form->okButton, Qt::LeftButton);
    });
    QVERIFY(accepted);

    // OK closes the port, even with nothing changed; opening it again is the caller's part.
    QVERIFY(!serial.isActive());
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.first().value(0).toInt(), int(HR_SerialClose));
    QCOMPARE(serial.device(), box.portPath());
    const LineSettings now = serial.settings();
    QCOMPARE(now.BaudRate, stored.BaudRate);
    QCOMPARE(now.DataBits, stored.DataBits);
    QCOMPARE(now.StopBits, stored.StopBits);
    QCOMPARE(now.Parity, stored.Parity);
    QCOMPARE(now.FlowControl, stored.FlowControl);

    // Opened again, the port runs with the chosen line settings. A pseudo-terminal always reports eight data
    // bits without parity (its driver forces them), so those two are checked in the stored settings above only.
    QVERIFY(serial.open());
    termios tio{};
    QCOMPARE(tcgetattr(serial.handle(), &tio), 0);
    QCOMPARE(int(cfgetospeed(&tio)), speed);
    QCOMPARE(int(cfgetispeed(&tio)), speed);
    QCOMPARE(int(tio.c_cflag & (CSTOPB | CRTSCTS)), cflagSet);
    QCOMPARE(int(tio.c_iflag & (IXON | IXOFF)), iflagSet);
    serial.close();
}

void PortSettingsTest::okTakesPortTextAsTyped() {
    SerialPort serial;
    const ScriptedPortSource ports = sourceOf(SystemPorts);
    const QString typed = QStringLiteral(" ttyusb1 ");
    const bool accepted = showDialog(serial, ports, [&](SetupForm *form) {
        form->portBox->setEditText(typed);
        form->okButton->click();
    });
    QVERIFY(accepted);
    QCOMPARE(serial.device(), typed); // no trimming, no check, no case change
}

void PortSettingsTest::cancelChangesNothing_data() {
    QTest::addColumn<bool>("byButton"); // Cancel pressed, or the window closed by its frame

    QTest::newRow("Cancel") << true;
    QTest::newRow("window closed") << false;
}

void PortSettingsTest::cancelChangesNothing() {
    QFETCH(bool, byButton);

    BoxSimulator box;
    QVERIFY(box.start());
    SerialPort serial;
    serial.setDevice(box.portPath());
    const LineSettings before{8, 0, 0, 2, 0}; // 19200 8E1
    serial.setSettings(before);
    QVERIFY(serial.open());
    QSignalSpy status(&serial, &SerialPort::status);
    const ScriptedPortSource ports = sourceOf(SystemPorts);

    const bool accepted = showDialog(serial, ports, [&](SetupForm *form) {
        form->portBox->setEditText(QStringLiteral("ttyUSB0"));
        form->baudRateBox->setEditText(QStringLiteral("115200"));
        form->parityBox->setEditText(QStringLiteral("None"));
        if (byButton)
            form->cancelButton->click();
        else
            form->close();
    });
    QVERIFY(!accepted);

    QCOMPARE(status.count(), 0); // neither closed nor opened again
    QVERIFY(serial.isActive());
    QCOMPARE(serial.device(), box.portPath());
    QCOMPARE(serial.settings().BaudRate, before.BaudRate);
    QCOMPARE(serial.settings().Parity, before.Parity);

    // The port still carries lines to the box.
    QVERIFY(serial.write("*\n") == 2);
    QVERIFY(serial.flush());
    QVERIFY(box.waitForReceived("*\n", 5000));
}

QTEST_MAIN(PortSettingsTest)
#include "tst_portsettings.moc"
