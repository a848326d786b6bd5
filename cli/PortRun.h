// One port's run: open the port with its lock, probe the box, then the plan's steps in order over that one
// connection, each ending with the box's prompt; the first step that fails ends the run.
#pragma once

#include "CliPlan.h"
#include "ReplyText.h"
#include "RunRecord.h"
#include "SerialState.h"
#include "box/BoxConnection.h"
#include "box/PortLock.h"

#include <QDeadlineTimer>
#include <QJsonObject>
#include <QObject>
#include <QRegularExpression>

#include <atomic>
#include <functional>
#include <optional>

class CliOutput;

class PortRun : public QObject {
    Q_OBJECT
public:
    // stopSignal holds the number of the first SIGINT, SIGTERM or SIGHUP (0 until one came); the run looks at it while
    // it waits and between upload lines, and then ends with the port closed.
    PortRun(const CliPlan &plan, QString port, CliOutput &out, const std::atomic<int> &stopSignal);

    // Runs every step; returns the exit code. The port is closed when it returns.
    int run();
    // The rounds of a watch (or of a loop, counted by its caller).
    struct Totals {
        int rounds = 0;
        int passed = 0;
        int failed = 0;
        int firstFailure = 0; // the exit code of the first round that failed, 0 while none did
    };
    // --watch: opens the port, runs the steps, and runs them again, on the same connection, after every settled
    // rewrite of a local file they name, until a stop signal; a failed round does not end the watch, and a lost
    // port is waited for. Returns the stop signal's exit code, OutputFailed after the round in which standard output
    // or the log could not be written (no further round starts), or how the first open failed.
    int watch(Totals &totals);
    // The round the run's records carry (0: none).
    void setRound(int round) { m_round = round; }
    // --serial: how a round takes its number and records what became of it (the session's state file).
    struct SerialHooks {
        // The round's number, taken for good; nothing, with the exit code and why.
        std::function<std::optional<quint64>(int &code, QString &why)> take;
        // Records what became of a number; why that failed, or an empty string.
        std::function<QString(quint64 number, SerialState::Fate fate)> mark;
    };
    // A round takes its number (after the --expect-device check) before its first step that changes the chip or
    // streams a file, and writes it into the images of that round.
    void setSerialHooks(SerialHooks hooks) { m_serialHooks = std::move(hooks); }
    // Whether a stream of this run reached the box (its announcement went out).
    bool streamed() const { return m_streamed; }
    // Why the run failed, as said on standard error; empty when it did not.
    QString failure() const { return m_failure; }
    // The commands of the last run or round that ended well.
    int commandsDone() const { return m_done; }
    // The line a round ends with: "round 2, ttyUSB0: PASS (2 commands)" or "round 2, ttyUSB0: FAIL (exit 6): why".
    static QString roundLine(int round, const QString &port, int code, const QString &failure, int commands);
    // One line for the summary of a gang run: the port, and "ok" or what failed.
    QString summary() const { return m_summary; }

private:
    bool stopRequested() const { return m_stopSignal.load() != 0; }
    int stopCode() const;
    // What standard error and the records say of a run ended by a signal (ExitCode::isSignal(code)).
    static QString signalMessage(int code);
    int openBox();
    // why, with a hint when the port's name, taken as a path, names nothing but names a device under /dev.
    QString withDevHint(const QString &why, const QString &path) const;
    // Runs the steps in order until one fails; done counts those that ended well.
    int runSteps(const QList<CliStep> &steps, int &done);
    // The end of a run or round: the signal's message, the summary and the port's record.
    int finishRun(int code, int done, int planned, qint64 ms);
    void closeBox();
    // After the port was lost during a watch: opens it again once a second until the box answers or a stop
    // signal comes; false then.
    bool reopenBox();
    int runStep(const CliStep &step);
    // Interim: runs one exchange and waits for its outcome.
    ExchangeEnd awaitExchange(const ExchangeRequest &request);
    int runLine(const CliStep &step);
    // The id step of --expect-device.
    CliStep expectedDeviceStep() const;
    int runUpload(const CliStep &step);
    int runList(const CliStep &step);
    // The exit code for how an exchange ended: other than Ok on time-out, lost port or a stop signal.
    // How an exchange's end counts for the run; timedOut words a time-out other than the prompt's.
    int exchangeCode(ExchangeEnd end, const CliStep &step, const QString &timedOut = {});
    // What the box's waits ask while they wait: whether a stop signal came.
    std::function<bool()> stopCheck() const {
        return [this] { return stopRequested(); };
    }
    // Exit code BoxError when a line of the reply holds an error word (or matches --fail-on); a match wholly inside
    // a name of the line sent is excused.
    int checkReply(const CliStep &step, const QStringList &names);
    int fail(int code, const QString &message);
    void onRxData(const QByteArray &chunk);
    void beginReply(const LineRequest &request);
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
    int m_round = 0;
    int m_done = 0;
    SerialHooks m_serialHooks;
    std::optional<quint64> m_serial; // --serial: the number the round took
    bool m_streamed = false;         // a stream of the round went out
    // Takes the round's number and writes it into steps.
    int takeSerial(QList<CliStep> &steps);
    // Records what became of the round's number (by its exit code); the code, SerialStateFailed if that failed.
    int settleSerial(int code);
    bool m_quietFailures = false; // failures are kept but not said (the attempts to open a lost port again)
};
