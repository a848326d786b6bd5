// What one start of tallowin-cli does once its arguments are parsed: wait for an adapter if asked, then run the
// ports (each on a thread of its own) once, as a watch, or round after round as a loop, and sum the rounds up.
#pragma once

#include "CliPlan.h"
#include "PortRun.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <unistd.h>

class CliOutput;
class DeviceNotices;
class PortSource;
class SerialState;

class CliSession : public QObject {
    Q_OBJECT
public:
    // notices and ports: where adapters are seen arriving and leaving (udev and the system's ports in the program,
    // scripted ones in tests); noticesListening: whether notices can come at all. input: where Enter is read
    // between the rounds of a loop on given ports.
    CliSession(const CliPlan &plan, CliOutput &out, const std::atomic<int> &stopSignal, DeviceNotices &notices,
               const PortSource &ports, bool noticesListening, int input = STDIN_FILENO);
    ~CliSession() override;

    // How long an adapter's driver gets after its arrival before its port is used (tests: 0).
    void setArrivalPauseMs(int ms) { m_arrivalPauseMs = ms; }

    // Runs the plan; returns the exit code.
    int run();

signals:
    // The session is about to wait for an adapter to be plugged in (for round round of a loop, 0 outside one).
    void waitingForAdapter(int round);
    // The loop waits for the adapter on port to be unplugged.
    void waitingForRemoval(const QString &port);
    // The loop on given ports waits for Enter (or its delay) before round round; for Enter, input typed before it
    // has been dropped.
    void waitingForNextRound(int round);

private:
    bool stopRequested() const { return m_stopSignal.load() != 0; }
    int stopCode() const;
    // The port of a newly plugged adapter, or empty (time limit, stop signal).
    QString waitForAdapter(int msecs, int round);
    void waitForRemoval(const QString &port);
    // false when the loop is to end: a stop signal, or the end of input. At a terminal, what was typed before the
    // prompt is dropped.
    bool waitForNextRound(int round);
    // The failure of a wait for an adapter in which none came.
    QString noAdapterMessage() const;

    struct PortOutcome {
        int code = 0;
        QString summary;
        QString failure;
        int commands = 0;
        PortRun::Totals totals;
    };
    // --serial: whether the state can issue a number for each port of a round; otherwise says why and gives the
    // exit code (nothing of the round is sent).
    int serialsAvailable(qsizetype ports);
    // Runs every port at once, each on a thread of its own (an upload blocks its thread while it streams); round 0
    // outside a loop; watch: PortRun::watch instead of one run. With --serial the ports of a round take their
    // numbers in port order (each once its part is checked), a watch's rounds as they come.
    QList<PortOutcome> runPorts(const QStringList &ports, int round, bool watch);
    int loop();
    void printTotals(const PortRun::Totals &totals, int code);

    const CliPlan &m_plan;
    CliOutput &m_out;
    const std::atomic<int> &m_stopSignal;
    DeviceNotices &m_notices;
    const PortSource &m_ports;
    bool m_noticesListening;
    int m_input;
    int m_arrivalPauseMs;
    std::unique_ptr<SerialState> m_serials; // --serial: the state file, locked for the session
};
