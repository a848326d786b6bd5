// Serial numbers in a hex image: each format's bytes, the data records patched with them (worked out by hand), the
// number read back, and what is refused before anything could be sent.
#include "commands/HexCheck.h"
#include "commands/SerialNumberFormat.h"

#include <QTest>

namespace {

// The fixture: 01 02 03 04 at 0x0000, 05 06 07 08 at 0x0004, nothing at 0x0008 on, AA BB at 0x10000.
const QList<QByteArray> Image{
    ":020000040000FA",     // 0: extended linear address 0
    ":0400000001020304F2", // 1: 0x0000
    ":0400040005060708DE", // 2: 0x0004
    ":020000040001F9",     // 3: extended linear address 1
    ":02000000AABB99",     // 4: 0x10000
    ":00000001FF",         // 5: end of file
};

QByteArray joined(const QList<QByteArray> &lines) {
    QByteArray text;
    for (const QByteArray &line : lines)
        text += line + "\n";
    return text;
}

} // namespace

class TestSerialNumberFormat : public QObject {
    Q_OBJECT

private slots:
    // Each format written into the fixture. The records were worked out by hand: the checksum is the two's complement
    // of the low byte of the sum of count, address, type and data.
    void patchedRecords_data() {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<quint64>("number");
        QTest::addColumn<QList<int>>("lines");
        QTest::addColumn<QList<QByteArray>>("records");
        // le-2 @1, 0x1234 -> 34 12: 01 34 12 04; 04+00+00+00+01+34+12+04 = 4F, checksum B1.
        QTest::newRow("le-2") << "@0x0001:le-2" << quint64(0x1234) << QList<int>{1}
                              << QList<QByteArray>{":0400000001341204B1"};
        // be-4 @2, 0xA1B2C3D4 across two records: 01 02 A1 B2 (04+01+02+A1+B2 = 15A, checksum A6) and C3 D4 07 08
        // (04+04+C3+D4+07+08 = 1AE, checksum 52).
        QTest::newRow("be-4 across two records") << "@2:be-4" << quint64(0xA1B2C3D4) << QList<int>{1, 2}
                                                 << QList<QByteArray>{":040000000102A1B2A6", ":04000400C3D4070852"};
        // ascii-4 @4, 42 -> "0042" = 30 30 34 32; 04+04+30+30+34+32 = CE, checksum 32.
        QTest::newRow("ascii-4") << "@4:ascii-4" << quint64(42) << QList<int>{2}
                                 << QList<QByteArray>{":040004003030343232"};
        // bcd-2 @0, 1234 -> 12 34; 04+12+34+03+04 = 51, checksum AF.
        QTest::newRow("bcd-2") << "@0:bcd-2" << quint64(1234) << QList<int>{1}
                               << QList<QByteArray>{":0400000012340304AF"};
        // retlw12-1 @0, 0xAB -> word 0x08AB, low byte first: AB 08; 04+AB+08+03+04 = BE, checksum 42.
        QTest::newRow("retlw12-1") << "@0:retlw12-1" << quint64(0xAB) << QList<int>{1}
                                   << QList<QByteArray>{":04000000AB08030442"};
        // retlw14-2 @4, 0x0102 -> 0x3402 then 0x3401 (least significant byte first): 02 34 01 34;
        // 04+04+02+34+01+34 = 73, checksum 8D.
        QTest::newRow("retlw14-2") << "@0x4:retlw14-2" << quint64(0x0102) << QList<int>{2}
                                   << QList<QByteArray>{":04000400023401348D"};
        // retlw16-2 @2, 0x0A0B -> 0x0C0B, 0x0C0A: 0B 0C | 0A 0C; 01 02 0B 0C (04+01+02+0B+0C = 1E, checksum E2) and
        // 0A 0C 07 08 (04+04+0A+0C+07+08 = 2D, checksum D3).
        QTest::newRow("retlw16-2 across two records")
            << "@2:retlw16-2" << quint64(0x0A0B) << QList<int>{1, 2}
            << QList<QByteArray>{":0400000001020B0CE2", ":040004000A0C0708D3"};
        // le-2 @0x10000 (behind the extended address record), 0xBEEF -> EF BE; 02+EF+BE = 1AF, checksum 51.
        QTest::newRow("after an extended address")
            << "@0x10000:le-2" << quint64(0xBEEF) << QList<int>{4} << QList<QByteArray>{":02000000EFBE51"};
        // The largest number of a format still fits: be-1 255 -> FF at 7; 04+04+05+06+07+FF = 119, checksum E7.
        QTest::newRow("largest of be-1") << "@7:be-1" << quint64(255) << QList<int>{2}
                                         << QList<QByteArray>{":04000400050607FFE7"};
    }
    void patchedRecords() {
        QFETCH(QString, serial);
        QFETCH(quint64, number);
        QFETCH(QList<int>, lines);
        QFETCH(QList<QByteArray>, records);
        QString error;
        const std::optional<SerialOption> parsed = parseSerialOption(serial, &error);
        QVERIFY2(parsed, qPrintable(error));
        const std::optional<QByteArray> bytes = parsed->format.encode(number);
        QVERIFY(bytes);
        const std::optional<QList<QByteArray>> patched = patchHexImage(Image, parsed->address, *bytes, &error);
        QVERIFY2(patched, qPrintable(error));
        QList<QByteArray> expected = Image;
        for (qsizetype i = 0; i < lines.size(); ++i)
            expected[lines.at(i)] = records.at(i);
        QCOMPARE(*patched, expected);
        QVERIFY(!checkHexFile(joined(*patched)));
        // Read back from the patched records, the number is the one written.
        const std::optional<QByteArray> read = readHexImage(*patched, parsed->address, parsed->format.imageBytes());
        QVERIFY(read);
        QCOMPARE(parsed->format.decode(*read), std::optional<quint64>(number));
    }

    // Refused before anything is sent: the option's value, and a number its format cannot hold.
    void refusedValues_data() {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("why");
        QTest::newRow("no address") << "1000:le-2"
                                    << "START[+STEP]@ADDRESS:FORMAT";
        QTest::newRow("no format") << "1000@0x10"
                                   << "START[+STEP]@ADDRESS:FORMAT";
        QTest::newRow("unknown format") << "1@0:word-2"
                                        << "is not a format";
        QTest::newRow("length glued") << "1@0:le2"
                                      << "is not a format";
        QTest::newRow("length 0") << "1@0:le-0"
                                  << "length of 1 to 8";
        QTest::newRow("le longer than a number") << "1@0:le-9"
                                                 << "length of 1 to 8";
        QTest::newRow("ascii longer than a number") << "1@0:ascii-21"
                                                    << "length of 1 to 20";
        QTest::newRow("start not a number") << "12a@0:le-2"
                                            << "start \"12a\"";
        QTest::newRow("negative start") << "-1@0:le-2"
                                        << "start \"-1\"";
        QTest::newRow("step 0") << "1+0@0:le-2"
                                << "step \"0\"";
        QTest::newRow("two steps") << "1+1+1@0:le-2"
                                   << "START or START+STEP";
        QTest::newRow("address past 32 bits") << "1@0x100000000:le-2"
                                              << "address";
        QTest::newRow("number runs past the top") << "1@0xFFFFFFFF:le-2"
                                                  << "past address";
        QTest::newRow("start too large for le-1") << "256@0:le-1"
                                                  << "does not fit le-1 (at most 255)";
        QTest::newRow("start too large for ascii-2") << "100@0:ascii-2"
                                                     << "at most 99";
        QTest::newRow("start too large for bcd-1") << "0x64@0:bcd-1"
                                                   << "at most 99";
        QTest::newRow("start too large for retlw14-1") << "256@0:retlw14-1"
                                                       << "at most 255";
    }
    void refusedValues() {
        QFETCH(QString, serial);
        QFETCH(QString, why);
        QString error;
        QVERIFY(!parseSerialOption(serial, &error));
        QVERIFY2(error.contains(why), qPrintable(error));
    }

    // A number whose bytes are not all inside the file's data records is refused, named by its first missing byte.
    void outsideTheDataRecords_data() {
        QTest::addColumn<quint32>("address");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("missing");
        QTest::newRow("in the gap") << quint32(0x0008) << 2 << "0x0008";
        QTest::newRow("running into the gap") << quint32(0x0006) << 4 << "0x0008";
        QTest::newRow("before the second block") << quint32(0xFFFF) << 2 << "0xFFFF";
        QTest::newRow("past the last byte") << quint32(0x10001) << 2 << "0x10002";
    }
    void outsideTheDataRecords() {
        QFETCH(quint32, address);
        QFETCH(int, count);
        QFETCH(QString, missing);
        QString error;
        QVERIFY(!patchHexImage(Image, address, QByteArray(count, '\x11'), &error));
        QVERIFY2(error.contains(QStringLiteral("address %1 is not inside").arg(missing)), qPrintable(error));
        QVERIFY(!readHexImage(Image, address, count));
    }

    // Bytes that no number of the format gives do not decode: the campaign counts them as undecodable.
    void undecodableBytes_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("bcd nibble above 9") << "bcd-1" << QByteArray::fromHex("1A");
        QTest::newRow("ascii not a digit") << "ascii-2" << QByteArray("4x");
        QTest::newRow("retlw14 with the 12-bit opcode") << "retlw14-1" << QByteArray::fromHex("2A08");
        QTest::newRow("retlw12 erased word") << "retlw12-1" << QByteArray::fromHex("FF0F");
        QTest::newRow("too few bytes") << "le-4" << QByteArray::fromHex("010203");
    }
    void undecodableBytes() {
        QFETCH(QString, format);
        QFETCH(QByteArray, bytes);
        QString error;
        const std::optional<SerialNumberFormat> parsed = parseSerialNumberFormat(format, &error);
        QVERIFY2(parsed, qPrintable(error));
        QVERIFY(!parsed->decode(bytes));
    }

    // Too large for its format: nothing to write (a counter that ran past its format stops the run).
    void tooLargeIsNotEncoded() {
        QString error;
        QVERIFY(!parseSerialNumberFormat(QStringLiteral("le-2"), &error)->encode(0x10000));
        QVERIFY(!parseSerialNumberFormat(QStringLiteral("ascii-3"), &error)->encode(1000));
        QVERIFY(parseSerialNumberFormat(QStringLiteral("le-8"), &error)->encode(~quint64(0)));
        QCOMPARE(*parseSerialNumberFormat(QStringLiteral("ascii-20"), &error)->encode(~quint64(0)),
                 QByteArray("18446744073709551615"));
    }
};

QTEST_GUILESS_MAIN(TestSerialNumberFormat)
#include "tst_serialnumberformat.moc"
