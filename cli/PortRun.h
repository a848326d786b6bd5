// One port's run: open the port with its lock, probe the box, then the plan's steps in order over that one
// connection, each ending with the box's prompt; the first step that fails ends the run.
#pragma once

#include "CliPlan.h"
#include "box/BoxConnection.h"
#include "box/PortLock.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QRegularExpression>

#include <atomic>

class CliOutput;

class PortRun : public QObject {
    Q_OBJECT
public:
    // interrupted is set from the SIGINT handler; the run looks at it while it waits and between upload lines.
    PortRun(const CliPlan &plan, QString port, CliOutput &out, const std::atomic<bool> &interrupted);

    // Runs every step; returns the exit code. The port is closed when it returns.
    int run();
    // One line for the summary of a gang run: the port, and "ok" or what failed.
    QString summary() const { return m_summary; }

private:
    int openBox();
    int runStep(const CliStep &step);
    // Waits for the prompt (the lamp going dark) until deadline; an exit code other than Ok on time-out, lost
    // port or Ctrl+C.
    int waitForPrompt(const QDeadlineTimer &deadline, const CliStep &step);
    int fail(int code, const QString &message);
    void onRxData(const QByteArray &chunk);

    const CliPlan &m_plan;
    QString m_port;
    CliOutput &m_out;
    const std::atomic<bool> &m_interrupted;
    BoxConnection m_box;
    PortLock m_lock;
    QRegularExpression m_failOn;
    QByteArray m_reply;   // what the box said since the current step's line went out
    QByteArray m_partial; // unfinished output line while lines are prefixed
    bool m_showReply = true;
    QString m_summary;
};
