// The objectNames of the window's controls that the family table and the command catalogue speak of by role.
#pragma once

#include "commands/Families.h"

#include <QString>

// "BtnProgram", "SpeedButtonFileSel", "BtnID", ..., "RadioButtonNone", "RadioButtonLVP", "RadioButtonHVP".
QString controlObjectName(FamilyControl control);
// The family's radio button: "RadioButton3" (p12) ... "RadioButton9" (p32).
QString familyRadioObjectName(Family family);
