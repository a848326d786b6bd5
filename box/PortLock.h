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
    // device is missing, not ours to open, or locked or held exclusively by another program.
    bool acquire(const QString &path, QString *error);
    // Drops the lock; call it after the port itself has been closed.
    void release();
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Why the serial layer could not open the device at path, in words for the user: missing, no permission, or in
// use by another program.
QString describeOpenFailure(const QString &path);
