// The seven target families and the family procedures that set which command controls each one offers.
#include "Families.h"

namespace {
const QString BtnErase = QStringLiteral("BtnErase");
const QString BtnExec = QStringLiteral("BtnExec");
const QString BtnBoot = QStringLiteral("BtnBoot");
const QString BtnData = QStringLiteral("BtnData");
const QString BtnLoader = QStringLiteral("BtnLoader");
const QString BtnOsccal = QStringLiteral("BtnOsccal");
} // namespace

const std::array<FamilyInfo, 7> &families() {
    // Not every command exists for every family: erase only on p14 and p16, osccal only on p12 and p14, exec only
    // on p24, boot only on p32; p32 parts have no voltage mode choice.
    static const std::array<FamilyInfo, 7> table = {{
        {Family::p12, "p12", 0, "RadioButton3", {BtnErase, BtnExec, BtnBoot, BtnLoader}, true},
        {Family::p14, "p14", 1, "RadioButton4", {BtnExec, BtnBoot}, true},
        {Family::n14, "n14", 2, "RadioButton5", {BtnErase, BtnExec, BtnBoot, BtnOsccal}, true},
        {Family::p16, "p16", 3, "RadioButton6", {BtnExec, BtnBoot, BtnOsccal}, true},
        {Family::n16, "n16", 4, "RadioButton7", {BtnErase, BtnExec, BtnBoot, BtnOsccal}, true},
        {Family::p24, "p24", 5, "RadioButton8", {BtnErase, BtnBoot, BtnOsccal}, true},
        {Family::p32, "p32", 6, "RadioButton9", {BtnErase, BtnExec, BtnData, BtnLoader, BtnOsccal}, false},
    }};
    return table;
}

const FamilyInfo &familyInfo(Family family) {
    return families().at(std::size_t(family));
}

const QStringList &familyGovernedControls() {
    static const QStringList controls = {
        QStringLiteral("BtnProgram"),
        QStringLiteral("BtnVerify"),
        QStringLiteral("BtnView"),
        QStringLiteral("SpeedButtonFileSel"),
        QStringLiteral("BtnID"),
        BtnErase,
        QStringLiteral("BtnBlank"),
        QStringLiteral("BtnDump"),
        QStringLiteral("BtnFlash"),
        QStringLiteral("BtnConfig"),
        BtnExec,
        BtnBoot,
        BtnData,
        BtnLoader,
        BtnOsccal,
        QStringLiteral("BtnSelect"),
        QStringLiteral("BtnHelp"),
    };
    return controls;
}

QString voltageModeWord(VoltageMode mode) {
    // The trailing blank is part of the word; the command lines rely on it.
    switch (mode) {
    case VoltageMode::Lvp:
        return QStringLiteral("lvp ");
    case VoltageMode::Hvp:
        return QStringLiteral("hvp ");
    case VoltageMode::None:
        break;
    }
    return QString();
}

QList<EnableStep> familyProcedure(Family family, bool selected) {
    QList<EnableStep> steps;
    for (const QString &control : familyGovernedControls())
        steps.append({control, true});
    // The call for the radio button that has just lost the selection stops here.
    if (!selected)
        return steps;

    const FamilyInfo &info = familyInfo(family);
    for (const QString &control : info.switchedOff)
        steps.append({control, false});
    for (const char *button : {"RadioButtonNone", "RadioButtonLVP", "RadioButtonHVP"})
        steps.append({QString::fromLatin1(button), info.voltageButtons});
    return steps;
}

QList<EnableStep> familyToggled(Family family, bool selected, Family selectedFamily) {
    if (selected)
        return familyProcedure(family, true);
    // The toolkit may report the old button's loss of the selection before or after the new button's gain. The
    // short call therefore narrows the controls to the family selected now once more, so that it cannot undo the
    // full call when it comes last. The voltage mode buttons are left to the full call.
    QList<EnableStep> steps = familyProcedure(family, false);
    for (const QString &control : familyInfo(selectedFamily).switchedOff)
        steps.append({control, false});
    return steps;
}
