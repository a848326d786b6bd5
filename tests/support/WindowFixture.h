// A main window connected to a simulated box on a pseudo-terminal, for tests that drive the whole program.
#pragma once

#include "ScriptedPorts.h"
#include "serial/SerialPort.h"
#include "tools/boxsim/BoxSimulator.h"
#include "ui/MainWindow.h"

#include <memory>

struct WindowFixture {
    BoxSimulator box;
    ScriptedPortSource ports;
    DeviceNotices notices;
    std::unique_ptr<MainWindow> window;

    // Starts the box and a window (not yet connected).
    bool start(const BoxBehaviour &behaviour = {});
    // Opens the box's port through the port box and "Open", and waits until the watchdog accepted it.
    bool connect();
    // start() and connect().
    bool startConnected(const BoxBehaviour &behaviour = {});
    // The window's connection to the box, for what a test does to it directly (lighting the lamp by hand).
    BoxConnection &connection() const { return *window->findChild<BoxConnection *>(QStringLiteral("connection")); }
    // Waits until the exchange is idle again (lamp dark, quiet, no countdown).
    bool waitIdle(int msecs = 5000);
    // Selects a family by its radio button.
    void selectFamily(Family family);
    // Chooses "Self" and picks path in the file-open dialog, as a user does; the file is then to be streamed.
    void chooseLocalFile(const QString &path);
};
