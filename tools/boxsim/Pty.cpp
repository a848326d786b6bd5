// Pseudo-terminal pair for the simulated box and the serial tests.
#include "Pty.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <QDeadlineTimer>

Pty::~Pty() {
    hangUp();
    releaseHungUpSlaves();
}

bool Pty::open() {
    hangUp();
    const bool opened = openPair();
    // The box is switched on again on a new pair (its number differs, the old ones being held until now): the
    // program that met the old line has ended or moved to the new path by now.
    releaseHungUpSlaves();
    return opened;
}

bool Pty::openPair() {
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_master < 0)
        return false;
    // ptsname_r, not ptsname: boxes are switched on from threads of their own at once, and ptsname's one static
    // buffer then hands a box another box's name (the program opened the other box, and this one heard nothing).
    char name[64] = {};
    if (::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0 && ::ptsname_r(m_master, name, sizeof name) == 0)
        m_slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_slave < 0) {
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
        return false;
    }
    m_slavePath = QString::fromLocal8Bit(name);

    // Raw from the start: without it the line's ECHO would send the box's own words back to it whenever the
    // program has the port closed (the port restores the settings it found), and ICRNL would alter its bytes.
    termios tio{};
    if (::tcgetattr(m_slave, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(m_slave, TCSANOW, &tio);
    }
    return true;
}

bool Pty::write(const QByteArray &bytes, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    qsizetype done = 0;
    while (m_master >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (deadline.hasExpired())
            return false;
        pollfd p{m_master, POLLOUT, 0};
        ::poll(&p, 1, 10);
    }
    return m_master >= 0;
}

QByteArray Pty::read(int timeoutMs) {
    if (m_master < 0)
        return {};
    pollfd p{m_master, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0 || !(p.revents & POLLIN))
        return {};
    QByteArray bytes(4096, Qt::Uninitialized);
    const ssize_t n = ::read(m_master, bytes.data(), size_t(bytes.size()));
    bytes.resize(n > 0 ? n : 0);
    return bytes;
}

void Pty::hangUp() {
    if (m_master < 0 && m_slave < 0)
        return;
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        m_hungUpSlaves.push_back(m_slave);
    m_slave = m_master = -1;
}

void Pty::releaseHungUpSlaves() {
    for (const int slave : m_hungUpSlaves)
        ::close(slave);
    m_hungUpSlaves.clear();
}

bool Pty::moveToNewPair() {
    const int oldMaster = m_master;
    const int oldSlave = m_slave;
    m_master = m_slave = -1;
    const bool opened = openPair();
    if (oldMaster >= 0)
        ::close(oldMaster);
    // As after a hang-up, the old slave keeps its number from another pseudo-terminal while this box lives.
    if (oldSlave >= 0)
        m_hungUpSlaves.push_back(oldSlave);
    return opened;
}
