// One port's run: open the port with its lock, probe the box, then the plan's steps in order over that one
// connection, each ending with the box's prompt; the first step that fails ends the run.
#pragma once

#include "CliPlan.h"
#include "ReplyText.h"
#include "RunRecord.h"
#include "box/BoxConnection.h"
#include "box/PortLock.h"

#include <QDeadlineTimer>
#include <QJsonObject>
#include <QObject>
#include <QRegularExpression>

#include <atomic>

class CliOutput;

class PortRun : public QObject {
    Q_OBJECT
public:
    // stopSignal holds the number of the first SIGINT or SIGTERM (0 until one came); the run looks at it while it
    // waits and between upload lines, and then ends with the port closed.
    PortRun(const CliPlan &plan, QString port, CliOutput &out, const std::atomic<int> &stopSignal);

    // Runs every step; returns the exit code. The port is closed when it returns.
    int run();
    // One line for the summary of a gang run: the port, and "ok" or what failed.
    QString summary() const { return m_summary; }

private:
    bool stopRequested() const { return m_stopSignal.load() != 0; }
    int stopCode() const;
    // What standard error and the records say of a run ended by a signal (code: Interrupted or Terminated).
    static QString signalMessage(int code);
    int openBox();
    // why, with a hint when the port's name, taken as a path, names nothing but names a device under /dev.
    QString withDevHint(const QString &why, const QString &path) const;
    int runStep(const CliStep &step);
    int runLine(const CliStep &step);
    int runUpload(const CliStep &step);
    int runList(const CliStep &step);
    // The exit code for how an exchange ended: other than Ok on time-out, lost port or a stop signal.
    int exchangeCode(ExchangeEnd end, const CliStep &step);
    // What the box's waits ask while they wait: whether a stop signal came.
    std::function<bool()> stopCheck() const {
        return [this] { return stopRequested(); };
    }
    // Exit code BoxError when a line of the reply holds an error word (or matches --fail-on); a match wholly inside
    // a name of the line sent is excused.
    int checkReply(const CliStep &step, const QStringList &names);
    int fail(int code, const QString &message);
    void onRxData(const QByteArray &chunk);
    void beginReply(const QString &line);
    void endReply();
    QDeadlineTimer commandDeadline() const;
    int commandTimeoutMs() const;

    const CliPlan &m_plan;
    QString m_port;
    CliOutput &m_out;
    const std::atomic<int> &m_stopSignal;
    BoxConnection m_box;
    PortLock m_lock;
    QRegularExpression m_failOn;
    QJsonObject m_adapter;
    ReplyText m_reply;    // the current step's reply as text
    QByteArray m_partial; // unfinished output line while lines are prefixed
    bool m_showReply = true;
    CommandRecord m_record; // the current step's record
    QString m_failure;      // why the run failed, as said on standard error
    QString m_summary;
};
