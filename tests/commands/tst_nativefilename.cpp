// File names between bytes and text: every byte string comes back whole, a valid UTF-8 name reads as Qt reads it,
// and only bytes outside well-formed UTF-8 (overlong forms, surrogates, cut sequences, stray continuation bytes)
// count as not UTF-8.
#include "commands/NativeFileName.h"

#include <QFile>
#include <QTest>

class TestNativeFileName : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data() {
        QTest::addColumn<QByteArray>("native");
        QTest::addColumn<bool>("utf8");
        QTest::newRow("ASCII") << QByteArray("/tmp/blink.hex") << true;
        QTest::newRow("two, three and four bytes")
            << QByteArray("caf\xC3\xA9 \xE3\x83\x86 \xF0\x9F\x98\x80.hex") << true;
        QTest::newRow("Latin-1 byte") << QByteArray("caf\xE9.hex") << false;
        QTest::newRow("stray continuation byte") << QByteArray("a\x80z") << false;
        QTest::newRow("overlong slash") << QByteArray("a\xC0\xAF") << false;
        QTest::newRow("encoded surrogate") << QByteArray("\xED\xA0\x80") << false;
        QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false;
        QTest::newRow("cut sequence at the end") << QByteArray("x\xF0\x9F\x98") << false;
        QTest::newRow("four bytes, then a stray byte") << QByteArray("\xF0\x9F\x98\x80\x80") << false;
        QTest::newRow("every high byte") << [] {
            QByteArray all;
            for (int b = 0x80; b <= 0xFF; ++b)
                all += char(b);
            return all;
        }() << false;
    }
    void roundTrip() {
        QFETCH(QByteArray, native);
        QFETCH(bool, utf8);
        const QString name = fileNameFromNative(native);
        QCOMPARE(nativeFileName(name), native);
        QCOMPARE(holdsNonUtf8Bytes(name), !utf8);
        if (utf8)
            QCOMPARE(name, QFile::decodeName(native));
    }
};

QTEST_GUILESS_MAIN(TestNativeFileName)
#include "tst_nativefilename.moc"
