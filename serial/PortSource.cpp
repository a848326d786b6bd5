// The system's serial ports as Qt Serial Port lists them.
#include "PortSource.h"

#include "PortNames.h"

#include <QSerialPortInfo>

QList<PortInfo> SystemPortSource::ports() const {
    QList<PortInfo> result;
    const QList<QSerialPortInfo> available = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : available) {
        // udev's model name when there is one; some adapters only report their maker.
        QString friendly = info.description();
        if (friendly.isEmpty())
            friendly = info.manufacturer();
        result.append({info.portName(), friendly});
    }
    return result;
}

void ScanComPorts(const PortSource &source, QStringList &list) {
    list.clear();
    const QList<PortInfo> ports = source.ports();
    for (const PortInfo &port : ports)
        list.append(port.name);
}

QStringList BuildPortList(const PortSource &ports) {
    QStringList entries;
    for (const PortInfo &port : ports.ports())
        entries << formatPortEntry(port.name, port.friendlyName);
    return entries;
}
