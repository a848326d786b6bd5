// Runs one scenario through one face and the plain run after it, and notes what happened.
#include "Scenario.h"

#include "Oracle.h"

#include "box/HexUpload.h"
#include "commands/CommandCatalogue.h"
#include "commands/Families.h"
#include "tests/support/BoxConnectionPeer.h"
#include "tests/support/DoorJobs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The family the plain run after each scenario uses, and the box's reply to its id as the command line prints it.
const QString NextRunFamily = QStringLiteral("p14");
const QByteArray IdReply = "Device ID: 2B45 rev 5 (PIC16F1827)";

Family familyNamed(const QString &prefix) {
    for (const FamilyInfo &info : families()) {
        if (prefix == QLatin1String(info.prefix))
            return info.family;
    }
    return Family::p14;
}

LineInputs inputsFor(const FaultPlan &plan) {
    LineInputs inputs;
    inputs.family = familyNamed(plan.family);
    inputs.deviceName = plan.device;
    return inputs;
}

// The refused line as the notes count it: 0 for the announcement, the number of lines + 1 after the end marker.
int refusedLineOf(const UploadOutcome &upload) {
    switch (upload.refusal.at) {
    case UploadRefusal::At::Announcement:
        return 0;
    case UploadRefusal::At::Line:
        return upload.refusal.line;
    case UploadRefusal::At::AfterEndMarker:
        break;
    }
    return upload.totalLines + 1;
}

LineRequest idLine(const LineInputs &inputs) {
    return {LineRequest::Kind::Command, findCommand(FamilyControl::Id), inputs};
}

// Turns the event loop until done() or msecs pass. It sleeps between events; the connection's 100 ms tick wakes it.
template <typename Done> void turnEventsUntil(Done done, int msecs) {
    QElapsedTimer waited;
    waited.start();
    // An idle connection wakes nobody, and done() may turn true on the box's thread: a tick looks again.
    QTimer tick;
    tick.start(50);
    while (!done() && waited.elapsed() < msecs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// How long the core's events turn after its last press before the box is asked what it acted on.
constexpr int SettleMs = 100;
// How long the core's last lines may take to reach the box on a loaded machine.
constexpr int WriteOutMs = 5000;
// How long after the last change of a watched file a watch has surely taken it up: its settle time and a margin.
constexpr qint64 WatchSettledMs = 1500;

// Whether a serial port lock file names the pseudo-terminal path while nothing of the lane has it open.
bool foreignLock(const QString &path) {
    return QFile::exists(QStringLiteral("/run/lock/LCK..") + path.mid(5).replace(QLatin1Char('/'), QLatin1Char('_')));
}

// How long the user waits for the other box's banner after opening the port again.
constexpr int OtherBoxOpenMs = 3000;

// The pause the command line gives a new adapter's driver after it appeared.
constexpr qint64 AdapterSettleMs = 1500;

// The paths of a lane's folder: the user's file lives in a folder of its own (a scenario removes and makes it again).
const QString SourceFolder = QStringLiteral("src");
const QString LogName = QStringLiteral("run.log");
const QString LogFifoName = QStringLiteral("log.fifo");
const QString OutFifoName = QStringLiteral("out.fifo");
// The serial column's files, kept for the lane's whole history: the counter's state, the list and the list's state.
const QString CounterStateName = QStringLiteral("counter.serial");
const QString ListName = QStringLiteral("numbers.txt");
const QString ListStateName = QStringLiteral("list.serial");
// The lane's list numbers count up from here, above any number the lane's counters reach; each scenario with the list
// adds more than its rounds can take (a watch of eight versions on a gang of three).
constexpr quint64 FirstListNumber = 40000;
constexpr int ListNumbersPerScenario = 30;

// A FIFO whose reader stopped reading: opened for reading (kept open, never read) and filled to the brim, so that
// any write to it blocks. Returns the reader's descriptor, or -1.
int stalledFifo(const QString &path) {
    ::unlink(QFile::encodeName(path).constData());
    if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0)
        return -1;
    const int reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int writer = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader < 0 || writer < 0) {
        ::close(reader);
        ::close(writer);
        return -1;
    }
    ::fcntl(writer, F_SETPIPE_SZ, 4096);
    const QByteArray fill(4096, '.');
    while (::write(writer, fill.constData(), size_t(fill.size())) > 0) {
    }
    ::close(writer);
    return reader;
}

// Writes a version of the user's file the way the change says, or cuts or removes it.
void changeFile(const QString &path, const FileChange &change) {
    const QByteArray text = hexFileText(change.lines);
    const QByteArray name = QFile::encodeName(path);
    const auto writeAll = [](const QString &to, const QByteArray &bytes, QIODevice::OpenMode mode) {
        QFile file(to);
        if (file.open(QIODevice::WriteOnly | mode))
            file.write(bytes);
    };
    switch (change.way) {
    case FileChange::Way::Whole:
    case FileChange::Way::Broken:
    case FileChange::Way::SameBytes:
        writeAll(path, text, QIODevice::Truncate);
        break;
    case FileChange::Way::InSteps: {
        const qsizetype third = text.size() / 3;
        writeAll(path, text.left(third), QIODevice::Truncate);
        for (const QByteArray &step : {text.mid(third, third), text.mid(2 * third)}) {
            QThread::msleep(60);
            writeAll(path, step, QIODevice::Append);
        }
        break;
    }
    case FileChange::Way::PauseMidWrite: {
        // One open file, half written, a pause, then the rest: as a slow compiler writes.
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            file.write(text.left(text.size() / 2));
            QThread::msleep(300);
            file.write(text.mid(text.size() / 2));
        }
        break;
    }
    case FileChange::Way::Rename:
        writeAll(path + QStringLiteral(".new"), text, QIODevice::Truncate);
        ::rename(QFile::encodeName(path + QStringLiteral(".new")).constData(), name.constData());
        break;
    case FileChange::Way::FolderRemade: {
        QDir folder = QFileInfo(path).dir();
        folder.removeRecursively();
        QThread::msleep(100);
        folder.mkpath(QStringLiteral("."));
        writeAll(path, text, QIODevice::Truncate);
        break;
    }
    case FileChange::Way::Truncate:
        ::truncate(name.constData(), QFileInfo(path).size() / 2);
        break;
    case FileChange::Way::Delete:
        ::unlink(name.constData());
        break;
    }
}

// The plain run's probe time-out: long enough for the latest banner a scenario draws.
constexpr int NextRunProbeMs = 1000;

// How long the box's faults may keep what it still says on its way: the silence past the bound, a late banner.
constexpr int DrainMs = 8000;

} // namespace

ScenarioLane::ScenarioLane(QString cliProgram) : m_cliProgram(std::move(cliProgram)) {
    m_ready = m_dir.isValid() && m_box.start() && m_gang[0].start() && m_gang[1].start();
}

QList<BoxSimulator *> ScenarioLane::boxesOf(const FaultPlan &plan) {
    QList<BoxSimulator *> boxes{&m_box};
    for (int i = 1; plan.commandLine && i < plan.gangSize; ++i)
        boxes << &m_gang[size_t(i - 1)];
    return boxes;
}

qint64 ScenarioLane::cliBoundMs(const FaultPlan &plan) {
    const qint64 once = cliOnceBoundMs(plan);
    switch (plan.mode) {
    case CliMode::Once:
        break;
    case CliMode::Loop: // every round, and the time the input took to end
        return plan.endOfInputAtMs + (plan.enterAtMs.size() + 1) * once;
    case CliMode::Watch: // the mode ends within a round's bound after the signal
        return plan.interruptAfterMs + once;
    case CliMode::LoopNoAdapter: // the adapter wait, and the pause for a new adapter's driver
        return 1000 + AdapterSettleMs;
    }
    // A run stuck on an output ends within its bound after the signal.
    if ((plan.stdoutStalled || plan.log == LogTarget::StalledReader) && plan.interruptAfterMs >= 0)
        return plan.interruptAfterMs + once;
    return once;
}

qint64 ScenarioLane::cliOnceBoundMs(const FaultPlan &plan) {
    // The open: each probe's wait, the banner's tail, and the wait that drops late banners after a retry.
    qint64 bound = (plan.probeRetries + 1) * BoxConnection::ProbeWatchdogMs + BoxConnection::BannerTailMs +
                   (plan.probeRetries > 0 ? BoxConnection::ProbeWatchdogMs : 0);
    for (const QString &word : plan.words) {
        if (word != u"id") // the stream: the silence bound before each "~", then the quiet wait after the end marker
            bound += (plan.hexLines.size() + 1) * HexUpload::SilenceLimitMs + HexUpload::quietAfterAnswerMs(57600);
        bound += CliTimeoutSecs * 1000; // the prompt
    }
    return bound;
}

qint64 ScenarioLane::coreBoundMs(const FaultPlan &plan) {
    // Ticks of the exchange: the reply's countdown, and the quiet that ends a reply; the user waits for the lamp.
    constexpr qint64 ExchangeMs = ExchangeState::TimeoutStart * 100 + ExchangeState::QuietLimit * 100;
    qint64 bound = (plan.probeRetries + 1) * BoxConnection::ProbeWatchdogMs + BoxConnection::BannerTailMs;
    for (const QString &word : plan.words) {
        if (word != u"id")
            bound += (plan.hexLines.size() + 1) * HexUpload::SilenceLimitMs + HexUpload::quietAfterAnswerMs(57600);
        bound += 2 * ExchangeMs;
    }
    if (!plan.otherBoxTempHex.isEmpty())
        bound += SettleMs + 2000 + OtherBoxOpenMs; // the lost port noticed, the port opened again
    return bound;
}

QStringList ScenarioLane::cliArguments(const FaultPlan &plan, const QString &filePath) const {
    QStringList args;
    if (plan.mode == CliMode::LoopNoAdapter)
        args << QStringLiteral("--wait-for-adapter") << QStringLiteral("1");
    else
        args << QStringLiteral("-p") << m_box.portPath();
    for (int i = 1; plan.mode != CliMode::LoopNoAdapter && i < plan.gangSize; ++i)
        args << QStringLiteral("-p") << m_gang[size_t(i - 1)].portPath();
    args << QStringLiteral("-f") << plan.family;
    if (plan.mode == CliMode::Loop || plan.mode == CliMode::LoopNoAdapter)
        args << QStringLiteral("--loop");
    if (plan.mode == CliMode::Watch)
        args << QStringLiteral("--watch");
    if (plan.json)
        args << QStringLiteral("--json");
    if (plan.noCheck)
        args << QStringLiteral("--no-check");
    switch (plan.log) {
    case LogTarget::None:
        break;
    case LogTarget::File:
        args << QStringLiteral("--log") << m_dir.filePath(LogName);
        break;
    case LogTarget::FullDevice:
        args << QStringLiteral("--log") << QStringLiteral("/dev/full");
        break;
    case LogTarget::FifoNoReader:
    case LogTarget::StalledReader:
        args << QStringLiteral("--log") << m_dir.filePath(LogFifoName);
        break;
    }
    if (!plan.failOn.isEmpty())
        args << QStringLiteral("--fail-on") << plan.failOn;
    if (!plan.device.isEmpty())
        args << QStringLiteral("--device") << plan.device;
    if (plan.probeRetries > 0)
        args << QStringLiteral("--retries") << QString::number(plan.probeRetries);
    args << QStringLiteral("--timeout") << QString::number(CliTimeoutSecs);
    if (plan.serial.on) {
        // The address in hex or decimal, as the user may write it.
        const QString address = plan.serial.address % 2 ? QString::number(plan.serial.address)
                                                        : QStringLiteral("0x%1").arg(plan.serial.address, 0, 16);
        if (plan.serial.fromList)
            args << QStringLiteral("--serial") << QStringLiteral("@%1:%2").arg(address, plan.serial.format)
                 << QStringLiteral("--serial-list") << m_dir.filePath(ListName) << QStringLiteral("--serial-state")
                 << m_dir.filePath(ListStateName);
        else
            args << QStringLiteral("--serial")
                 << QStringLiteral("%1+%2@%3:%4")
                        .arg(plan.serial.start)
                        .arg(plan.serial.step)
                        .arg(address, plan.serial.format)
                 << QStringLiteral("--serial-state") << m_dir.filePath(CounterStateName);
    }
    for (const QString &word : plan.words) {
        args << word;
        if (word != u"id")
            args << filePath;
    }
    return args;
}

ScenarioLane::Result ScenarioLane::run(quint64 seed) {
    Result result;
    result.plan = drawFaultPlan(seed);
    // Chatter that outlasts the run's bound: for the program it never stops. The core waits it out at every upload,
    // so each upload's share of the bound is outlasted (the run then ends past its bound, not hours later).
    if (result.plan.box.uploadEndChatterMs > 0) {
        const qint64 uploads =
            qMax<qint64>(1, result.plan.words.size() - result.plan.words.count(QStringLiteral("id")));
        result.plan.box.uploadEndChatterMs =
            int(result.plan.commandLine ? cliBoundMs(result.plan) + ProcessMarginMs + 2000
                                        : coreBoundMs(result.plan) / uploads + CoreMarginMs + 2000);
    }
    const FaultPlan &plan = result.plan;
    if (plan.serial.on && plan.serial.fromList)
        extendSerialList();
    QDir(m_dir.path()).mkpath(SourceFolder);
    const QString filePath = m_dir.filePath(SourceFolder + QLatin1Char('/') + plan.fileName);
    QFile file(filePath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(hexFileText(plan.hexLines));
    file.close();
    const QList<BoxSimulator *> boxes = boxesOf(plan);
    for (qsizetype i = 1; i < boxes.size(); ++i) {
        boxes.at(i)->switchOffAndOn();
        // As for the lane's own box (below): a lock that another program left on the name is no fault of the scenario.
        for (int tries = 0; tries < 8 && foreignLock(boxes.at(i)->portPath()); ++tries)
            boxes.at(i)->moveToNewLine();
        boxes.at(i)->setBehaviour({});
        boxes.at(i)->clearActs();
        boxes.at(i)->clearReceived();
    }

    m_box.switchOffAndOn();
    // Pseudo-terminal numbers are shared by every program on the machine: a lock file that another program left on
    // this name (Qt Serial Port's, in /run/lock) would make the port "in use" through no fault of the scenario.
    for (int tries = 0; tries < 8 && foreignLock(m_box.portPath()); ++tries)
        m_box.moveToNewLine();
    m_box.setBehaviour(plan.box);
    m_box.clearActs();
    m_box.clearReceived();
    if (plan.leftInUploadMode)
        m_box.leaveInUploadMode();

    result.run = plan.commandLine ? runCli(plan, filePath) : runCore(plan, filePath);
    // What the core still had to write goes out while its events turn, as in the window after a press; the box
    // then has its time to act on it and to say what it still had to say.
    if (!plan.commandLine) {
        // A press that came back as sent has its line on temp.hex written; on a loaded machine the bytes may still
        // be on their way: the box is asked what it acted on once every such line reached it.
        const qsizetype linesSent = std::count_if(result.run.presses.begin(), result.run.presses.end(),
                                                  [](const RunSeen::Press &press) { return press.sent; });
        turnEventsUntil([&] { return m_box.received().count("temp.hex\n") >= linesSent; }, WriteOutMs);
        turnEventsUntil([] { return false; }, SettleMs);
    }
    if (plan.box.uploadEndChatterMs > 0) {
        BoxBehaviour quieter = plan.box;
        quieter.uploadEndChatterMs = 0;
        m_box.setBehaviour(quieter);
    }
    for (BoxSimulator *box : boxes) {
        box->waitUntilQuiet(DrainMs);
        result.run.boxReceived += box->received();
        result.run.boxLateMs = qMax(result.run.boxLateMs, box->longestLateMs());
        result.run.boxHeard = result.run.boxHeard || !box->received().isEmpty();
    }
    result.run.acts = m_box.acts();
    for (qsizetype i = 1; i < boxes.size(); ++i)
        result.run.gangActs << boxes.at(i)->acts();
    if (plan.serial.on) {
        result.serialsProgrammedBefore = m_serialsProgrammed;
        m_serialsProgrammed +=
            serialNumbersProgrammed(plan, QList<QList<BoxAct>>{result.run.acts} + result.run.gangActs);
    }
    result.run.portGone = m_box.hungUp();

    // The plain run meets the box as the scenario left it. A box whose banner comes late keeps doing so; the plain
    // run waits long enough for it.
    BoxBehaviour plain;
    plain.bannerDelayMs = plan.box.bannerDelayMs;
    m_box.setBehaviour(plain);
    if (m_box.hungUp() || result.run.portGone) {
        result.next.portGone = true;
        result.next.detail = QStringLiteral("the line hung up");
    } else {
        result.next = plan.commandLine ? nextCli() : nextCore();
        // A port that another program locked meanwhile (its name reused on this shared machine) says nothing about
        // the product: the plain run is not judged then.
        if (!result.next.works && !result.next.saysSwitchOffAndOn && foreignLock(m_box.portPath()))
            result.next.portGone = true;
    }
    m_core.close();
    return result;
}

// Adds numbers to the lane's list: fresh ones, in decimal and in hex, after one listed before (passed over, as its
// number was issued or is still due).
void ScenarioLane::extendSerialList() {
    QFile list(m_dir.filePath(ListName));
    if (!list.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    QByteArray text = "# the next numbers\n\n";
    if (m_listNumbers > 0)
        text += QByteArray::number(FirstListNumber + quint64(m_listNumbers) - 1) + '\n';
    for (int i = 0; i < ListNumbersPerScenario; ++i, ++m_listNumbers) {
        const quint64 number = FirstListNumber + quint64(m_listNumbers);
        text += (i % 2 ? "0x" + QByteArray::number(number, 16) : QByteArray::number(number)) + '\n';
    }
    list.write(text);
}

RunSeen ScenarioLane::runCli(const FaultPlan &plan, const QString &filePath) {
    RunSeen seen;
    seen.boundMs = cliBoundMs(plan);
    const QStringList args = cliArguments(plan, filePath);
    seen.commandLine =
        m_cliProgram + QLatin1Char(' ') + args.join(QLatin1Char(' ')) +
        (plan.closedStreams ? QStringLiteral(" <&- >&- 2>&-") : QString()) +
        (plan.stdoutStalled ? QStringLiteral(" >stalled-pipe") : QString()) +
        (plan.stdoutFull ? QStringLiteral(" >/dev/full") : QString()) +
        (plan.interruptAfterMs >= 0
             ? QStringLiteral(" (signal %1 after %2 ms)").arg(plan.interruptSignal).arg(plan.interruptAfterMs)
             : QString());
    const QString logPath = m_dir.filePath(LogName);
    const QString logFifo = m_dir.filePath(LogFifoName);
    const QString outFifo = m_dir.filePath(OutFifoName);
    QFile::remove(logPath);
    QFile::remove(logFifo);
    int logReader = -1;
    if (plan.log == LogTarget::FifoNoReader)
        ::mkfifo(QFile::encodeName(logFifo).constData(), 0600);
    if (plan.log == LogTarget::StalledReader)
        logReader = stalledFifo(logFifo);
    const int outReader = plan.stdoutStalled ? stalledFifo(outFifo) : -1;
    const auto closeReaders = qScopeGuard([&] {
        ::close(logReader);
        ::close(outReader);
    });

    QProcess process;
    process.setProgram(m_cliProgram);
    process.setArguments(args);
    if (plan.closedStreams)
        process.setChildProcessModifier([] {
            ::close(STDIN_FILENO);
            ::close(STDOUT_FILENO);
            ::close(STDERR_FILENO);
        });
    if (outReader >= 0)
        process.setStandardOutputFile(outFifo);
    if (plan.stdoutFull)
        process.setStandardOutputFile(QStringLiteral("/dev/full"));

    // What happens while the program runs, in order of time: the file's changes, Enter and the end of input, the
    // signal.
    enum class Event { Change, Enter, EndOfInput, Signal, Heal };
    struct Timed {
        int atMs;
        Event event;
        qsizetype change;
    };
    QList<Timed> timeline;
    for (qsizetype i = 0; i < plan.fileChanges.size(); ++i)
        timeline << Timed{plan.fileChanges.at(i).atMs, Event::Change, i};
    if (plan.mode == CliMode::Loop) {
        for (const int at : plan.enterAtMs)
            timeline << Timed{at, Event::Enter, 0};
        timeline << Timed{plan.endOfInputAtMs, Event::EndOfInput, 0};
    }
    if (plan.interruptAfterMs >= 0)
        timeline << Timed{plan.interruptAfterMs, Event::Signal, 0};
    if (plan.healBoxAtMs >= 0)
        timeline << Timed{plan.healBoxAtMs, Event::Heal, 0};
    std::stable_sort(timeline.begin(), timeline.end(), [](const Timed &a, const Timed &b) { return a.atMs < b.atMs; });

    QElapsedTimer took;
    took.start();
    process.start();
    const auto running = [&] { return process.state() != QProcess::NotRunning; };
    // A watch is signalled between rounds, once its last change had time to settle: a round on a slow box can
    // outlast the moment the plan drew, and the judge wants every saved version's round. The wait is bounded by a
    // round's bound, and the run's bound moves with the signal.
    QByteArray errSoFar;
    qint64 lastChangeAtMs = 0;
    const auto lastRound = [&](const QRegularExpression &pattern) {
        int last = 0;
        for (QRegularExpressionMatchIterator it = pattern.globalMatch(QString::fromUtf8(errSoFar)); it.hasNext();)
            last = qMax(last, it.next().captured(1).toInt());
        return last;
    };
    const auto waitForWatchBetweenRounds = [&] {
        static const QRegularExpression started(QStringLiteral(R"(: round (\d+): )"));
        static const QRegularExpression ended(QStringLiteral(R"(round (\d+), [^:]+: (?:PASS|FAIL))"));
        const qint64 until = took.elapsed() + cliOnceBoundMs(plan);
        while (running() && took.elapsed() < until) {
            errSoFar += process.readAllStandardError();
            if (took.elapsed() >= lastChangeAtMs + WatchSettledMs && lastRound(started) <= lastRound(ended))
                return;
            process.waitForFinished(50);
        }
    };
    for (const Timed &timed : timeline) {
        const qint64 wait = timed.atMs - took.elapsed();
        if (wait > 0 && process.waitForFinished(int(wait)))
            break;
        if (!running())
            break;
        switch (timed.event) {
        case Event::Change:
            changeFile(filePath, plan.fileChanges.at(timed.change));
            lastChangeAtMs = took.elapsed();
            break;
        case Event::Enter:
            process.write("\n");
            process.waitForBytesWritten(1000);
            break;
        case Event::EndOfInput:
            process.closeWriteChannel();
            break;
        case Event::Heal: {
            BoxBehaviour mended = plan.box;
            mended.uploadRefuseAnnouncement = false;
            m_box.setBehaviour(mended);
            break;
        }
        case Event::Signal:
            if (plan.mode == CliMode::Watch && !plan.closedStreams) {
                waitForWatchBetweenRounds();
                seen.boundMs += qMax<qint64>(0, took.elapsed() - plan.interruptAfterMs);
            }
            if (running() && process.processId() > 0) {
                ::kill(pid_t(process.processId()), plan.interruptSignal);
                seen.signalSent = true;
            }
            break;
        }
    }
    if (running() && !process.waitForFinished(int(qMax<qint64>(0, seen.boundMs + ProcessMarginMs - took.elapsed())))) {
        seen.killed = true;
        process.kill();
        process.waitForFinished();
    }
    seen.elapsedMs = took.elapsed();
    seen.crashed = !seen.killed && process.exitStatus() == QProcess::CrashExit;
    // After a crash QProcess keeps the number of the signal that ended the program as its exit code.
    seen.endSignal = seen.crashed ? process.exitCode() : 0;
    seen.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    seen.out = process.readAllStandardOutput();
    seen.err = errSoFar + process.readAllStandardError();
    seen.success = seen.exitCode == 0 && !seen.killed;
    if (plan.log == LogTarget::File) {
        QFile log(logPath);
        if (log.open(QIODevice::ReadOnly))
            seen.log = log.readAll();
    }
    return seen;
}

RunSeen ScenarioLane::runCore(const FaultPlan &plan, const QString &filePath) {
    RunSeen seen;
    seen.boundMs = coreBoundMs(plan);
    const LineInputs inputs = inputsFor(plan);
    QElapsedTimer took;
    took.start();
    OpenRequest open;
    open.probeRetries = plan.probeRetries;
    open.probeTimeoutMs = BoxConnection::ProbeWatchdogMs;
    open.device = m_box.portPath();
    if (!m_core.open(open)) {
        seen.elapsedMs = took.elapsed();
        return seen;
    }
    // As the window: the probe runs while the event loop turns.
    turnEventsUntil([&] { return !BoxConnectionPeer::probing(m_core); }, int(seen.boundMs + CoreMarginMs));
    bool success = m_core.acceptsCommands() && !BoxConnectionPeer::probing(m_core);
    m_core.chooseLocalFile(filePath);
    // After a press that reported a failure the user presses the next button all the same, as long as the window
    // takes presses: each press is judged by itself.
    for (const QString &word : plan.words) {
        // The user presses when the lamp is out; a port that went away takes no press.
        turnEventsUntil([&] { return m_core.canStartExchange() || !m_core.acceptsCommands(); },
                        int(ExchangeState::TimeoutStart * 100));
        if (!m_core.acceptsCommands() || !m_core.canStartExchange() || BoxConnectionPeer::probing(m_core)) {
            success = false;
            break;
        }
        if (word == u"id") {
            DoorJobs::exchange(m_core, {idLine(inputs)});
            continue;
        }
        RunSeen::Press press;
        press.word = word;
        press.firstAct = m_box.acts().size();
        const FileOutcome outcome = DoorJobs::fileCommand(m_core, {word, inputs, true, filePath});
        press.sent = outcome.kind == FileOutcome::Kind::Sent;
        press.how = QStringLiteral("outcome %1, stream %2 (line %3), box's answer \"%4\"")
                        .arg(int(outcome.kind))
                        .arg(int(outcome.upload.stream))
                        .arg(refusedLineOf(outcome.upload))
                        .arg(QString::fromLatin1(outcome.upload.refusal.answer.toPercentEncoding(" :()~.,;")));
        press.actCount = m_box.acts().size() - press.firstAct;
        seen.presses << press;
        success = success && press.sent;
        if (!plan.otherBoxTempHex.isEmpty() && seen.presses.size() == 1 && !swapOtherBox(plan, open))
            break;
    }
    seen.elapsedMs = took.elapsed();
    seen.success = success;
    seen.exitCode = success ? 0 : 1;
    return seen;
}

// The port is lost after a press; another box that holds an older temp.hex comes under the port's name (the
// simulated box on its new line), and the user opens the port again, as in the window, and waits for the banner.
bool ScenarioLane::swapOtherBox(const FaultPlan &plan, OpenRequest open) {
    turnEventsUntil([] { return false; }, SettleMs);
    m_box.hangUp();
    turnEventsUntil([&] { return !m_core.acceptsCommands(); }, 2000);
    m_core.close();
    m_box.switchOffAndOn();
    m_box.holdTempHex(plan.otherBoxTempHex);
    open.device = m_box.portPath();
    if (!m_core.open(open))
        return false;
    turnEventsUntil([&] { return !BoxConnectionPeer::probing(m_core); }, OtherBoxOpenMs);
    return m_core.acceptsCommands();
}

NextRunSeen ScenarioLane::nextCli() {
    NextRunSeen next;
    QProcess process;
    process.start(m_cliProgram,
                  {QStringLiteral("-p"), m_box.portPath(), QStringLiteral("-f"), NextRunFamily,
                   QStringLiteral("--timeout"), QString::number(CliTimeoutSecs), QStringLiteral("--probe-timeout"),
                   QString::number(NextRunProbeMs), QStringLiteral("id")});
    if (!process.waitForFinished(CliTimeoutSecs * 1000 + int(ProcessMarginMs))) {
        process.kill();
        process.waitForFinished();
        next.detail = QStringLiteral("did not end");
        return next;
    }
    const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    const QByteArray out = process.readAllStandardOutput();
    const QByteArray err = process.readAllStandardError();
    next.works = code == 0 && out == IdReply + '\n';
    next.saysSwitchOffAndOn = code == 3 && err.contains("switch it off and on again");
    next.detail = QStringLiteral("exit %1, stdout \"%2\", stderr \"%3\"")
                      .arg(code)
                      .arg(QString::fromLatin1(out.toPercentEncoding(" :()~.,;\"'")),
                           QString::fromLatin1(err.trimmed().toPercentEncoding(" :()~.,;\"'/")));
    return next;
}

NextRunSeen ScenarioLane::nextCore() {
    NextRunSeen next;
    m_core.close();
    OpenRequest open;
    open.probeRetries = 0;
    open.probeTimeoutMs = NextRunProbeMs;
    m_core.clearConsole();
    open.device = m_box.portPath();
    if (!m_core.open(open)) {
        next.detail = QStringLiteral("the port did not open");
        return next;
    }
    turnEventsUntil([&] { return !BoxConnectionPeer::probing(m_core); }, NextRunProbeMs + 1000);
    if (BoxConnectionPeer::probeAnsweredAsUpload(m_core)) {
        next.saysSwitchOffAndOn = true;
        return next;
    }
    if (!BoxConnectionPeer::connected(m_core)) {
        next.detail =
            QStringLiteral("no banner; the probe's answer: \"%1\"")
                .arg(QString::fromLatin1(BoxConnectionPeer::probeAnswer(m_core).toPercentEncoding(" :()~.,;")));
        return next;
    }
    LineInputs inputs;
    inputs.family = familyNamed(NextRunFamily);
    const ExchangeEnd end = DoorJobs::exchange(m_core, {idLine(inputs)});
    const QByteArray text = m_core.console().text();
    next.works = end == ExchangeEnd::ReplyComplete && text.contains(IdReply) && !text.contains("firmware");
    next.detail = QStringLiteral("exchange end %1, console \"%2\"")
                      .arg(int(end))
                      .arg(QString::fromLatin1(text.toPercentEncoding(" :()~.,;")));
    return next;
}
