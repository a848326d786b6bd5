// The wait for a newly plugged adapter.
#include "AdapterWait.h"

#include "serial/DeviceNotices.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

AdapterWait::AdapterWait(DeviceNotices &notices, const PortSource &ports, int pauseMs)
    : m_book(ports), m_pauseMs(pauseMs) {
    m_book.rememberPresent();
    connect(&notices, &DeviceNotices::arrived, this, &AdapterWait::onArrived);
    // After a removal the ports present then are the known ones, so the same adapter plugged in again counts.
    connect(&notices, &DeviceNotices::removed, this, [this] { m_book.rememberPresent(); });
}

void AdapterWait::onArrived() {
    const QString port = m_book.portAfterArrival(m_pauseMs);
    if (!port.isEmpty() && m_found.isEmpty())
        m_found = port;
}

QString AdapterWait::wait(int msecs, const std::function<bool()> &shouldStop) {
    const QDeadlineTimer deadline = msecs > 0 ? QDeadlineTimer(msecs) : QDeadlineTimer(QDeadlineTimer::Forever);
    // A tick so that the loop looks at the deadline and at shouldStop() while nothing arrives.
    QTimer tick;
    tick.start(100);
    while (m_found.isEmpty() && !(shouldStop && shouldStop()) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return m_found;
}
