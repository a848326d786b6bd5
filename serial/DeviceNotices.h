// Notices that a device was plugged in or removed. The base class is a plain source that tests drive by emitting
// its signals; UdevDeviceNotices listens to udev.
#pragma once

#include <QObject>

class DeviceNotices : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void arrived(); // a serial port or a disk appeared
    void removed(); // a serial port or a disk disappeared
};
