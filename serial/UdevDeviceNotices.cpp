// Device arrival and removal notices from udev: serial port devices and disks, one notice per plug or unplug.
#include "UdevDeviceNotices.h"

#include <QSocketNotifier>

#include <libudev.h>

UdevDeviceNotices::UdevDeviceNotices(QObject *parent) : DeviceNotices(parent) {
    m_arrivalWindow.setSingleShot(true);
    m_arrivalWindow.setInterval(CoalesceMs);
    connect(&m_arrivalWindow, &QTimer::timeout, this, &DeviceNotices::arrived);
    m_removalWindow.setSingleShot(true);
    m_removalWindow.setInterval(CoalesceMs);
    connect(&m_removalWindow, &QTimer::timeout, this, &DeviceNotices::removed);

    m_udev = udev_new();
    if (!m_udev)
        return;
    // The "udev" source delivers events after the rules ran, so the device node exists and carries its
    // permissions by the time the window opens it; the "kernel" source would be too early.
    m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    if (!m_monitor)
        return;
    // Filtering in the kernel keeps us from waking up for every other device on the machine. Partitions are
    // left out here: the disk they belong to already makes the notice.
    if (udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "tty", nullptr) < 0 ||
        udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "block", "disk") < 0 ||
        udev_monitor_enable_receiving(m_monitor) < 0) {
        udev_monitor_unref(m_monitor);
        m_monitor = nullptr;
        return;
    }
    const int fd = udev_monitor_get_fd(m_monitor);
    if (fd < 0) {
        udev_monitor_unref(m_monitor);
        m_monitor = nullptr;
        return;
    }
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UdevDeviceNotices::readEvents);
}

UdevDeviceNotices::~UdevDeviceNotices() {
    // The notifier watches the monitor's descriptor, so it goes first.
    delete m_notifier;
    if (m_monitor)
        udev_monitor_unref(m_monitor);
    if (m_udev)
        udev_unref(m_udev);
}

UdevDeviceNotices::Notice UdevDeviceNotices::classify(const Event &event) {
    Notice notice = Notice::None;
    if (event.action == "add")
        notice = Notice::Arrival;
    else if (event.action == "remove")
        notice = Notice::Removal;
    else
        return Notice::None; // "change", "bind", "move", ...: nothing was plugged or unplugged

    // Consoles, pseudo-terminal masters, loop and device-mapper disks live under /devices/virtual; nobody
    // plugs them in.
    if (event.devpath.startsWith("/devices/virtual/"))
        return Notice::None;
    if (event.subsystem == "tty")
        return event.hasParent ? notice : Notice::None;
    if (event.subsystem == "block")
        return event.devtype == "disk" ? notice : Notice::None;
    return Notice::None;
}

void UdevDeviceNotices::take(Notice notice) {
    // One adapter can bring several events (a disk and its partitions, a multi-port chip, a tty and a disk on one
    // gadget). The first event opens a window; everything inside it becomes one notice when it closes.
    QTimer *window = notice == Notice::Arrival   ? &m_arrivalWindow
                     : notice == Notice::Removal ? &m_removalWindow
                                                 : nullptr;
    if (window && !window->isActive())
        window->start();
}

void UdevDeviceNotices::readEvents() {
    // The monitor's socket is non-blocking: read until it is drained so one wake-up handles a burst.
    while (udev_device *device = udev_monitor_receive_device(m_monitor)) {
        auto text = [](const char *s) { return s ? QByteArray(s) : QByteArray(); };
        Event event;
        event.action = text(udev_device_get_action(device));
        event.subsystem = text(udev_device_get_subsystem(device));
        event.devtype = text(udev_device_get_devtype(device));
        event.devpath = text(udev_device_get_devpath(device));
        // A removed device's sysfs entry is already gone, so its parent can only be looked up when it arrives;
        // on removal the devpath rule in classify() tells virtual ttys apart.
        if (event.action == "add" && event.subsystem == "tty")
            event.hasParent = udev_device_get_parent(device) != nullptr;
        udev_device_unref(device);
        take(classify(event));
    }
}
