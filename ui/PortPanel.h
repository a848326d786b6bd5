// The window's port controls: the port name, open, close and settings buttons, the Busy lamp with the hourglass,
// the status bar's connection texts, the controls that need a connection, and the hot-plug handling.
#pragma once

#include "box/BoxConnection.h"
#include "box/PortBook.h"

#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

class BusyLamp;
class DeviceNotices;
class PortSource;
class QLineEdit;
class QStatusBar;
class QWidget;

class PortPanel : public QObject {
    Q_OBJECT
public:
    struct Controls {
        QLineEdit *portName = nullptr;
        QList<QWidget *> portButtons;           // settings, open, close, Vpp: off while a port opens
        const QList<QWidget *> *needConnection; // enabled while a port is connected
        BusyLamp *lamp = nullptr;
        QStatusBar *status = nullptr;
    };
    // How long the "Can't open" notice stays before it closes by itself, and the pause after a device arrival.
    static constexpr int CantOpenNoticeMs = 2000;
    static constexpr int ArrivalPauseMs = PortBook::ArrivalPauseMs;

    // connected runs when a port has opened, after the controls that need one came on. window parents the
    // notices and the settings dialog.
    PortPanel(BoxConnection &box, const PortSource &ports, DeviceNotices &notices, const Controls &controls,
              QWidget *window, std::function<void()> connected);
    ~PortPanel() override;

    // Opens the named port (with new line settings from the settings dialog, when given).
    void openPort(const QString &name, const std::optional<LineSettings> &settings = std::nullopt);
    void closePort();
    void onOpenClicked();
    void onCloseClicked();
    void onPortSettingsClicked();
    // The ports present when the port was last closed (or at start): an arrival opens a port not among them.
    const QStringList &knownPorts() const { return m_portBook.known(); }

private:
    void onProbeFinished(bool accepted);
    void onConnectionStateChanged(ConnectionState state, const QString &device);
    void onDeviceArrived();
    void onArrivalPauseOver();
    // A device was plugged in or removed. While a job of the door runs the notice waits for its end: the job owns
    // the port (the removal of the job's port itself ends the job through the port's hang-up, as a lost port).
    enum class DeviceNotice { Arrived, Removed };
    bool jobRuns() const;
    void onDeviceNotice(DeviceNotice notice);
    void takeNoticesAfterJob();
    void setPortControlsEnabled(bool enabled);
    void setHourglass(bool on);
    void applyLamp(bool lit);
    void showCantOpen(const QString &why = QString());

    BoxConnection &m_box;
    const PortSource &m_ports;
    PortBook m_portBook;
    Controls m_controls;
    QWidget *m_window;
    std::function<void()> m_connected;
    bool m_hourglass = false;
    QTimer m_arrivalPause;                 // runs from a device arrival until its port is opened
    QList<DeviceNotice> m_noticesAfterJob; // in the order they came
    bool m_openAfterJob = false;           // an arrival's pause ended during a job: its port opens after it
};
