// A private Wayland compositor with no screen (weston's headless backend) for tests that run Qt on the wayland
// platform, and weston's screenshooter to take a picture of its output.
#pragma once

#include <QString>

#include <sys/types.h>

class HeadlessWeston {
public:
    static constexpr int Width = 1280;
    static constexpr int Height = 1024;

    HeadlessWeston() = default;
    ~HeadlessWeston(); // stops the compositor and removes its runtime folder
    HeadlessWeston(const HeadlessWeston &) = delete;
    HeadlessWeston &operator=(const HeadlessWeston &) = delete;

    // Makes a private runtime folder (mode 0700), starts weston on a socket of its own there and waits until the
    // socket accepts clients. Runs before any QCoreApplication exists, so it uses no Qt event machinery.
    bool start(QString *error);
    void stop();

    // XDG_RUNTIME_DIR and WAYLAND_DISPLAY for clients of this compositor.
    QString runtimeDir() const { return m_runtimeDir; }
    QString socketName() const { return m_socketName; }
    // Points this process's environment (and so that of every program it starts) at the compositor.
    void exportEnvironment() const;

    // What weston wrote so far, for failure messages.
    QString log() const;

    // Takes a picture of the whole output with weston-screenshooter and saves it as path (PNG).
    bool screenshot(const QString &path, QString *error) const;

private:
    bool waitForSocket(QString *error);

    pid_t m_pid = -1;
    QString m_runtimeDir;
    QString m_socketName;
};
