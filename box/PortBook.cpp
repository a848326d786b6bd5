// The ports known before and after a device arrival.
#include "PortBook.h"

#include "serial/PortNames.h"
#include "serial/PortSource.h"

void PortBook::rememberPresent() {
    ScanComPorts(m_source, m_known);
    m_scanned.clear();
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
