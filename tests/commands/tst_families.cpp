// Tests of the families: which commands each family procedure leaves enabled and the family offers, and family
// switches in either order.
#include "commands/Families.h"

#include <QMap>
#include <QTest>

// Checks which controls each family switches on or off by replaying lists of enable steps onto a
// map from control to flag, then comparing the map with a table written out by hand. The full
// procedure gives a family its row of the table, the short one is tried alone, and familyToggled
// is tried for each switch between two different families, with its two calls in either order. The
// same table is held against familyOffers, so both answers must change together. The metatype
// declarations let the enums serve as data columns and have to stand before the first use of them
// there.
Q_DECLARE_METATYPE(Family)
Q_DECLARE_METATYPE(VoltageMode)
Q_DECLARE_METATYPE(FamilyControl)

namespace {
using C = FamilyControl;
// Kept apart because familyGovernedControls does not contain these three, and the short procedure
// must leave them alone.
const QList<FamilyControl> VoltageModes = {C::ModeNone, C::ModeLvp, C::ModeHvp};

using Controls = QMap<FamilyControl, bool>;

// Holds a key for all twenty controls, seventeen governed and three modes, so a step for a control
// outside the map can be told from a normal one.
Controls allControls(bool enabled) {
    Controls controls;
    for (const FamilyControl control : familyGovernedControls() + VoltageModes)
        controls.insert(control, enabled);
    return controls;
}

// Steps take effect in list order, so a later step for the same control overrides an earlier one.
// A failed check returns from this helper only: the test is marked as failed, but its caller runs
// on with the steps applied so far.
void apply(Controls &controls, const QList<EnableStep> &steps) {
    for (const EnableStep &step : steps) {
        // Has to come before the assignment, since operator[] would quietly insert a missing
        // control.
        QVERIFY2(controls.contains(step.control), qPrintable(QString::number(int(step.control))));
        controls[step.control] = step.enabled;
    }
}

// The state the full procedure of family leaves, from any state.
Controls rowOf(Family family) {
    // Starting with everything off is a free choice only as long as the full procedure settles all
    // twenty controls; enableTable checks that by starting from both states.
    Controls controls = allControls(false);
    apply(controls, familyProcedure(family, true));
    return controls;
}

// Written out by hand, so a new family has to be added here or the loops below pass it by. The
// flag strings are indexed by FamilyInfo::number, not by the position in this array.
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

    QTest::newRow("p12") << Family::p12 << "p12" << 0;
    QTest::newRow("p14") << Family::p14 << "p14" << 1;
    QTest::newRow("n14") << Family::n14 << "n14" << 2;
    QTest::newRow("p16") << Family::p16 << "p16" << 3;
    QTest::newRow("n16") << Family::n16 << "n16" << 4;
    QTest::newRow("p24") << Family::p24 << "p24" << 5;
    QTest::newRow("p32") << Family::p32 << "p32" << 6;
}

void TestFamilies::identity() {
    QFETCH(Family, family);
    QFETCH(QString, prefix);
    QFETCH(int, number);

    const FamilyInfo &info = familyInfo(family);
    QCOMPARE(info.family, family);
    QCOMPARE(QString::fromLatin1(info.prefix), prefix);
    QCOMPARE(info.number, number);
    // The table is in the fixed test order.
    QCOMPARE(families().at(std::size_t(number)).family, family);
}

void TestFamilies::governedControlsInOrder() {
    const QList<FamilyControl> expected = {C::Program, C::Verify, C::View,   C::FileChoice, C::Id,   C::Erase,
                                           C::Blank,   C::Dump,   C::Flash,  C::Config,     C::Exec, C::Boot,
                                           C::Data,    C::Loader, C::Osccal, C::Select,     C::Help};
    QCOMPARE(familyGovernedControls(), expected);

    // Every procedure starts by enabling them in that order.
    for (const Family family : AllFamilies) {
        const QList<EnableStep> steps = familyProcedure(family, true);
        // Demands at least one step beyond the seventeen, and also keeps the at(i) calls below
        // within range.
        QVERIFY(steps.size() > expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            QCOMPARE(steps.at(i).control, expected.at(i));
            // Holds even for controls the family does not offer: Exec is switched on here for p12,
            // and a later step has to switch it off again to give the 0 in the table.
            QVERIFY(steps.at(i).enabled);
        }
    }
}

void TestFamilies::enableTable_data() {
    // One row per control; one flag per family in the order p12 p14 n14 p16 n16 p24 p32.
    QTest::addColumn<FamilyControl>("control");
    // The character at index FamilyInfo::number is the family's flag. In "0101000" for erase,
    // indexes 1 and 3 are set, so only p14 and p16 have it.
    QTest::addColumn<QByteArray>("enabled");

    const std::pair<const char *, FamilyControl> common[] = {
        {"program", C::Program}, {"verify", C::Verify}, {"view", C::View}, {"file choice", C::FileChoice},
        {"id", C::Id},           {"blank", C::Blank},   {"dump", C::Dump}, {"flash", C::Flash},
        {"config", C::Config},   {"select", C::Select}, {"help", C::Help},
    };
    for (const auto &[name, control] : common)
        QTest::newRow(name) << control << QByteArray("1111111");
    QTest::newRow("erase") << C::Erase << QByteArray("0101000");
    QTest::newRow("exec") << C::Exec << QByteArray("0000010");
    QTest::newRow("boot") << C::Boot << QByteArray("0000001");
    QTest::newRow("data") << C::Data << QByteArray("1111110");
    QTest::newRow("loader") << C::Loader << QByteArray("0111110");
    QTest::newRow("osccal") << C::Osccal << QByteArray("1100000");
    QTest::newRow("mode none") << C::ModeNone << QByteArray("1111110");
    QTest::newRow("mode lvp") << C::ModeLvp << QByteArray("1111110");
    QTest::newRow("mode hvp") << C::ModeHvp << QByteArray("1111110");
}

void TestFamilies::enableTable() {
    QFETCH(FamilyControl, control);
    QFETCH(QByteArray, enabled);

    for (const Family family : AllFamilies) {
        const bool expected = enabled.at(familyInfo(family).number) == '1';
        // The result does not depend on what was enabled before; connecting enables everything first.
        for (const bool before : {false, true}) {
            Controls controls = allControls(before);
            apply(controls, familyProcedure(family, true));
            // The row name gives just the control, so the message adds the family that failed.
            QVERIFY2(controls.value(control) == expected, familyInfo(family).prefix);
        }
        // What the command line asks agrees with what the window shows.
        QVERIFY2(familyOffers(family, control) == expected, familyInfo(family).prefix);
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
    // With everything off beforehand, each governed control found on was switched on by this call,
    // and a mode it wrongly enabled would show.
    apply(controls, familyProcedure(family, false));
    for (const FamilyControl control : familyGovernedControls())
        QVERIFY2(controls.value(control), qPrintable(QString::number(int(control))));
    for (const FamilyControl mode : VoltageModes)
        QVERIFY2(!controls.value(mode), qPrintable(QString::number(int(mode))));
}

void TestFamilies::switchInEitherOrder_data() {
    QTest::addColumn<Family>("from");
    QTest::addColumn<Family>("to");
    for (const Family from : AllFamilies) {
        for (const Family to : AllFamilies) {
            // Seven families give 42 ordered pairs; both directions count, because the two rows
            // involved differ in what has to be switched on and off.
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
    // Both calls pass the newly selected family last, so the call for the old button can tell that
    // another family has taken over.
    apply(oldFirst, familyToggled(from, false, to));
    apply(oldFirst, familyToggled(to, true, to));
    QCOMPARE(oldFirst, rowOf(to));

    // ... and the other way round: the short call must not undo the full one.
    Controls newFirst = rowOf(from);
    // Going from p32 to p12, this call leaves Exec off; if the next one then enabled the seventeen
    // for p32, Exec would come back on and the maps would differ.
    apply(newFirst, familyToggled(to, true, to));
    apply(newFirst, familyToggled(from, false, to));
    QCOMPARE(newFirst, rowOf(to));
}

void TestFamilies::voltageModeWord_data() {
    QTest::addColumn<VoltageMode>("mode");
    QTest::addColumn<QString>("word");
    QTest::newRow("none") << VoltageMode::None << "";
    // The trailing blank is part of the expected word, so "lvp" without it would fail.
    QTest::newRow("lvp") << VoltageMode::Lvp << "lvp ";
    QTest::newRow("hvp") << VoltageMode::Hvp << "hvp ";
}

void TestFamilies::voltageModeWord() {
    QFETCH(VoltageMode, mode);
    QFETCH(QString, word);
    // The leading :: is needed because the test method of the same name hides the free function
    // inside the class.
    QCOMPARE(::voltageModeWord(mode), word);
}

// Runs without an application object: the tests handle only enums, lists and maps, and create no
// widgets.
QTEST_APPLESS_MAIN(TestFamilies)
#include "tst_families.moc"
