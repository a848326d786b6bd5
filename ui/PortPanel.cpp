// The port controls: open with probe and watchdog, close, the connection's status texts, the lamp and hourglass,
// hot-plug and the port settings.
#include "PortPanel.h"

#include "BusyLamp.h"
#include "CantOpenNotice.h"
#include "SetupForm.h"
#include "WindowTexts.h"
#include "serial/DeviceNotices.h"

#include <QApplication>
#include <QLineEdit>
#include <QStatusBar>

#include <utility>

PortPanel::PortPanel(BoxConnection &box, const PortSource &ports, DeviceNotices &notices, const Controls &controls,
                     QWidget *window, std::function<void()> connected)
    : QObject(window), m_box(box), m_ports(ports), m_portBook(ports), m_controls(controls), m_window(window),
      m_connected(std::move(connected)) {
    m_portBook.rememberPresent();
    m_arrivalPause.setSingleShot(true);
    m_arrivalPause.setInterval(ArrivalPauseMs);
    connect(&m_arrivalPause, &QTimer::timeout, this, &PortPanel::onArrivalPauseOver);
    connect(&m_box, &BoxConnection::stateChanged, this, &PortPanel::onConnectionStateChanged);
    connect(&m_box, &BoxConnection::portWaiting, this, [this](const QString &what) {
        m_controls.status->showMessage(QCoreApplication::translate("MainWindow", "Wait : %1").arg(what));
    });
    connect(&m_box, &BoxConnection::probeFinished, this, &PortPanel::onProbeFinished);
    connect(&m_box, &BoxConnection::busyChanged, this, &PortPanel::applyLamp);
    connect(&notices, &DeviceNotices::arrived, this, [this] { onDeviceNotice(DeviceNotice::Arrived); });
    connect(&notices, &DeviceNotices::removed, this, [this] { onDeviceNotice(DeviceNotice::Removed); });
    // The notices that came during a job are acted on once it is over.
    connect(&m_box, &BoxConnection::jobEnded, this, &PortPanel::takeNoticesAfterJob);
}

bool PortPanel::jobRuns() const {
    // The open's probe is no job a notice waits for: an arrival opens the new port at once, a removal closes.
    return m_box.job() != BoxJob::None && m_box.job() != BoxJob::Probe;
}

void PortPanel::onDeviceNotice(DeviceNotice notice) {
    if (jobRuns()) {
        m_noticesAfterJob.append(notice);
        return;
    }
    if (notice == DeviceNotice::Arrived)
        onDeviceArrived();
    else
        closePort();
}

void PortPanel::takeNoticesAfterJob() {
    if (std::exchange(m_openAfterJob, false) && !jobRuns())
        onArrivalPauseOver();
    while (!m_noticesAfterJob.isEmpty() && !jobRuns())
        onDeviceNotice(m_noticesAfterJob.takeFirst());
}

PortPanel::~PortPanel() {
    if (m_hourglass)
        QApplication::restoreOverrideCursor();
}

void PortPanel::setPortControlsEnabled(bool enabled) {
    for (QWidget *w : std::as_const(m_controls.portButtons))
        w->setEnabled(enabled);
}

void PortPanel::setHourglass(bool on) {
    if (on == m_hourglass)
        return;
    m_hourglass = on;
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void PortPanel::applyLamp(bool lit) {
    m_controls.lamp->setLit(lit);
    setHourglass(lit);
}

void PortPanel::showCantOpen(const QString &why) {
    showCantOpenNotice(m_window, CantOpenNoticeMs, why);
}

void PortPanel::onOpenClicked() {
    if (!m_box.busy())
        openPort(m_controls.portName->text());
}

void PortPanel::onCloseClicked() {
    if (!m_box.busy())
        closePort();
}

void PortPanel::openPort(const QString &name, const std::optional<LineSettings> &settings) {
    setHourglass(true);
    setPortControlsEnabled(false);
    m_controls.portName->setText(name);
    const bool opened = settings ? m_box.open({name, *settings}) : m_box.open(name);
    setHourglass(false);
    if (!opened) {
        showCantOpen();
        setPortControlsEnabled(true);
    }
}

void PortPanel::onProbeFinished(bool accepted) {
    if (!accepted) {
        // A box still waiting for the lines of a cut-off upload answers, but only switching it off and on helps.
        const bool awaitsLines = m_box.probeOutcome().kind == ProbeOutcome::Kind::WaitingForHexLines;
        closePort();
        showCantOpen(awaitsLines ? Texts::text(Texts::BoxAwaitsHexLines) : QString());
    }
    setPortControlsEnabled(true);
    setHourglass(false);
}

void PortPanel::closePort() {
    m_box.close();
    setHourglass(false);
    m_portBook.rememberPresent();
}

void PortPanel::onConnectionStateChanged(ConnectionState state, const QString &device) {
    const bool open = state == ConnectionState::Probing;
    if (state == ConnectionState::Connected)
        return;
    // The status texts belong to the main window's translations.
    m_controls.status->showMessage(open ? QCoreApplication::translate("MainWindow", "Port %1 connected").arg(device)
                                        : QCoreApplication::translate("MainWindow", "Port %1 closed").arg(device));
    for (QWidget *w : std::as_const(*m_controls.needConnection))
        w->setEnabled(open);
    if (open)
        m_connected();
    m_controls.lamp->setEnabled(open);
    m_window->update();
}

void PortPanel::onDeviceArrived() {
    // The adapter's driver and udev rules need a moment before the port can be opened; the window waits it out
    // with the hourglass and the port controls off, and goes on handling its events meanwhile.
    m_portBook.scanAfterArrival();
    setHourglass(true);
    setPortControlsEnabled(false);
    if (!m_arrivalPause.isActive())
        m_arrivalPause.start();
}

void PortPanel::onArrivalPauseOver() {
    if (jobRuns()) {
        // Opened once the job is over: the job keeps the port it runs on.
        m_openAfterJob = true;
        return;
    }
    const QString port = m_portBook.newPort();
    m_portBook.acceptScan();
    openPort(port);
}

void PortPanel::onPortSettingsClicked() {
    if (m_box.busy())
        return;
    setPortControlsEnabled(false);
    if (const std::optional<PortChoice> choice =
            askPortSettings(m_box.device(), m_box.lineSettings(), m_ports, m_window)) {
        // The port opens again with the new settings, and the lamp is out (see BoxConnection::open).
        openPort(choice->device, choice->settings);
    }
    setPortControlsEnabled(true);
}
