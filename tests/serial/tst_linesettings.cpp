// The line-setting tables: which index a typed text gives, and what the indices mean to the port.
#include "serial/LineSettings.h"

#include <QTest>

#include <functional>

using IndexRule = std::function<int(const QString &)>;
Q_DECLARE_METATYPE(IndexRule)

class TestLineSettings : public QObject {
    Q_OBJECT
private slots:
    void indexOfText_data();
    void indexOfText();
    void indicesMeanPortSettings_data();
    void indicesMeanPortSettings();
};

void TestLineSettings::indexOfText_data() {
    QTest::addColumn<IndexRule>("rule");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("index");
    const IndexRule baud = BaudRateIndex, data = DataBitsIndex, stop = StopBitsIndex, parity = ParityIndex,
                    flow = FlowControlIndex;

    QTest::newRow("baud 57600") << baud << "57600" << 11;
    QTest::newRow("baud first") << baud << "110" << 0;
    QTest::newRow("baud last") << baud << "921600" << 17;
    QTest::newRow("baud thousands comma: fallback 9600") << baud << "57,600" << 6;
    QTest::newRow("baud trailing blank: fallback") << baud << "57600 " << 6;
    QTest::newRow("baud leading blank: fallback") << baud << " 57600" << 6;
    QTest::newRow("baud empty: fallback") << baud << "" << 6;
    QTest::newRow("baud not in table: fallback") << baud << "76800" << 6;
    QTest::newRow("data 8") << data << "8" << 0;
    QTest::newRow("data 5") << data << "5" << 3;
    QTest::newRow("data 9: fallback") << data << "9" << 0;
    QTest::newRow("stop 1.5") << stop << "1.5" << 1;
    QTest::newRow("stop 2") << stop << "2" << 2;
    QTest::newRow("stop 1,5: fallback") << stop << "1,5" << 0;
    QTest::newRow("parity none") << parity << "none" << 0;
    QTest::newRow("parity NONE") << parity << "NONE" << 0;
    QTest::newRow("parity nOnE") << parity << "nOnE" << 0;
    QTest::newRow("parity odd") << parity << "odd" << 1;
    QTest::newRow("parity Space") << parity << "Space" << 4;
    QTest::newRow("parity trailing blank: fallback") << parity << "odd " << 0;
    QTest::newRow("flow hardware") << flow << "hardware" << 2;
    QTest::newRow("flow SOFTWARE") << flow << "SOFTWARE" << 1;
    // Only a to z are folded: the long s turns into S under Unicode rules, not here.
    QTest::newRow("flow long s: fallback") << flow << QString::fromUtf8("\u017foftware") << 0;
    QTest::newRow("parity long s: fallback") << parity << QString::fromUtf8("\u017fpace") << 0;
}

void TestLineSettings::indexOfText() {
    QFETCH(IndexRule, rule);
    QFETCH(QString, text);
    QFETCH(int, index);
    QCOMPARE(rule(text), index);
}

void TestLineSettings::indicesMeanPortSettings_data() {
    // What a pseudo-terminal cannot show (it forces 8 data bits and no parity) is checked here.
    QTest::addColumn<LineSettings>("settings");
    QTest::addColumn<int>("baud");
    QTest::addColumn<QSerialPort::DataBits>("dataBits");
    QTest::addColumn<QSerialPort::Parity>("parity");
    QTest::newRow("defaults") << LineSettings{} << 57600 << QSerialPort::Data8 << QSerialPort::NoParity;
    QTest::newRow("7 even") << LineSettings{0, 1, 0, 2, 0} << 110 << QSerialPort::Data7 << QSerialPort::EvenParity;
    QTest::newRow("6 odd") << LineSettings{7, 2, 0, 1, 0} << 14400 << QSerialPort::Data6 << QSerialPort::OddParity;
    QTest::newRow("5 mark") << LineSettings{13, 3, 0, 3, 0} << 128000 << QSerialPort::Data5 << QSerialPort::MarkParity;
    QTest::newRow("out of range: fallbacks")
        << LineSettings{18, 4, 0, 5, 0} << 9600 << QSerialPort::Data8 << QSerialPort::NoParity;
}

void TestLineSettings::indicesMeanPortSettings() {
    QFETCH(LineSettings, settings);
    QFETCH(int, baud);
    QFETCH(QSerialPort::DataBits, dataBits);
    QFETCH(QSerialPort::Parity, parity);
    QCOMPARE(settings.baudRate(), baud);
    QCOMPARE(settings.dataBits(), dataBits);
    QCOMPARE(settings.parity(), parity);
}

QTEST_GUILESS_MAIN(TestLineSettings)
#include "tst_linesettings.moc"
