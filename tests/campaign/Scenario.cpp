// Runs one scenario through one face and the plain run after it, and notes what happened.
#include "Scenario.h"

#include "box/HexUpload.h"
#include "commands/CommandCatalogue.h"
#include "commands/Families.h"
#include "tests/support/BoxConnectionPeer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>

#include <csignal>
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
    while (!done() && waited.elapsed() < msecs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// How long the core's events turn after its last press before the box is asked what it acted on.
constexpr int SettleMs = 100;

// Whether a serial port lock file names the pseudo-terminal path while nothing of the lane has it open.
bool foreignLock(const QString &path) {
    return QFile::exists(QStringLiteral("/run/lock/LCK..") + path.mid(5).replace(QLatin1Char('/'), QLatin1Char('_')));
}

// The plain run's probe time-out: long enough for the latest banner a scenario draws.
constexpr int NextRunProbeMs = 1000;

// How long the box's faults may keep what it still says on its way: the silence past the bound, a late banner.
constexpr int DrainMs = 8000;

} // namespace

ScenarioLane::ScenarioLane(QString cliProgram) : m_cliProgram(std::move(cliProgram)) {
    m_ready = m_dir.isValid() && m_box.start();
}

qint64 ScenarioLane::cliBoundMs(const FaultPlan &plan) {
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
    return bound;
}

QStringList ScenarioLane::cliArguments(const FaultPlan &plan, const QString &filePath) const {
    QStringList args{QStringLiteral("-p"), m_box.portPath(), QStringLiteral("-f"), plan.family};
    if (!plan.device.isEmpty())
        args << QStringLiteral("--device") << plan.device;
    if (plan.probeRetries > 0)
        args << QStringLiteral("--retries") << QString::number(plan.probeRetries);
    args << QStringLiteral("--timeout") << QString::number(CliTimeoutSecs);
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
    const FaultPlan &plan = result.plan;
    const QString filePath = m_dir.filePath(plan.fileName);
    QFile file(filePath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(plan.hexLines.join("\r\n") + "\r\n");
    file.close();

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
    if (!plan.commandLine)
        turnEventsUntil([] { return false; }, SettleMs);
    m_box.waitUntilQuiet(DrainMs);
    result.run.acts = m_box.acts();
    result.run.boxHeard = !m_box.received().isEmpty();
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

RunSeen ScenarioLane::runCli(const FaultPlan &plan, const QString &filePath) {
    RunSeen seen;
    seen.boundMs = cliBoundMs(plan);
    const QStringList args = cliArguments(plan, filePath);
    seen.commandLine =
        m_cliProgram + QLatin1Char(' ') + args.join(QLatin1Char(' ')) +
        (plan.closedStreams ? QStringLiteral(" <&- >&- 2>&-") : QString()) +
        (plan.interruptAfterMs >= 0
             ? QStringLiteral(" (signal %1 after %2 ms)").arg(plan.interruptSignal).arg(plan.interruptAfterMs)
             : QString());
    QProcess process;
    process.setProgram(m_cliProgram);
    process.setArguments(args);
    if (plan.closedStreams)
        process.setChildProcessModifier([] {
            ::close(STDIN_FILENO);
            ::close(STDOUT_FILENO);
            ::close(STDERR_FILENO);
        });
    QElapsedTimer took;
    took.start();
    process.start();
    const auto running = [&] { return process.state() != QProcess::NotRunning; };
    if (plan.interruptAfterMs >= 0 && !process.waitForFinished(plan.interruptAfterMs) && running() &&
        process.processId() > 0)
        ::kill(pid_t(process.processId()), plan.interruptSignal);
    if (running() && !process.waitForFinished(int(seen.boundMs + ProcessMarginMs))) {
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
    seen.err = process.readAllStandardError();
    seen.success = seen.exitCode == 0 && !seen.killed;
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
            m_core.runExchange({idLine(inputs)});
            continue;
        }
        RunSeen::Press press;
        press.word = word;
        press.firstAct = m_box.acts().size();
        const FileOutcome outcome = m_core.runFileCommand({word, inputs, true, filePath});
        press.sent = outcome.kind == FileOutcome::Kind::Sent;
        press.how = QStringLiteral("outcome %1, stream %2 (line %3), box's answer \"%4\"")
                        .arg(int(outcome.kind))
                        .arg(int(outcome.upload.stream))
                        .arg(refusedLineOf(outcome.upload))
                        .arg(QString::fromLatin1(outcome.upload.refusal.answer.toPercentEncoding(" :()~.,;")));
        press.actCount = m_box.acts().size() - press.firstAct;
        seen.presses << press;
        success = success && press.sent;
    }
    seen.elapsedMs = took.elapsed();
    seen.success = success;
    seen.exitCode = success ? 0 : 1;
    return seen;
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
    const ExchangeEnd end = m_core.runExchange({idLine(inputs)});
    const QByteArray text = m_core.console().text();
    next.works = end == ExchangeEnd::ReplyComplete && text.contains(IdReply) && !text.contains("firmware");
    next.detail = QStringLiteral("exchange end %1, console \"%2\"")
                      .arg(int(end))
                      .arg(QString::fromLatin1(text.toPercentEncoding(" :()~.,;")));
    return next;
}
