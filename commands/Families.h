// The seven target families: their prefix, number and which commands each one offers.
#pragma once

#include <QString>
#include <QStringList>

#include <array>

enum class Family { p12, p14, n14, p16, n16, p24, p32 };

// What a family governs, by role: the program, verify and view commands, the file choice, the thirteen commands
// of the catalogue, and the three voltage modes. The first seventeen are the ones every family procedure enables
// first, in that order. The window maps each to its control.
enum class FamilyControl {
    Program,
    Verify,
    View,
    FileChoice,
    Id,
    Erase,
    Blank,
    Dump,
    Flash,
    Config,
    Exec,
    Boot,
    Data,
    Loader,
    Osccal,
    Select,
    Help,
    ModeNone,
    ModeLvp,
    ModeHvp,
};
inline constexpr int FamilyControlCount = int(FamilyControl::ModeHvp) + 1;

struct FamilyInfo {
    Family family;
    const char *prefix;               // "p12" ... "p32", also the caption of the family's choice in the window
    int number;                       // 0 .. 6, in the upload announcement and the window's order
    QList<FamilyControl> switchedOff; // not offered: disabled after the common step, in this order
    bool voltageButtons;              // whether the three voltage modes are offered
};

// In the fixed test order p12, p14, n14, p16, n16, p24, p32.
const std::array<FamilyInfo, 7> &families();
const FamilyInfo &familyInfo(Family family);

// The seventeen family-governed commands, in the order every family procedure enables them.
const QList<FamilyControl> &familyGovernedControls();

// Whether family offers control: the state the family's procedure leaves it in.
bool familyOffers(Family family, FamilyControl control);

// The voltage mode selection.
enum class VoltageMode { None, Lvp, Hvp };
// "lvp ", "hvp " (each with its trailing blank) or the empty text.
QString voltageModeWord(VoltageMode mode);

// One step of a family procedure: set control's Enabled state.
struct EnableStep {
    FamilyControl control;
    bool enabled;
};
// The steps of the family procedure of family, called for its radio button that is (or is not) selected.
QList<EnableStep> familyProcedure(Family family, bool selected);

// The steps for a change of family's radio button as the window receives it: selected is its new state and
// selectedFamily the family whose button is selected at that moment. Gives the selected family's enable row
// whether the toolkit reports the old button's loss of the selection before or after the new button's gain.
QList<EnableStep> familyToggled(Family family, bool selected, Family selectedFamily);
