// The wait for a newly plugged adapter.
#include "AdapterWait.h"

#include "serial/DeviceNotices.h"

#include <utility>

AdapterWait::AdapterWait(DeviceNotices &notices, const PortSource &ports, int pauseMs)
    : m_book(ports), m_pauseMs(pauseMs) {
    m_book.rememberPresent();
    m_pause.setSingleShot(true);
    m_deadline.setSingleShot(true);
    m_deadline.setTimerType(Qt::PreciseTimer); // a coarse timer may end the wait before its limit
    connect(&m_pause, &QTimer::timeout, this, &AdapterWait::onPauseOver);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        // An arrival in its pause is waited for: its port may be the adapter's.
        m_deadlinePassed = true;
        if (!m_pause.isActive())
            finish(QString());
    });
    connect(&notices, &DeviceNotices::arrived, this, &AdapterWait::onArrived);
    // After a removal the ports present then are the known ones, so the same adapter plugged in again counts.
    connect(&notices, &DeviceNotices::removed, this, [this] { m_book.rememberPresent(); });
}

void AdapterWait::start(int msecs) {
    m_waiting = true;
    m_deadlinePassed = false;
    if (!m_found.isEmpty()) {
        // Found before this wait began: delivered from an event of its own, after start() returned.
        QTimer::singleShot(0, this, [this] {
            if (m_waiting)
                finish(std::exchange(m_found, QString()));
        });
        return;
    }
    if (msecs > 0)
        m_deadline.start(msecs);
}

void AdapterWait::stop() {
    if (m_waiting)
        finish(QString());
}

void AdapterWait::onArrived() {
    // The ports are looked at now; the new one is taken once the pause is over. A second arrival meanwhile looks
    // again.
    m_book.scanAfterArrival();
    if (!m_pause.isActive())
        m_pause.start(m_pauseMs);
}

void AdapterWait::onPauseOver() {
    const QString port = m_book.newPort();
    m_book.acceptScan();
    if (m_waiting && (!port.isEmpty() || m_deadlinePassed))
        finish(port);
    else if (!port.isEmpty() && m_found.isEmpty())
        m_found = port;
}

void AdapterWait::finish(const QString &port) {
    m_waiting = false;
    m_deadline.stop();
    emit ended(port);
}
