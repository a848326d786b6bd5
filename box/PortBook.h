// The serial ports the hot-plug handling knows: those present before a device arrived, and those present after.
#pragma once

#include <QStringList>

class PortSource;

class PortBook {
public:
    // How long an arrived adapter's driver and udev rules get before its port is used.
    static constexpr int ArrivalPauseMs = 1500;

    explicit PortBook(const PortSource &source) : m_source(source) {}

    // The ports present now become the known ones (at start, and after every close).
    void rememberPresent();
    // A device arrived: note the ports present now, without forgetting the known ones yet. Its port is taken
    // (newPort, acceptScan) once the adapter's driver and udev rules had ArrivalPauseMs: the caller's timer.
    void scanAfterArrival();
    // The first port of the last scan that was not known before it, or the empty name.
    QString newPort() const;
    // The ports of the last scan become the known ones.
    void acceptScan();

    const QStringList &known() const { return m_known; }

private:
    const PortSource &m_source;
    QStringList m_known;   // ports present before the latest arrival
    QStringList m_scanned; // ports present after it
};
