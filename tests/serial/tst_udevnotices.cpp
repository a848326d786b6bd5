// The udev watcher: which events count as a plug or an unplug, and that one burst of events makes one notice.
#include "serial/UdevDeviceNotices.h"

#include <QSignalSpy>
#include <QTest>

using Notice = UdevDeviceNotices::Notice;
// QTest::addColumn and QFETCH carry values by meta-type, so the enum has to be declared as one
// before it can be a column.
Q_DECLARE_METATYPE(UdevDeviceNotices::Notice)

class UdevNoticesTest : public QObject {
    Q_OBJECT
private slots:
    void classify_data();
    void classify();
    void burstMakesOneNoticeEach();
};

// Qt Test pairs this with classify() through the _data suffix and runs that slot once for each
// row. Values go in by column order and must match the column types exactly: a bare string literal
// would be stored as a QString, hence the explicit QByteArray around each one.
void UdevNoticesTest::classify_data() {
    QTest::addColumn<QByteArray>("action");
    QTest::addColumn<QByteArray>("subsystem");
    QTest::addColumn<QByteArray>("devtype");
    QTest::addColumn<QByteArray>("devpath");
    QTest::addColumn<bool>("hasParent");
    QTest::addColumn<Notice>("expected");

    const QByteArray usbTty = "/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0";
    const QByteArray acmTty = "/devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/tty/ttyACM0";
    const QByteArray stick = "/devices/pci0000:00/0000:00:14.0/usb1/1-4/1-4:1.0/host6/target6:0:0/6:0:0:0/block/sdb";

    QTest::newRow("adapter plugged") << QByteArray("add") << QByteArray("tty") << QByteArray() << usbTty << true
                                     << Notice::Arrival;
    QTest::newRow("adapter pulled") << QByteArray("remove") << QByteArray("tty") << QByteArray() << usbTty << true
                                    << Notice::Removal;
    QTest::newRow("cdc-acm box plugged") << QByteArray("add") << QByteArray("tty") << QByteArray() << acmTty << true
                                         << Notice::Arrival;
    QTest::newRow("memory stick plugged")
        << QByteArray("add") << QByteArray("block") << QByteArray("disk") << stick << true << Notice::Arrival;
    QTest::newRow("memory stick pulled") << QByteArray("remove") << QByteArray("block") << QByteArray("disk") << stick
                                         << true << Notice::Removal;
    // The whole disk already counts as the arrival, so its partitions must add nothing.
    QTest::newRow("partition of the stick") << QByteArray("add") << QByteArray("block") << QByteArray("partition")
                                            << stick + "/sdb1" << true << Notice::None;
    // Same event as "adapter plugged" except for hasParent, so the missing parent alone must turn
    // Arrival into None.
    QTest::newRow("tty without parent device")
        << QByteArray("add") << QByteArray("tty") << QByteArray() << usbTty << false << Notice::None;
    QTest::newRow("virtual console added") << QByteArray("add") << QByteArray("tty") << QByteArray()
                                           << QByteArray("/devices/virtual/tty/tty63") << false << Notice::None;
    // hasParent is true here, so the parent check can't explain the None; only the devpath differs
    // from "adapter pulled".
    QTest::newRow("virtual console removed") << QByteArray("remove") << QByteArray("tty") << QByteArray()
                                             << QByteArray("/devices/virtual/tty/tty63") << true << Notice::None;
    // Differs from "memory stick plugged" only in its virtual devpath.
    QTest::newRow("loop disk set up") << QByteArray("add") << QByteArray("block") << QByteArray("disk")
                                      << QByteArray("/devices/virtual/block/loop7") << true << Notice::None;
    // Same stick as above, so the action alone decides: neither "change" here nor "bind" below is
    // a plug or an unplug.
    QTest::newRow("media changed") << QByteArray("change") << QByteArray("block") << QByteArray("disk") << stick << true
                                   << Notice::None;
    QTest::newRow("driver bound") << QByteArray("bind") << QByteArray("tty") << QByteArray() << usbTty << true
                                  << Notice::None;
}

void UdevNoticesTest::classify() {
    QFETCH(QByteArray, action);
    QFETCH(QByteArray, subsystem);
    QFETCH(QByteArray, devtype);
    QFETCH(QByteArray, devpath);
    QFETCH(bool, hasParent);
    QFETCH(Notice, expected);

    // The fields are filled by position, and four of them are QByteArrays, so a swapped pair would
    // still compile.
    const UdevDeviceNotices::Event event{action, subsystem, devtype, devpath, hasParent};
    QCOMPARE(UdevDeviceNotices::classify(event), expected);
}

void UdevNoticesTest::burstMakesOneNoticeEach() {
    // The real watcher: without udevd (containers, CI) it is built all the same and stays quiet.
    UdevDeviceNotices notices;
    // Both spies are connected before the first take(), so even a notice sent too early would be
    // counted.
    QSignalSpy arrived(&notices, &DeviceNotices::arrived);
    QSignalSpy removed(&notices, &DeviceNotices::removed);

    // A stick with a card reader and a serial gadget: several events for one plug, and one unplug.
    notices.take(Notice::Arrival);
    notices.take(Notice::Arrival);
    notices.take(Notice::None);
    notices.take(Notice::Arrival);
    notices.take(Notice::Removal);
    notices.take(Notice::Removal);
    QCOMPARE(arrived.count(), 0); // nothing is reported while the burst may still go on

    // wait() runs the event loop until the signal comes or its timeout passes.
    QVERIFY(arrived.wait());
    // The removal may already have come while the loop ran for the arrival. wait() only reports a
    // new emission, so calling it then would time out and fail the test.
    if (removed.isEmpty())
        QVERIFY(removed.wait());
    // Three arrivals and two removals went in; one notice of each kind comes out.
    QCOMPARE(arrived.count(), 1);
    QCOMPARE(removed.count(), 1);

    // The next plug after the burst is a notice of its own.
    notices.take(Notice::Arrival);
    // The spy keeps its earlier entry, so the count goes from 1 to 2, while the removal count must
    // stay at 1.
    QVERIFY(arrived.wait());
    QCOMPARE(arrived.count(), 2);
    QCOMPARE(removed.count(), 1);
}

// Provides a QCoreApplication, which the event loop behind wait() needs, without requiring a
// display.
QTEST_GUILESS_MAIN(UdevNoticesTest)
#include "tst_udevnotices.moc"
