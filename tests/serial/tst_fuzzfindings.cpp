// Inputs with which the fuzz targets in fuzz/ found faults, kept as cases of the normal suite once mended.
#include "serial/PortNames.h"

#include <QTest>

class TestFuzzFindings : public QObject {
    Q_OBJECT
private slots:
    // LastPos with a lone NUL: Qt's lastIndexOf from its default end position matched the string's terminator.
    void lastPosOfNul_data() {
        QTest::addColumn<QString>("sub");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pos");
        const QString nul(QChar(0));
        QTest::newRow("NUL in a text without one") << nul << QStringLiteral("abcd") << 0;
        QTest::newRow("NUL in an empty text") << nul << QString() << 0;
        QTest::newRow("NUL inside the text") << nul << (QStringLiteral("ab") + nul + QStringLiteral("cd")) << 3;
        QTest::newRow("NUL at the end") << nul << (QStringLiteral("(COM") + nul) << 5;
        QTest::newRow("found by the fuzzer")
            << nul
            << QString::fromUtf16(u"OM0)\u0001\u0900\u2800\u4300\n\u0000\u2800\u4300\u4f00\u4d00\u3000\u2900", 16)
            << 10;
    }
    void lastPosOfNul() {
        QFETCH(QString, sub);
        QFETCH(QString, text);
        QFETCH(int, pos);
        QCOMPARE(LastPos(sub, text), pos);
    }
};

QTEST_APPLESS_MAIN(TestFuzzFindings)
#include "tst_fuzzfindings.moc"
