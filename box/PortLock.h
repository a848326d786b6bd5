// Exclusive use of a serial port by this process, beyond what the serial layer's own lock gives: an flock on the
// device node, which root cannot step past either (TIOCEXCL does not stop root), and which other terminal programs
// that lock their port (picocom, minicom) honour too.
#pragma once

#include <QString>

class PortLock {
public:
    PortLock() = default;
    ~PortLock() { release(); }
    PortLock(const PortLock &) = delete;
    PortLock &operator=(const PortLock &) = delete;

    // Opens the device at path without touching its lines and locks it. False with a reason for the user when the
    // device is missing, not a terminal device, not ours to open, or locked or held exclusively by another program
    // (named where it can be seen).
    bool acquire(const QString &path, QString *error);
    // Drops the lock; call it after the port itself has been closed.
    void release();
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Why the serial layer could not open the device at path, in words for the user: missing, no permission, or in
// use by another program (named); "cannot be opened" when no holder can be seen.
QString describeOpenFailure(const QString &path);
