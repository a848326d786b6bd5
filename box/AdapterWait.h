// Waiting for a USB serial adapter to be plugged in, as the window's hot-plug handling does: the ports present at
// the start are known, and the first port that appears after a device arrival is the adapter's.
#pragma once

#include "PortBook.h"

#include <QObject>
#include <QString>

#include <atomic>

class DeviceNotices;
class PortSource;

class AdapterWait : public QObject {
    Q_OBJECT
public:
    // pauseMs: how long the adapter's driver and udev rules get after an arrival before its port is used.
    AdapterWait(DeviceNotices &notices, const PortSource &ports, int pauseMs);

    // Runs the event loop until an arrival brings a new port (returned), msecs pass (0: no limit) or interrupted
    // is set; the empty name then.
    QString wait(int msecs, const std::atomic<bool> &interrupted);

private:
    void onArrived();

    PortBook m_book;
    int m_pauseMs;
    QString m_found;
};
