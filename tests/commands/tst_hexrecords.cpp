// The Intel HEX record writer: each record's layout and checksum, and that the file check takes what it writes (and
// refuses a record asked for with a wrong checksum).
#include "commands/HexCheck.h"
#include "commands/HexRecords.h"

#include <QTest>

class TestHexRecords : public QObject {
    Q_OBJECT

private slots:
    // Checksums worked out by hand.
    void records_data() {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("data") << hexDataRecord(0x0000, QByteArray::fromHex("01020304"))
                              << QByteArray(":0400000001020304F2");
        QTest::newRow("data at 0x0010") << hexDataRecord(0x0010, QByteArray::fromHex("AABB"))
                                        << QByteArray(":02001000AABB89");
        QTest::newRow("data, address and bytes above 0x7F")
            << hexDataRecord(0xFFF0, QByteArray::fromHex("FF80")) << QByteArray(":02FFF000FF8090");
        QTest::newRow("extended linear address 0")
            << hexExtendedLinearAddressRecord(0) << QByteArray(":020000040000FA");
        QTest::newRow("extended linear address 1")
            << hexExtendedLinearAddressRecord(1) << QByteArray(":020000040001F9");
        QTest::newRow("extended segment address")
            << hexExtendedSegmentAddressRecord(0x1000) << QByteArray(":020000021000EC");
        QTest::newRow("end of file") << hexEndRecord() << QByteArray(":00000001FF");
        QTest::newRow("checksum one too high") << hexRecord(HexRecordType::Data, 0, QByteArray::fromHex("01020304"), 1)
                                               << QByteArray(":0400000001020304F3");
        QTest::newRow("checksum wraps below zero")
            << hexRecord(HexRecordType::EndOfFile, 0, {}, 1) << QByteArray(":0000000100");
    }

    void records() {
        QFETCH(QByteArray, record);
        QFETCH(QByteArray, expected);
        QCOMPARE(record, expected);
    }

    // The file check is the other side of the checksum rule: it takes every record written right, the largest sums
    // included, and refuses one asked for with a wrong checksum, naming the right one.
    void fileCheckAgrees_data() {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("fault");
        QTest::newRow("255 bytes of 0xFF") << hexDataRecord(0xFFFF, QByteArray(255, char(0xFF))) << QString();
        QTest::newRow("one of each byte") << hexDataRecord(0x1234, [] {
            QByteArray bytes;
            for (int i = 0; i < 255; ++i)
                bytes += char(i);
            return bytes;
        }()) << QString();
        QTest::newRow("wrong checksum") << hexRecord(HexRecordType::Data, 0, QByteArray::fromHex("01020304"), 1)
                                        << QStringLiteral("bad checksum F3, should be F2");
    }

    void fileCheckAgrees() {
        QFETCH(QByteArray, record);
        QFETCH(QString, fault);
        const std::optional<HexFault> found = checkHexFile(record + "\r\n" + hexEndRecord() + "\r\n");
        QCOMPARE(found ? found->what : QString(), fault);
        if (found)
            QCOMPARE(found->line, 1);
    }
};

QTEST_GUILESS_MAIN(TestHexRecords)
#include "tst_hexrecords.moc"
