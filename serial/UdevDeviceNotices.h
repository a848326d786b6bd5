// Device arrival and removal notices from udev: serial port devices and disks, one notice per plug or unplug.
#pragma once

#include "DeviceNotices.h"

#include <QByteArray>
#include <QTimer>

class QSocketNotifier;
struct udev;
struct udev_monitor;

class UdevDeviceNotices : public DeviceNotices {
    Q_OBJECT
public:
    // What one udev event means to the window.
    enum class Notice { None, Arrival, Removal };

    // The parts of a udev event that decide what it means.
    struct Event {
        QByteArray action;     // "add", "remove", "change", "bind", ...
        QByteArray subsystem;  // "tty" or "block"
        QByteArray devtype;    // "disk" or "partition" for block devices, empty for ttys
        QByteArray devpath;    // sysfs path below /sys, e.g. "/devices/pci0000:00/.../ttyUSB0"
        bool hasParent = true; // the tty hangs below a real device (only known while the device still exists)
    };

    // Events that arrive within this many milliseconds of the first one make a single notice.
    static constexpr int CoalesceMs = 200;

    // Starts listening at once. Without udev (containers, CI) the object stays quiet and emits nothing.
    explicit UdevDeviceNotices(QObject *parent = nullptr);
    ~UdevDeviceNotices() override;

    // Whether a udev monitor is listening.
    bool isListening() const { return m_monitor != nullptr; }

    static Notice classify(const Event &event);

    // Counts one event towards the next notice; the monitor calls it for every event it classifies.
    void take(Notice notice);

private:
    void readEvents();

    udev *m_udev = nullptr;
    udev_monitor *m_monitor = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    QTimer m_arrivalWindow;
    QTimer m_removalWindow;
};
