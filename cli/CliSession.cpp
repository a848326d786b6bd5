// The session: the adapter waits, the threads of a gang, the watch, the loop and its totals.
#include "CliSession.h"

#include "CliOutput.h"
#include "ExitCodes.h"
#include "SerialState.h"
#include "box/AdapterWait.h"
#include "serial/DeviceNotices.h"
#include "serial/PortSource.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <termios.h>
#include <vector>

CliSession::CliSession(const CliPlan &plan, CliOutput &out, const std::atomic<int> &stopSignal, DeviceNotices &notices,
                       const PortSource &ports, bool noticesListening, int input)
    : m_plan(plan), m_out(out), m_stopSignal(stopSignal), m_notices(notices), m_ports(ports),
      m_noticesListening(noticesListening), m_input(input), m_arrivalPauseMs(PortBook::ArrivalPauseMs) {}

CliSession::~CliSession() = default;

int CliSession::stopCode() const {
    return ExitCode::forSignal(m_stopSignal.load());
}

QString CliSession::waitForAdapter(int msecs, int round) {
    AdapterWait waiter(m_notices, m_ports, m_arrivalPauseMs);
    if (!m_noticesListening)
        m_out.message(QString(), QStringLiteral("udev is not available: no adapter can be seen arriving"));
    m_out.note(QString(), round > 0 ? QStringLiteral("round %1: waiting for an adapter to be plugged in").arg(round)
                                    : QStringLiteral("waiting for an adapter to be plugged in"));
    emit waitingForAdapter(round);
    // Interim: the session still runs its rounds in sequence, so it waits here for the wait's end; a tick looks at
    // the stop signal meanwhile.
    QString port;
    QEventLoop loop;
    connect(&waiter, &AdapterWait::ended, &loop, [&](const QString &found) {
        port = found;
        loop.quit();
    });
    QTimer tick;
    connect(&tick, &QTimer::timeout, &loop, [&] {
        if (stopRequested())
            waiter.stop();
    });
    tick.start(100);
    waiter.start(msecs);
    loop.exec();
    if (!port.isEmpty())
        m_out.note(QString(), QStringLiteral("adapter on %1").arg(port));
    return port;
}

void CliSession::waitForRemoval(const QString &port) {
    auto present = [&] {
        for (const PortInfo &info : m_ports.ports()) {
            if (info.name == port)
                return true;
        }
        return false;
    };
    bool gone = !present();
    if (gone)
        return;
    m_out.note(QString(), QStringLiteral("unplug the adapter on %1 for the next round").arg(port));
    const QMetaObject::Connection removal =
        connect(&m_notices, &DeviceNotices::removed, this, [&] { gone = !present(); });
    emit waitingForRemoval(port);
    // A tick so that the wait looks at the stop signal while nothing happens.
    QTimer tick;
    tick.start(100);
    while (!gone && !stopRequested())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    disconnect(removal);
}

bool CliSession::waitForNextRound(int round) {
    if (m_plan.loopDelaySecs) {
        emit waitingForNextRound(round);
        const QDeadlineTimer deadline(qint64(*m_plan.loopDelaySecs) * 1000);
        QTimer tick;
        tick.start(100);
        while (!deadline.hasExpired() && !stopRequested())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return !stopRequested();
    }
    // Enter pressed during the round that ended (at a terminal, where a line is all there is to type) was not meant
    // for the next one: it is dropped before the prompt.
    if (::isatty(m_input))
        ::tcflush(m_input, TCIFLUSH);
    m_out.note(QString(),
               QStringLiteral("press Enter for round %1 (Ctrl+C or the end of input ends the loop)").arg(round));
    emit waitingForNextRound(round);
    // A line of input starts the next round; the end of input (a closed pipe, /dev/null) ends the loop. The wait
    // wakes every 100 ms to look at the stop signal.
    QByteArray line;
    while (!stopRequested()) {
        pollfd input{m_input, POLLIN, 0};
        const int ready = ::poll(&input, 1, 100);
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0)
            continue;
        char byte = 0;
        const ssize_t n = ::read(m_input, &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        if (byte == '\n')
            return true;
    }
    return false;
}

namespace {
// The turns of a gang's ports at taking their numbers: a port takes its number once every port before it has taken
// its own or ended, so that a round's numbers go in port order whatever each port met before.
class SerialTurns {
public:
    explicit SerialTurns(qsizetype ports) : m_done(ports, false) {}

    template <typename Take> auto inTurn(qsizetype index, const std::atomic<int> &stop, Take take) {
        std::unique_lock lock(m_mutex);
        while (!stop.load() && std::find(m_done.cbegin(), m_done.cbegin() + index, false) != m_done.cbegin() + index)
            m_changed.wait_for(lock, std::chrono::milliseconds(100));
        auto taken = take();
        m_done[index] = true;
        m_changed.notify_all();
        return taken;
    }
    void finish(qsizetype index) {
        const std::lock_guard lock(m_mutex);
        m_done[index] = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<bool> m_done;
};
} // namespace

int CliSession::serialsAvailable(qsizetype ports) {
    QString why;
    if (!m_serials || m_serials->available(int(ports), m_plan.serial->format.largest(), &why))
        return ExitCode::Ok;
    m_out.message(QString(), why + QStringLiteral("; nothing was sent"));
    return ExitCode::SerialsExhausted;
}

QList<CliSession::PortOutcome> CliSession::runPorts(const QStringList &ports, int round, bool watch) {
    const qsizetype count = ports.size();
    // Handed back under a std::mutex, an ordering ThreadSanitizer sees; QThread::wait() orders through Qt's own
    // futex-based mutex, which it does not.
    std::mutex outcomesMutex;
    QList<PortOutcome> outcomes(count);
    std::vector<std::unique_ptr<QThread>> threads;
    SerialTurns turns(count);
    for (qsizetype i = 0; i < count; ++i) {
        threads.emplace_back(QThread::create([&, i] {
            PortRun run(m_plan, ports.at(i), m_out, m_stopSignal);
            run.setRound(round);
            if (m_serials) {
                PortRun::SerialHooks hooks;
                hooks.take = [&, i](int &code, QString &why) {
                    auto takeOne = [&]() -> std::optional<quint64> {
                        // A signal that came while the port waited for its turn takes no number.
                        if (stopRequested()) {
                            code = stopCode();
                            return std::nullopt;
                        }
                        bool stateFailed = false;
                        const std::optional<QList<quint64>> numbers =
                            m_serials->take(1, m_plan.serial->format.largest(), &why, &stateFailed);
                        if (!numbers) {
                            code = stateFailed ? ExitCode::SerialStateFailed : ExitCode::SerialsExhausted;
                            return std::nullopt;
                        }
                        return numbers->constFirst();
                    };
                    return watch ? takeOne() : turns.inTurn(i, m_stopSignal, takeOne);
                };
                hooks.mark = [this](quint64 number, SerialState::Fate fate) {
                    QString why;
                    return m_serials->mark(number, fate, &why) ? QString() : why;
                };
                run.setSerialHooks(hooks);
            }
            PortOutcome outcome;
            outcome.code = watch ? run.watch(outcome.totals) : run.run();
            turns.finish(i);
            outcome.summary = run.summary();
            outcome.failure = run.failure();
            outcome.commands = run.commandsDone();
            const std::lock_guard lock(outcomesMutex);
            outcomes[i] = std::move(outcome);
        }));
        threads.back()->start();
    }
    for (const auto &thread : threads)
        thread->wait();
    const std::lock_guard lock(outcomesMutex);
    return outcomes;
}

void CliSession::printTotals(const PortRun::Totals &totals, int code) {
    TotalsRecord record;
    record.rounds = totals.rounds;
    record.passed = totals.passed;
    record.failed = totals.failed;
    record.exitCode = code;
    QString serialLine;
    if (m_serials) {
        record.serials = true;
        QStringList numbers;
        for (const auto &[number, fate] : m_serials->issuedThisRun()) {
            numbers << QString::number(number);
            record.programmed += fate == SerialState::Fate::Programmed;
            record.spoiled += fate == SerialState::Fate::Spoiled;
            record.skipped += fate == SerialState::Fate::Skipped;
        }
        serialLine = QStringLiteral("serial numbers: %1 programmed, %2 spoiled, %3 skipped (%4)")
                         .arg(record.programmed)
                         .arg(record.spoiled)
                         .arg(record.skipped)
                         .arg(numbers.isEmpty() ? QStringLiteral("none used") : numbers.join(QStringLiteral(", ")));
    }
    m_out.record(record.toJson());
    m_out.errLine(QStringLiteral("tallowin-cli: ") + record.text());
    if (!serialLine.isEmpty())
        m_out.errLine(QStringLiteral("tallowin-cli: ") + serialLine);
}

int CliSession::run() {
    if (m_plan.serial) {
        m_serials = std::make_unique<SerialState>();
        QString why;
        if (!m_serials->open(m_plan.serialStatePath, {m_plan.serial->start, m_plan.serial->step, m_plan.serialListPath},
                             &why)) {
            m_out.message(QString(), why);
            return ExitCode::SerialStateFailed;
        }
    }
    if (m_plan.loop)
        return loop();
    QStringList ports = m_plan.ports;
    if (m_plan.waitForAdapterSecs) {
        const QString port = waitForAdapter(*m_plan.waitForAdapterSecs * 1000, 0);
        if (stopRequested()) {
            m_out.message(QString(), QLatin1String(ExitCode::signalWord(stopCode())));
            return stopCode();
        }
        if (port.isEmpty()) {
            m_out.message(QString(), noAdapterMessage());
            return ExitCode::NoBox;
        }
        ports << port;
    }
    if (const int code = serialsAvailable(ports.size()); code != ExitCode::Ok)
        return code;
    const QList<PortOutcome> outcomes = runPorts(ports, 0, m_plan.watch);
    int code = ExitCode::Ok;
    PortRun::Totals totals;
    for (const PortOutcome &outcome : outcomes) {
        if (code == ExitCode::Ok)
            code = outcome.code;
        totals.rounds += outcome.totals.rounds;
        totals.passed += outcome.totals.passed;
        totals.failed += outcome.totals.failed;
    }
    if (ports.size() > 1) {
        for (const PortOutcome &outcome : outcomes)
            m_out.message(QString(), outcome.summary);
    }
    if (m_plan.watch)
        printTotals(totals, code);
    // The last records (the ports' summaries) may be the first that cannot be written.
    if (code == ExitCode::Ok && m_out.outputFailed())
        code = ExitCode::OutputFailed;
    return code;
}

QString CliSession::noAdapterMessage() const {
    return QStringLiteral("no adapter was plugged in within %1 s").arg(*m_plan.waitForAdapterSecs);
}

int CliSession::loop() {
    PortRun::Totals totals;
    const bool onAdapters = m_plan.waitForAdapterSecs.has_value();
    const int waitMs = onAdapters ? *m_plan.waitForAdapterSecs * 1000 : 0;
    // How the loop ends when neither a signal nor the end of input (the rounds' verdict) ends it.
    std::optional<int> endCode;
    for (int round = 1; !stopRequested(); ++round) {
        QStringList ports = m_plan.ports;
        if (onAdapters) {
            const QString port = waitForAdapter(waitMs, round);
            if (port.isEmpty()) {
                if (stopRequested())
                    break;
                // Not one board was programmed: that is the one-shot wait's failure, not a loop that passed.
                if (totals.rounds == 0) {
                    m_out.message(QString(), noAdapterMessage());
                    endCode = ExitCode::NoBox;
                } else {
                    m_out.message(QString(), noAdapterMessage() + QStringLiteral("; the loop ends"));
                }
                break;
            }
            ports = {port};
        }
        if (const int code = serialsAvailable(ports.size()); code != ExitCode::Ok) {
            endCode = code;
            break;
        }
        const QList<PortOutcome> outcomes = runPorts(ports, round, false);
        // A round a signal cut short is not counted, whatever its other boxes did.
        if (stopRequested())
            break;
        ++totals.rounds;
        for (qsizetype i = 0; i < outcomes.size(); ++i) {
            const PortOutcome &outcome = outcomes.at(i);
            if (outcome.code == ExitCode::Ok) {
                ++totals.passed;
            } else {
                ++totals.failed;
                if (totals.firstFailure == 0)
                    totals.firstFailure = outcome.code;
            }
            m_out.errLine(QStringLiteral("tallowin-cli: ") +
                          PortRun::roundLine(round, ports.at(i), outcome.code, outcome.failure, outcome.commands));
        }
        // Lost output ends the loop: further rounds would program boards that nothing records.
        if (m_out.outputFailed()) {
            endCode = ExitCode::OutputFailed;
            break;
        }
        if (onAdapters)
            waitForRemoval(ports.constFirst());
        else if (!waitForNextRound(round + 1))
            break;
    }
    int code = endCode.value_or(totals.firstFailure);
    if (stopRequested()) {
        code = stopCode();
        m_out.message(QString(), QLatin1String(ExitCode::signalWord(code)));
    }
    printTotals(totals, code);
    if (code == ExitCode::Ok && m_out.outputFailed())
        return ExitCode::OutputFailed;
    return code;
}
