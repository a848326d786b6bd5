// The objectNames of the window's controls that the family table and the command catalogue speak of by role.
#include "ControlNames.h"

QString controlObjectName(FamilyControl control) {
    static const char *const names[FamilyControlCount] = {
        "BtnProgram", "BtnVerify", "BtnView",         "SpeedButtonFileSel", "BtnID",
        "BtnErase",   "BtnBlank",  "BtnDump",         "BtnFlash",           "BtnConfig",
        "BtnExec",    "BtnBoot",   "BtnData",         "BtnLoader",          "BtnOsccal",
        "BtnSelect",  "BtnHelp",   "RadioButtonNone", "RadioButtonLVP",     "RadioButtonHVP",
    };
    return QString::fromLatin1(names[int(control)]);
}

QString familyRadioObjectName(Family family) {
    // The family choices follow the two file source buttons, RadioButton1 and RadioButton2.
    return QStringLiteral("RadioButton%1").arg(familyInfo(family).number + 3);
}
