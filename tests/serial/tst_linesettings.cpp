// The line-setting tables: which setting a typed text gives, and which row text shows a setting.
#include "serial/LineSettings.h"

#include <QTest>

#include <functional>

// A table's text rule, with the setting given as a plain number to compare across the five tables.
using TextRule = std::function<qint32(const QString &)>;
// Qt Test carries each column through QVariant, so a std::function type has to be a known metatype
// before addColumn and QFETCH can use it.
Q_DECLARE_METATYPE(TextRule)
using ValueText = std::function<QString(qint32)>;
Q_DECLARE_METATYPE(ValueText)

class TestLineSettings : public QObject {
    Q_OBJECT
private slots:
    void settingOfText_data();
    void settingOfText();
    void textOfSetting_data();
    void textOfSetting();
    void everyRowRoundTrips();
};

// Each row names the rule to call, so one test body serves all five settings. Texts are matched
// whole, with ASCII letter case ignored for the names, and a text that matches no row gives the
// fallback: 9600 baud, 8 data bits, 1 stop bit, no parity or no flow control.
void TestLineSettings::settingOfText_data() {
    QTest::addColumn<TextRule>("rule");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint32>("setting");
    const TextRule baud = baudRateFromText;
    // The four enum results are widened to qint32 so that every row can share the one setting
    // column, whatever type its rule returns.
    const TextRule data = [](const QString &t) { return qint32(dataBitsFromText(t)); };
    const TextRule stop = [](const QString &t) { return qint32(stopBitsFromText(t)); };
    const TextRule parity = [](const QString &t) { return qint32(parityFromText(t)); };
    const TextRule flow = [](const QString &t) { return qint32(flowControlFromText(t)); };
    using P = QSerialPort;

    QTest::newRow("baud 57600") << baud << "57600" << 57600;
    QTest::newRow("baud first") << baud << "110" << 110;
    QTest::newRow("baud last") << baud << "921600" << 921600;
    // Nothing is parsed as a number here: reading digits up to the comma would give 57, and
    // dropping the comma would give 57600. The text is simply not in the table, so the fallback
    // comes out.
    QTest::newRow("baud thousands comma: fallback 9600") << baud << "57,600" << 9600;
    QTest::newRow("baud trailing blank: fallback") << baud << "57600 " << 9600;
    QTest::newRow("baud leading blank: fallback") << baud << " 57600" << 9600;
    QTest::newRow("baud empty: fallback") << baud << "" << 9600;
    // A well-formed number is not enough. 76800 is refused because no row lists it, which keeps
    // the setting to rates the table can show again.
    QTest::newRow("baud not in table: fallback") << baud << "76800" << 9600;
    QTest::newRow("data 8") << data << "8" << qint32(P::Data8);
    QTest::newRow("data 7") << data << "7" << qint32(P::Data7);
    QTest::newRow("data 6") << data << "6" << qint32(P::Data6);
    QTest::newRow("data 5") << data << "5" << qint32(P::Data5);
    QTest::newRow("data 9: fallback") << data << "9" << qint32(P::Data8);
    QTest::newRow("stop 1.5") << stop << "1.5" << qint32(P::OneAndHalfStop);
    QTest::newRow("stop 2") << stop << "2" << qint32(P::TwoStop);
    // The decimal mark is a point whatever the locale; with a comma the text falls back to one
    // stop bit instead of giving one and a half.
    QTest::newRow("stop 1,5: fallback") << stop << "1,5" << qint32(P::OneStop);
    QTest::newRow("parity none") << parity << "none" << qint32(P::NoParity);
    QTest::newRow("parity NONE") << parity << "NONE" << qint32(P::NoParity);
    QTest::newRow("parity nOnE") << parity << "nOnE" << qint32(P::NoParity);
    QTest::newRow("parity odd") << parity << "odd" << qint32(P::OddParity);
    QTest::newRow("parity Even") << parity << "Even" << qint32(P::EvenParity);
    QTest::newRow("parity mark") << parity << "mark" << qint32(P::MarkParity);
    QTest::newRow("parity Space") << parity << "Space" << qint32(P::SpaceParity);
    QTest::newRow("parity trailing blank: fallback") << parity << "odd " << qint32(P::NoParity);
    QTest::newRow("flow hardware") << flow << "hardware" << qint32(P::HardwareControl);
    QTest::newRow("flow SOFTWARE") << flow << "SOFTWARE" << qint32(P::SoftwareControl);
    // Only a to z are folded: the long s turns into S under Unicode rules, not here.
    QTest::newRow("flow long s: fallback") << flow << QString::fromUtf8("\u017foftware") << qint32(P::NoFlowControl);
    QTest::newRow("parity long s: fallback") << parity << QString::fromUtf8("\u017fpace") << qint32(P::NoParity);
}

void TestLineSettings::settingOfText() {
    QFETCH(TextRule, rule);
    QFETCH(QString, text);
    QFETCH(qint32, setting);
    QCOMPARE(rule(text), setting);
}

// The opposite direction to settingOfText: a setting picks the row whose text is shown. A setting
// without a row shows the fallback row's text, never an empty one.
void TestLineSettings::textOfSetting_data() {
    QTest::addColumn<ValueText>("show");
    QTest::addColumn<qint32>("setting");
    QTest::addColumn<QString>("text");
    const ValueText baud = baudRateText;
    const ValueText data = [](qint32 v) { return dataBitsText(QSerialPort::DataBits(v)); };
    const ValueText stop = [](qint32 v) { return stopBitsText(QSerialPort::StopBits(v)); };
    const ValueText parity = [](qint32 v) { return parityText(QSerialPort::Parity(v)); };
    const ValueText flow = [](qint32 v) { return flowControlText(QSerialPort::FlowControl(v)); };
    using P = QSerialPort;

    // The default rate and the fallback rate differ: a fresh LineSettings shows 57600, while an
    // unknown rate shows 9600, as the row for 76800 expects. Changing one must not move the other.
    QTest::newRow("baud default") << baud << LineSettings{}.baudRate << "57600";
    QTest::newRow("baud 56000") << baud << 56000 << "56000";
    QTest::newRow("baud outside the table: fallback row") << baud << 76800 << "9600";
    QTest::newRow("data 5") << data << qint32(P::Data5) << "5";
    // The lambda casts -1 to the enum to stand for a value that no row holds.
    QTest::newRow("data outside the enum: fallback row") << data << -1 << "8";
    // The enum's number is not the text: Qt gives OneAndHalfStop the value 3, so printing the
    // number would show 3 instead of 1.5. The text has to come from the table.
    QTest::newRow("stop 1.5") << stop << qint32(P::OneAndHalfStop) << "1.5";
    QTest::newRow("stop outside the enum: fallback row") << stop << -1 << "1";
    QTest::newRow("parity mark") << parity << qint32(P::MarkParity) << "Mark";
    QTest::newRow("parity outside the enum: fallback row") << parity << -1 << "None";
    // The shown text keeps the table's own mixed case, while reading accepts "hardware" in small
    // letters. Both work because only the comparison folds case, not the stored text.
    QTest::newRow("flow hardware, spelt as listed") << flow << qint32(P::HardwareControl) << "HardWare";
    QTest::newRow("flow outside the enum: fallback row") << flow << -1 << "None";
}

void TestLineSettings::textOfSetting() {
    QFETCH(ValueText, show);
    QFETCH(qint32, setting);
    QFETCH(QString, text);
    QCOMPARE(show(setting), text);
}

// Values and texts are parallel lists joined by row number. A value or text listed twice would
// fail here, since a lookup gives one row and the two rows would each demand their own.
void TestLineSettings::everyRowRoundTrips() {
    // Each row's text gives its own setting and that setting shows as the same text: the dialog shows a setting
    // on the row that gives it back, so OK without a change keeps every setting.
    for (const SettingTable *table :
         {&baudRateTable(), &dataBitsTable(), &stopBitsTable(), &parityTable(), &flowControlTable()}) {
        // This has to come first: the loop counts by texts and also indexes values, so a shorter
        // values list would be read past its end. A failed QCOMPARE returns from the test before
        // that.
        QCOMPARE(table->values.size(), table->texts.size());
        for (int row = 0; row < table->texts.size(); ++row) {
            QCOMPARE(table->rowOfText(table->texts.at(row)), row);
            QCOMPARE(table->rowOfValue(table->values.at(row)), row);
        }
    }
}

QTEST_GUILESS_MAIN(TestLineSettings)
#include "tst_linesettings.moc"
