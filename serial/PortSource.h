// Where the names of the system's serial ports come from; tests replace it with a scripted list.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

struct PortInfo {
    QString name;         // as the user types it into the port box, e.g. "ttyUSB0"
    QString friendlyName; // the device behind it, e.g. "FT232R USB UART"; empty when unknown
};

class PortSource {
public:
    virtual ~PortSource() = default;
    // The system's serial ports in the system's order.
    virtual QList<PortInfo> ports() const = 0;
};

// The ports Qt Serial Port finds through udev and sysfs.
class SystemPortSource : public PortSource {
public:
    QList<PortInfo> ports() const override;
};

// Clears list and fills it with the current port names in the source's order.
void ScanComPorts(const PortSource &source, QStringList &list);

// The port list entries, one per port of the source, in the source's order.
QStringList BuildPortList(const PortSource &ports);
