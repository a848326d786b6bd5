// A pseudo-terminal pair: the master end that plays the box, and the slave path the program opens as its port.
#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

class Pty {
public:
    Pty() = default;
    ~Pty(); // hangs up
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    // Creates the pair with the line in raw mode (a new number: a pair that hung up is let go only after it). False
    // when the system gives no pseudo-terminal.
    bool open();
    bool isOpen() const { return m_master >= 0; }

    // The path the program opens, e.g. "/dev/pts/3".
    QString slavePath() const { return m_slavePath; }
    int masterFd() const { return m_master; }

    // Writes every byte into the line; waits at most timeoutMs while the line's queue is full.
    bool write(const QByteArray &bytes, int timeoutMs = 2000);
    // What the program has sent, waiting at most timeoutMs for the first byte; empty on time-out or hang-up.
    QByteArray read(int timeoutMs);

    // Closes the master: the program's port sees the line hang up and the path goes away, as when an adapter is
    // pulled. The slave stays held until the box is switched on again (open()) or gone, so that the system gives its
    // number to no other pseudo-terminal meanwhile: a program that opens the old path again finds nothing there,
    // never another box (tests run side by side, and a pulled adapter leaves no stranger under its name).
    void hangUp();
    // Opens a new pair while the old one is still held, then hangs the old one up: the new slave path differs from
    // the old one, and the old one stays away as after hangUp().
    bool moveToNewPair();

private:
    int m_master = -1;
    int m_slave = -1;                // held open so the master never reads EIO while the program has the port closed
    std::vector<int> m_hungUpSlaves; // slaves of pairs that hung up, keeping their numbers from reuse
    bool openPair();
    void releaseHungUpSlaves();
    QString m_slavePath;
};
