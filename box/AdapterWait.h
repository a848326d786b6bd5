// Waiting for a USB serial adapter to be plugged in, as the window's hot-plug handling does: the ports present at
// the start are known, and the first port that appears after a device arrival is the adapter's.
#pragma once

#include "PortBook.h"

#include <QObject>
#include <QString>

#include <functional>

class DeviceNotices;
class PortSource;

class AdapterWait : public QObject {
    Q_OBJECT
public:
    // pauseMs: how long the adapter's driver and udev rules get after an arrival before its port is used.
    AdapterWait(DeviceNotices &notices, const PortSource &ports, int pauseMs);

    // Runs the event loop until an arrival brings a new port (returned), msecs pass (0: no limit) or shouldStop()
    // says so; the empty name then.
    QString wait(int msecs, const std::function<bool()> &shouldStop = {});

private:
    void onArrived();

    PortBook m_book;
    int m_pauseMs;
    QString m_found;
};
