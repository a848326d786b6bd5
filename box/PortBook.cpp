// The ports known before and after a device arrival.
#include "PortBook.h"

#include "serial/PortNames.h"
#include "serial/PortSource.h"

#include <QThread>

void PortBook::rememberPresent() {
    ScanComPorts(m_source, m_known);
    m_scanned.clear();
}

QString PortBook::portAfterArrival(int pauseMs, const std::function<void()> &beforePause) {
    scanAfterArrival();
    if (beforePause)
        beforePause();
    QThread::msleep(pauseMs);
    const QString port = newPort();
    acceptScan();
    return port;
}

void PortBook::scanAfterArrival() {
    ScanComPorts(m_source, m_scanned);
}

QString PortBook::newPort() const {
    return FindNewPort(m_known, m_scanned);
}

void PortBook::acceptScan() {
    m_known = m_scanned;
}
