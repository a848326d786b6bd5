// The seven target families and the family procedures that set which commands each one offers.
#include "Families.h"

namespace {
using C = FamilyControl;
} // namespace

const std::array<FamilyInfo, 7> &families() {
    // Not every command exists for every family: erase only on p14 and p16, osccal only on p12 and p14, exec only
    // on p24, boot only on p32; p32 parts have no voltage mode choice.
    static const std::array<FamilyInfo, 7> table = {{
        {Family::p12, "p12", 0, {C::Erase, C::Exec, C::Boot, C::Loader}, true},
        {Family::p14, "p14", 1, {C::Exec, C::Boot}, true},
        {Family::n14, "n14", 2, {C::Erase, C::Exec, C::Boot, C::Osccal}, true},
        {Family::p16, "p16", 3, {C::Exec, C::Boot, C::Osccal}, true},
        {Family::n16, "n16", 4, {C::Erase, C::Exec, C::Boot, C::Osccal}, true},
        {Family::p24, "p24", 5, {C::Erase, C::Boot, C::Osccal}, true},
        {Family::p32, "p32", 6, {C::Erase, C::Exec, C::Data, C::Loader, C::Osccal}, false},
    }};
    return table;
}

const FamilyInfo &familyInfo(Family family) {
    return families().at(std::size_t(family));
}

const QList<FamilyControl> &familyGovernedControls() {
    static const QList<FamilyControl> controls = {
        C::Program, C::Verify, C::View, C::FileChoice, C::Id,     C::Erase,  C::Blank,  C::Dump, C::Flash,
        C::Config,  C::Exec,   C::Boot, C::Data,       C::Loader, C::Osccal, C::Select, C::Help,
    };
    return controls;
}

bool familyOffers(Family family, FamilyControl control) {
    const FamilyInfo &info = familyInfo(family);
    if (control == C::ModeNone || control == C::ModeLvp || control == C::ModeHvp)
        return info.voltageButtons;
    return !info.switchedOff.contains(control);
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
    for (const FamilyControl control : familyGovernedControls())
        steps.append({control, true});
    // The call for the radio button that has just lost the selection stops here.
    if (!selected)
        return steps;

    const FamilyInfo &info = familyInfo(family);
    for (const FamilyControl control : info.switchedOff)
        steps.append({control, false});
    for (const FamilyControl button : {C::ModeNone, C::ModeLvp, C::ModeHvp})
        steps.append({button, info.voltageButtons});
    return steps;
}

QList<EnableStep> familyToggled(Family family, bool selected, Family selectedFamily) {
    if (selected)
        return familyProcedure(family, true);
    // The toolkit may report the old button's loss of the selection before or after the new button's gain. The
    // short call therefore narrows the controls to the family selected now once more, so that it cannot undo the
    // full call when it comes last. The voltage mode buttons are left to the full call.
    QList<EnableStep> steps = familyProcedure(family, false);
    for (const FamilyControl control : familyInfo(selectedFamily).switchedOff)
        steps.append({control, false});
    return steps;
}
