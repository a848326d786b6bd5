// A pseudo-terminal pair: the master end that plays the box, and the slave path the program opens as its port.
#pragma once

#include <QByteArray>
#include <QString>

class Pty {
public:
    Pty() = default;
    ~Pty(); // hangs up
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    // Creates the pair with the line in raw mode. False when the system gives no pseudo-terminal.
    bool open();
    bool isOpen() const { return m_master >= 0; }

    // The path the program opens, e.g. "/dev/pts/3".
    QString slavePath() const { return m_slavePath; }
    int masterFd() const { return m_master; }

    // Writes every byte into the line; waits at most timeoutMs while the line's queue is full.
    bool write(const QByteArray &bytes, int timeoutMs = 2000);
    // What the program has sent, waiting at most timeoutMs for the first byte; empty on time-out or hang-up.
    QByteArray read(int timeoutMs);

    // Closes both ends: the program's port sees the line hang up, as when an adapter is pulled.
    void hangUp();
    // Opens a new pair while the old one is still held, then hangs the old one up: the new slave path differs from
    // the old one.
    bool moveToNewPair();

private:
    int m_master = -1;
    int m_slave = -1; // held open so the master never reads EIO while the program has the port closed
    QString m_slavePath;
};
