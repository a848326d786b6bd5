// The window's inside, for the few tests that need what no click can do: a command's handler reached while its
// button is disabled (the "not connected" message behind it), and a family radio's loss of selection reported after
// the next one's gain. Everything else is pressed through the controls' objectNames (WindowQuery.h).
#pragma once

#include "ui/MainWindow.h"

class MainWindowPeer {
public:
    static void pressCommand(MainWindow &window, const CommandInfo &command) { window.onCommandClicked(command); }
    static void familyChanged(MainWindow &window, Family family, bool selected) {
        window.familyChanged(family, selected);
    }
};
