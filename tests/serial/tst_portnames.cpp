// Tests of the port name rules: device paths, new-port detection, port list entries and the name they give back.
#include "serial/PortNames.h"
#include "support/ScriptedPorts.h"

#include <QTest>

// Apart from the scan, these tests call plain functions with rows of text, and the slots ending in
// _data supply the rows for the slot of the same name. No serial device is needed: the scan reads
// its ports from a scripted source.
class TestPortNames : public QObject {
    Q_OBJECT
private slots:
    void devicePath_data();
    void devicePath();
    void findNewPort_data();
    void findNewPort();
    void lastPos_data();
    void lastPos();
    void portEntry_data();
    void portEntry();
    void scanReplacesTheList();
};

// COM followed by digits only, in either letter case, becomes ttyS with the number lowered by one.
// Other names get /dev/ in front, while a full path and an empty name stay as they are.
void TestPortNames::devicePath_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");

    QTest::newRow("COM1 is the first serial port") << "COM1"
                                                   << "/dev/ttyS0";
    // The whole number is lowered, not its last digit: 10 - 1 = 9.
    QTest::newRow("two digits") << "COM10"
                                << "/dev/ttyS9";
    QTest::newRow("small letters") << "com3"
                                   << "/dev/ttyS2";
    // Lowering 0 would give ttyS-1, so the number must be at least 1 for the COM rule to apply.
    QTest::newRow("COM0 is no COM name") << "COM0"
                                         << "/dev/COM0";
    QTest::newRow("COM without number") << "COM"
                                        << "/dev/COM";
    QTest::newRow("COM with letters") << "COM1a"
                                      << "/dev/COM1a";
    // Qt's toInt accepts a leading sign and would read +1 as 1, giving /dev/ttyS0. The rule
    // therefore has to look at the characters, not just at whether the conversion worked.
    QTest::newRow("signed number") << "COM+1"
                                   << "/dev/COM+1";
    QTest::newRow("bare name") << "ttyUSB0"
                               << "/dev/ttyUSB0";
    // A slash inside the name does not make it a path; only a name that already starts at the root
    // is left alone.
    QTest::newRow("pseudo-terminal as Qt names it") << "pts/3"
                                                    << "/dev/pts/3";
    QTest::newRow("path stays") << "/dev/ttyACM0"
                                << "/dev/ttyACM0";
    // Adding the prefix here would give /dev/, a directory, and hide that no port was chosen.
    QTest::newRow("empty stays empty") << ""
                                       << "";
}

void TestPortNames::devicePath() {
    QFETCH(QString, name);
    QFETCH(QString, path);
    QCOMPARE(devicePathForName(name), path);
}

// The result is the first scanned name that is not among the known ones, or an empty string when
// there is none.
void TestPortNames::findNewPort_data() {
    QTest::addColumn<QStringList>("known");
    QTest::addColumn<QStringList>("scanned");
    QTest::addColumn<QString>("newPort");

    QTest::newRow("one new port") << QStringList{"ttyS0"} << QStringList{"ttyS0", "ttyUSB0"} << "ttyUSB0";
    // ttyUSB1 wins although ttyUSB0 sorts before it, so the scanned list must not be sorted on the
    // way.
    QTest::newRow("two new ports: the first in scan order")
        << QStringList{"ttyS0"} << QStringList{"ttyUSB1", "ttyS0", "ttyUSB0"} << "ttyUSB1";
    QTest::newRow("letter case ignored") << QStringList{"com3"} << QStringList{"COM3"} << "";
    // ttyS0 has gone from the scan, but a port that vanished is not reported; only additions
    // count.
    QTest::newRow("nothing new") << QStringList{"ttyS0", "ttyUSB0"} << QStringList{"ttyUSB0"} << "";
    QTest::newRow("empty scan") << QStringList{"ttyS0"} << QStringList{} << "";
    QTest::newRow("nothing known: the first scanned") << QStringList{} << QStringList{"ttyS0", "ttyUSB0"} << "ttyS0";
}

void TestPortNames::findNewPort() {
    QFETCH(QStringList, known);
    QFETCH(QStringList, scanned);
    QFETCH(QString, newPort);
    QCOMPARE(FindNewPort(known, scanned), newPort);
}

// Positions count from 1, which leaves 0 free to mean not found. Code that cuts at a position has
// to subtract one for Qt's own indexes.
void TestPortNames::lastPos_data() {
    QTest::addColumn<QString>("sub");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pos");

    QTest::newRow("one occurrence") << "(COM"
                                    << "USB Serial Port (COM3)" << 17;
    // The first "(COM" is at position 3 and the last at 12; the last one is wanted because a
    // description may hold such text itself.
    QTest::newRow("last of two") << "(COM"
                                 << "A (COM1) B (COM2)" << 12;
    QTest::newRow("at the start") << "(COM"
                                  << "(COM4)" << 1;
    QTest::newRow("absent") << "(COM"
                            << "FT232R USB UART" << 0;
    QTest::newRow("longer than the text") << "(COM"
                                          << "(CO" << 0;
    QTest::newRow("case matters") << "(COM"
                                  << "x (com1)" << 0;
    // Qt's own search treats an empty string as found, so this case needs an answer of its own: 0,
    // as for an absent text.
    QTest::newRow("empty sub") << ""
                               << "abc" << 0;
}

void TestPortNames::lastPos() {
    QFETCH(QString, sub);
    QFETCH(QString, text);
    QFETCH(int, pos);
    QCOMPARE(LastPos(sub, text), pos);
}

// An entry is the port name padded to five characters, one blank, then the friendly name without
// its "(COM" ending. COM3 therefore has two blanks after it and ttyS0 has one.
void TestPortNames::portEntry_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("friendly");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("chosen");

    QTest::newRow("four-character name, COM ending cut") << "COM3"
                                                         << "USB Serial Port (COM3)"
                                                         << "COM3  USB Serial Port"
                                                         << "COM3";
    QTest::newRow("five-character name") << "ttyS0"
                                         << "16550A"
                                         << "ttyS0 16550A"
                                         << "ttyS0";
    // Padding must not shorten: cutting to the five-character column would leave ttyUS, which
    // names no port. The name is read back up to the blank instead.
    QTest::newRow("long Linux name stays whole") << "ttyUSB0"
                                                 << "FT232R USB UART"
                                                 << "ttyUSB0 FT232R USB UART"
                                                 << "ttyUSB0";
    QTest::newRow("no friendly name") << "COM1"
                                      << ""
                                      << "COM1  "
                                      << "COM1";
    // The cut falls at position 12, and the blank before it goes too, leaving "A (COM1) B".
    // Cutting at the first match would leave just "A".
    QTest::newRow("cut at the last (COM") << "COM7"
                                          << "A (COM1) B (COM7)"
                                          << "COM7  A (COM1) B"
                                          << "COM7";
    // The match is at position 1, so there is no character before it to drop; the friendly part
    // becomes empty and the entry ends after the two blanks.
    QTest::newRow("friendly name is only (COM") << "COM2"
                                                << "(COM2)"
                                                << "COM2  "
                                                << "COM2";
    QTest::newRow("blank right before (COM") << "COM2"
                                             << " (COM2)"
                                             << "COM2  "
                                             << "COM2";
    QTest::newRow("short name") << "S1"
                                << "dev"
                                << "S1    dev"
                                << "S1";
}

void TestPortNames::portEntry() {
    QFETCH(QString, port);
    QFETCH(QString, friendly);
    QFETCH(QString, entry);
    QFETCH(QString, chosen);

    QCOMPARE(formatPortEntry(port, friendly), entry);
    QCOMPARE(portNameFromEntry(entry), chosen);
    // Names that fit the five-character column come back as the column's trimmed first five characters did.
    if (port.size() <= 5)
        QCOMPARE(portNameFromEntry(entry), entry.left(5).trimmed());
}

void TestPortNames::scanReplacesTheList() {
    ScriptedPortSource source;
    source.list = {{"ttyUSB1", "FT232R"}, {"ttyS0", ""}, {"ttyACM0", "CDC"}};
    QStringList list{"stale"};
    ScanComPorts(source, list);
    // The source's order is kept and its descriptions are left out. The extra parentheses keep the
    // commas inside the braces from splitting the macro's arguments.
    QCOMPARE(list, (QStringList{"ttyUSB1", "ttyS0", "ttyACM0"}));

    // The list still holds three names here, so a scan that finds nothing must empty it rather
    // than leave the earlier result standing.
    source.list.clear();
    ScanComPorts(source, list);
    QVERIFY(list.isEmpty());
}

QTEST_APPLESS_MAIN(TestPortNames)
#include "tst_portnames.moc"
