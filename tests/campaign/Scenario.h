// One scenario of the fault campaign: a simulated box with the faults a seed draws, the user's commands through one
// face (tallowin-cli as a process, or the connection core as the window drives it), and then a plain run against the
// same box. What happened is kept for the oracle.
#pragma once

#include "box/BoxConnection.h"
#include "tools/boxsim/BoxFaults.h"
#include "tools/boxsim/BoxSimulator.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <array>

// What one run did, as seen from outside: how it ended, how long it took against its bound, what the box acted on.
struct RunSeen {
    bool success = false;  // exit 0; for the core every press sent its line and reported nothing
    int exitCode = -1;     // the command line's exit code (-1: killed or crashed, or the core)
    bool crashed = false;  // ended by a signal
    int endSignal = 0;     // which signal ended it (when crashed)
    bool boxHeard = false; // some byte of this run reached the box
    bool killed = false;   // did not end by itself within its bound and the margin
    bool portGone = false; // the line hung up during the run
    QByteArray out;
    QByteArray err;
    qint64 elapsedMs = 0;
    qint64 boundMs = 0; // the sum of the documented bounds of every wait the run may make
    QList<BoxAct> acts;
    QList<QList<BoxAct>> gangActs; // the acts of the gang's other boxes, box by box
    QByteArray boxReceived;        // every byte that reached the boxes
    qint64 boxLateMs = 0;          // how far the busiest box fell behind its own line (BoxSimulator::longestLateMs)
    QByteArray log;                // the --log file's text (a plain file only)
    bool signalSent = false;       // the plan's signal reached the program while it ran
    QString commandLine;           // the command line run (command line face)
    // The core's presses of program and verify: whether each came back as sent with nothing to report, and which of
    // the box's acts came with it.
    struct Press {
        QString word;
        bool sent = false;
        qsizetype firstAct = 0;
        qsizetype actCount = 0;
        QString how; // the outcome in words, for a replay
    };
    QList<Press> presses;
};

// The plain run after the scenario (the faults off, the box as the scenario left it).
struct NextRunSeen {
    bool works = false;              // it ran and the box's reply to id came through as it is
    bool saysSwitchOffAndOn = false; // it ended saying the box must be switched off and on, with the exit code 3
    bool portGone = false;           // the line had hung up: the port is gone
    QString detail;                  // what it did instead
};

class ScenarioLane {
public:
    // The lane's own box and, for the core face, one connection used for every scenario of the lane.
    explicit ScenarioLane(QString cliProgram);
    bool ready() const { return m_ready; }

    struct Result {
        FaultPlan plan;
        RunSeen run;
        NextRunSeen next;
        // The serial numbers the lane's boxes were programmed with in the lane's earlier scenarios.
        QList<quint64> serialsProgrammedBefore;
    };
    Result run(quint64 seed);

    // The product's documented bounds, in ms.
    static qint64 cliBoundMs(const FaultPlan &plan);
    // The bound of one run of the plan's words.
    static qint64 cliOnceBoundMs(const FaultPlan &plan);
    static qint64 coreBoundMs(const FaultPlan &plan);
    // A process may take this much longer than its bounds to start and end; the core gets less.
    static constexpr qint64 ProcessMarginMs = 3000;
    static constexpr qint64 CoreMarginMs = 1000;
    // The --timeout the command line runs with (a documented option; its default of 300 s would only lengthen
    // the scenarios in which the box never gives its prompt).
    static constexpr int CliTimeoutSecs = 10;

    // The command line a scenario runs, for its report.
    QStringList cliArguments(const FaultPlan &plan, const QString &filePath) const;
    // The boxes a scenario's command line runs on: the lane's box, then the gang's others.
    QList<BoxSimulator *> boxesOf(const FaultPlan &plan);

private:
    RunSeen runCli(const FaultPlan &plan, const QString &filePath);
    RunSeen runCore(const FaultPlan &plan, const QString &filePath);
    bool swapOtherBox(const FaultPlan &plan, OpenRequest open);
    NextRunSeen nextCli();
    NextRunSeen nextCore();
    void extendSerialList();

    QString m_cliProgram;
    QTemporaryDir m_dir;
    BoxSimulator m_box;
    std::array<BoxSimulator, 2> m_gang; // the other boxes of a gang, without faults
    BoxConnection m_core;
    bool m_ready = false;
    QList<quint64> m_serialsProgrammed; // every number the lane's boxes were programmed with
    int m_listNumbers = 0;              // how many numbers the lane's serial list holds
};
