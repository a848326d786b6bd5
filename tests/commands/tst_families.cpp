// Tests of the families: which controls each family procedure leaves enabled, and family switches in either order.
#include "commands/Families.h"

#include <QHash>
#include <QTest>

Q_DECLARE_METATYPE(Family)
Q_DECLARE_METATYPE(VoltageMode)

namespace {
const QStringList VoltageButtons = {"RadioButtonNone", "RadioButtonLVP", "RadioButtonHVP"};

using Controls = QHash<QString, bool>;

QStringList governedNames() {
    QStringList names;
    for (const FamilyControl control : familyGovernedControls())
        names << controlName(control);
    return names;
}

Controls allControls(bool enabled) {
    Controls controls;
    for (const QString &name : governedNames() + VoltageButtons)
        controls.insert(name, enabled);
    return controls;
}

void apply(Controls &controls, const QList<EnableStep> &steps) {
    for (const EnableStep &step : steps) {
        const QString name = controlName(step.control);
        QVERIFY2(controls.contains(name), qPrintable(name));
        controls[name] = step.enabled;
    }
}

// The state the full procedure of family leaves, from any state.
Controls rowOf(Family family) {
    Controls controls = allControls(false);
    apply(controls, familyProcedure(family, true));
    return controls;
}

const std::array<Family, 7> AllFamilies = {Family::p12, Family::p14, Family::n14, Family::p16,
                                           Family::n16, Family::p24, Family::p32};
} // namespace

class TestFamilies : public QObject {
    Q_OBJECT
private slots:
    void identity_data();
    void identity();
    void governedControlsInOrder();
    void enableTable_data();
    void enableTable();
    void unselectedCallEnablesTheSeventeenOnly_data();
    void unselectedCallEnablesTheSeventeenOnly();
    void switchInEitherOrder_data();
    void switchInEitherOrder();
    void voltageModeWord_data();
    void voltageModeWord();
};

void TestFamilies::identity_data() {
    QTest::addColumn<Family>("family");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("radioButton");

    QTest::newRow("p12") << Family::p12 << "p12" << 0 << "RadioButton3";
    QTest::newRow("p14") << Family::p14 << "p14" << 1 << "RadioButton4";
    QTest::newRow("n14") << Family::n14 << "n14" << 2 << "RadioButton5";
    QTest::newRow("p16") << Family::p16 << "p16" << 3 << "RadioButton6";
    QTest::newRow("n16") << Family::n16 << "n16" << 4 << "RadioButton7";
    QTest::newRow("p24") << Family::p24 << "p24" << 5 << "RadioButton8";
    QTest::newRow("p32") << Family::p32 << "p32" << 6 << "RadioButton9";
}

void TestFamilies::identity() {
    QFETCH(Family, family);
    QFETCH(QString, prefix);
    QFETCH(int, number);
    QFETCH(QString, radioButton);

    const FamilyInfo &info = familyInfo(family);
    QCOMPARE(info.family, family);
    QCOMPARE(QString::fromLatin1(info.prefix), prefix);
    QCOMPARE(info.number, number);
    QCOMPARE(QString::fromLatin1(info.radioButton), radioButton);
    // The table is in the fixed test order.
    QCOMPARE(families().at(std::size_t(number)).family, family);
}

void TestFamilies::governedControlsInOrder() {
    const QStringList expected = {"BtnProgram", "BtnVerify", "BtnView",   "SpeedButtonFileSel", "BtnID",   "BtnErase",
                                  "BtnBlank",   "BtnDump",   "BtnFlash",  "BtnConfig",          "BtnExec", "BtnBoot",
                                  "BtnData",    "BtnLoader", "BtnOsccal", "BtnSelect",          "BtnHelp"};
    QCOMPARE(governedNames(), expected);

    // Every procedure starts by enabling them in that order.
    for (const Family family : AllFamilies) {
        const QList<EnableStep> steps = familyProcedure(family, true);
        QVERIFY(steps.size() > expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            QCOMPARE(controlName(steps.at(i).control), expected.at(i));
            QVERIFY(steps.at(i).enabled);
        }
    }
}

void TestFamilies::enableTable_data() {
    // One row per control; one flag per family in the order p12 p14 n14 p16 n16 p24 p32.
    QTest::addColumn<QString>("control");
    QTest::addColumn<QByteArray>("enabled");

    for (const char *common : {"BtnProgram", "BtnVerify", "BtnView", "SpeedButtonFileSel", "BtnID", "BtnBlank",
                               "BtnDump", "BtnFlash", "BtnConfig", "BtnSelect", "BtnHelp"})
        QTest::newRow(common) << common << QByteArray("1111111");
    QTest::newRow("BtnErase") << "BtnErase" << QByteArray("0101000");
    QTest::newRow("BtnExec") << "BtnExec" << QByteArray("0000010");
    QTest::newRow("BtnBoot") << "BtnBoot" << QByteArray("0000001");
    QTest::newRow("BtnData") << "BtnData" << QByteArray("1111110");
    QTest::newRow("BtnLoader") << "BtnLoader" << QByteArray("0111110");
    QTest::newRow("BtnOsccal") << "BtnOsccal" << QByteArray("1100000");
    for (const QString &button : VoltageButtons)
        QTest::newRow(qPrintable(button)) << button << QByteArray("1111110");
}

void TestFamilies::enableTable() {
    QFETCH(QString, control);
    QFETCH(QByteArray, enabled);

    for (const Family family : AllFamilies) {
        const bool expected = enabled.at(familyInfo(family).number) == '1';
        // The result does not depend on what was enabled before; connecting enables everything first.
        for (const bool before : {false, true}) {
            Controls controls = allControls(before);
            apply(controls, familyProcedure(family, true));
            QVERIFY2(controls.value(control) == expected, familyInfo(family).prefix);
        }
    }
}

void TestFamilies::unselectedCallEnablesTheSeventeenOnly_data() {
    QTest::addColumn<Family>("family");
    for (const Family family : AllFamilies)
        QTest::newRow(familyInfo(family).prefix) << family;
}

void TestFamilies::unselectedCallEnablesTheSeventeenOnly() {
    QFETCH(Family, family);

    Controls controls = allControls(false);
    apply(controls, familyProcedure(family, false));
    for (const QString &name : governedNames())
        QVERIFY2(controls.value(name), qPrintable(name));
    for (const QString &name : VoltageButtons)
        QVERIFY2(!controls.value(name), qPrintable(name));
}

void TestFamilies::switchInEitherOrder_data() {
    QTest::addColumn<Family>("from");
    QTest::addColumn<Family>("to");
    for (const Family from : AllFamilies) {
        for (const Family to : AllFamilies) {
            if (from != to)
                QTest::addRow("%s to %s", familyInfo(from).prefix, familyInfo(to).prefix) << from << to;
        }
    }
}

void TestFamilies::switchInEitherOrder() {
    QFETCH(Family, from);
    QFETCH(Family, to);

    // The old button's loss of the selection first, as Qt reports it ...
    Controls oldFirst = rowOf(from);
    apply(oldFirst, familyToggled(from, false, to));
    apply(oldFirst, familyToggled(to, true, to));
    QCOMPARE(oldFirst, rowOf(to));

    // ... and the other way round: the short call must not undo the full one.
    Controls newFirst = rowOf(from);
    apply(newFirst, familyToggled(to, true, to));
    apply(newFirst, familyToggled(from, false, to));
    QCOMPARE(newFirst, rowOf(to));
}

void TestFamilies::voltageModeWord_data() {
    QTest::addColumn<VoltageMode>("mode");
    QTest::addColumn<QString>("word");
    QTest::newRow("none") << VoltageMode::None << "";
    QTest::newRow("lvp") << VoltageMode::Lvp << "lvp ";
    QTest::newRow("hvp") << VoltageMode::Hvp << "hvp ";
}

void TestFamilies::voltageModeWord() {
    QFETCH(VoltageMode, mode);
    QFETCH(QString, word);
    QCOMPARE(::voltageModeWord(mode), word);
}

QTEST_APPLESS_MAIN(TestFamilies)
#include "tst_families.moc"
