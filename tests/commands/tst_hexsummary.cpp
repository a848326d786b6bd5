// The summary of a hex file: data bytes, the address ranges with extended address records applied, the short hash.
#include "commands/HexFile.h"
#include "commands/HexSummary.h"
#include "support/HexImage.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QTest>

class TestHexSummary : public QObject {
    Q_OBJECT

private slots:
    void summary_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("dataBytes");
        QTest::addColumn<QStringList>("ranges");

        // Worked out by hand:
        //   :020000040000FA       linear base 0x0000_0000
        //   :0400000001020304F2   4 bytes at 0x0000           -> 0x0000-0x0003
        //   :0400040005060708DE   4 bytes at 0x0004 (touches) -> 0x0000-0x0007
        //   :02001000AABB89       2 bytes at 0x0010: a gap of 0x0008-0x000F -> 0x0010-0x0011
        //   :020000040001F9       linear base 0x0001_0000
        //   :040000001122334452   4 bytes at 0x10000          -> 0x10000-0x10003
        //   :020000021000EC       segment base 0x1000 x 16 = 0x10000
        //   :0200040055663F       2 bytes at 0x10004 (touches) -> 0x10000-0x10005
        //   :020000040000FA       linear base 0 again
        //   :020006000708E9       2 bytes at 0x0006, already counted (written twice)
        //   :00000001FF           end; the record after it is not part of the image
        //   :0100200009D6
        // 8 + 2 + 6 = 16 data bytes; eight-digit addresses since one range lies above 0xFFFF.
        QTest::newRow("extended addresses and a gap")
            << hexFileText({":020000040000FA", ":0400000001020304F2", ":0400040005060708DE", ":02001000AABB89",
                            ":020000040001F9", ":040000001122334452", ":020000021000EC", ":0200040055663F",
                            ":020000040000FA", ":020006000708E9", ":00000001FF", ":0100200009D6"})
            << qint64(16) << QStringList{"0x00000000-0x00000007", "0x00000010-0x00000011", "0x00010000-0x00010005"};
        // Below 64 KiB the addresses keep four digits; records out of order are sorted.
        QTest::newRow("small, out of order") << hexFileText({":02001000AABB89", ":0400000001020304F2", ":00000001FF"})
                                             << qint64(6) << QStringList{"0x0000-0x0003", "0x0010-0x0011"};
        QTest::newRow("no data") << hexFileText({":00000001FF"}) << qint64(0) << QStringList{};
        // A damaged record (bad checksum) holds no bytes the summary could trust.
        QTest::newRow("damaged record skipped")
            << hexFileText({":0400000001020304F3", ":02001000AABB89", ":00000001FF"}) << qint64(2)
            << QStringList{"0x0010-0x0011"};
    }

    void summary() {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, dataBytes);
        QFETCH(QStringList, ranges);
        const QByteArray sha = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
        const HexSummary summary = summarizeHex(splitHexLines(bytes), sha);
        QCOMPARE(summary.dataBytes, dataBytes);
        const QJsonObject json = summary.toJson();
        QStringList shown;
        for (const QJsonValue &range : json.value("ranges").toArray())
            shown << range.toString();
        QCOMPARE(shown, ranges);
        QCOMPARE(json.value("bytes").toInteger(), dataBytes);
        QCOMPARE(summary.shortSha, QString::fromLatin1(sha.toHex().left(12)));
        QCOMPARE(json.value("sha256").toString(), summary.shortSha);
        QVERIFY(summary.text().contains(ranges.join(", ")));
        QVERIFY(summary.text().endsWith("; sha256 " + summary.shortSha));
    }
};

QTEST_GUILESS_MAIN(TestHexSummary)
#include "tst_hexsummary.moc"
