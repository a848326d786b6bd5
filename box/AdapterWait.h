// Waiting for a USB serial adapter to be plugged in, as the window's hot-plug handling does: the ports present at
// the start are known, and the first port that appears after a device arrival is the adapter's.
#pragma once

#include "PortBook.h"

#include <QObject>
#include <QString>
#include <QTimer>

class DeviceNotices;
class PortSource;

class AdapterWait : public QObject {
    Q_OBJECT
public:
    // pauseMs: how long the adapter's driver and udev rules get after an arrival before its port is used.
    AdapterWait(DeviceNotices &notices, const PortSource &ports, int pauseMs);

    // Starts the wait and returns: ended(port) comes once an arrival brought a new port (at once when one came
    // since the last wait), ended() with the empty name when msecs passed (0: no limit) or stop() was called.
    void start(int msecs);
    void stop();
    bool waiting() const { return m_waiting; }

signals:
    void ended(const QString &port);

private:
    void onArrived();
    void onPauseOver();
    void finish(const QString &port);

    PortBook m_book;
    int m_pauseMs;
    QTimer m_pause;    // runs from an arrival until its port is looked for
    QTimer m_deadline; // runs while a wait with a limit goes on
    bool m_waiting = false;
    bool m_deadlinePassed = false; // the wait's limit ran out while an arrival's pause ran
    QString m_found;               // a new port found while no wait ran
};
