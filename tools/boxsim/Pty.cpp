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
}

bool Pty::open() {
    hangUp();
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_master < 0)
        return false;
    const char *name = nullptr;
    if (::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0)
        name = ::ptsname(m_master);
    if (name)
        m_slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_slave < 0) {
        hangUp();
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
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
    m_slave = m_master = -1;
}

bool Pty::moveToNewPair() {
    const int oldMaster = m_master;
    const int oldSlave = m_slave;
    m_master = m_slave = -1;
    const bool opened = open();
    if (oldSlave >= 0)
        ::close(oldSlave);
    if (oldMaster >= 0)
        ::close(oldMaster);
    return opened;
}
