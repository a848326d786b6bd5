// One port's run over the window-free box connection.
#include "PortRun.h"

#include "AdapterIdentity.h"
#include "CliOutput.h"
#include "ExitCodes.h"
#include "ExpectedDevice.h"
#include "SerialState.h"
#include "box/SettledFile.h"
#include "commands/ErrorWords.h"
#include "interim/AwaitJob.h"
#include "serial/PortNames.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QHash>
#include <QTimer>

#include <memory>
#include <vector>

namespace {

// The names a reply may repeat from the line sent: every word after the family that is not a keyword (file and
// device names, values).
QStringList namesIn(const QString &line) {
    QStringList names;
    const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (qsizetype i = 1; i < words.size(); ++i) {
        // Words of the box's own command language: a reply that repeats them is not repeating a name.
        if (!commandWords().contains(words.at(i)))
            names << words.at(i);
    }
    return names;
}

// How much of an answer that never ended a message quotes.
constexpr int BoxWordsLimit = 80;

// The box's words on one line for a message.
QString oneLineBoxWords(const QByteArray &answer) {
    return QString::fromLatin1(visibleBytes(answer)).simplified();
}

// What the box said to end a stream: its answer without the ready mark that leads an answer after the end marker
// (the box's mark for the last line, which went out together with the end marker).
QByteArray spokenAnswer(QByteArray answer) {
    while (answer.startsWith('~'))
        answer.remove(0, 1);
    return answer;
}

} // namespace

PortRun::PortRun(const CliPlan &plan, QString port, CliOutput &out, const std::atomic<int> &stopSignal)
    : m_plan(plan), m_port(std::move(port)), m_out(out), m_stopSignal(stopSignal) {
    if (plan.failOnMode == CliPlan::FailOn::Pattern)
        m_failOn = QRegularExpression(plan.failOn);
    connect(&m_box, &BoxConnection::textAppended, this, &PortRun::onRxData);
}

int PortRun::stopCode() const {
    return ExitCode::forSignal(m_stopSignal.load());
}

QString PortRun::signalMessage(int code) {
    return QStringLiteral("%1; the port is closed").arg(QLatin1String(ExitCode::signalWord(code)));
}

QDeadlineTimer PortRun::commandDeadline() const {
    return QDeadlineTimer(qint64(commandTimeoutMs()));
}

int PortRun::commandTimeoutMs() const {
    return m_plan.timeoutSecs * 1000;
}

void PortRun::onRxData(const QByteArray &chunk) {
    // The connection took the chunk into its console text (the banner and what the upload reads never come here).
    if (m_out.raw()) {
        m_reply.take(chunk);
        if (m_showReply)
            m_out.boxText(m_port, chunk, m_partial);
        return;
    }
    const QByteArray text = m_reply.take(chunk);
    if (m_showReply)
        m_out.boxText(m_port, text, m_partial);
}

void PortRun::beginReply(const LineRequest &request) {
    const QString line = BoxConnection::lineFor(request).value_or(QString());
    m_reply.begin(line.toUtf8());
    m_record.line = line;
}

void PortRun::endReply() {
    const QByteArray rest = m_reply.finish();
    if (m_showReply && !m_out.raw())
        m_out.boxText(m_port, rest, m_partial);
    m_record.reply = m_reply.text();
}

int PortRun::fail(int code, const QString &message) {
    m_out.flushBoxText(m_port, m_partial);
    if (!m_quietFailures)
        m_out.message(m_port, message);
    m_failure = message;
    m_record.message = message;
    m_summary = QStringLiteral("%1: failed (exit %2): %3").arg(m_port).arg(code).arg(message);
    return code;
}

int PortRun::run() {
    QElapsedTimer took;
    took.start();
    int code = openBox();
    int done = 0;
    if (code == ExitCode::Ok)
        code = runSteps(m_plan.steps, done);
    // A signal that came as the last command ended (it may have cut that command's record short on a slow reader)
    // still ends the run as a signal does.
    if (code == ExitCode::Ok && stopRequested())
        code = stopCode();
    closeBox();
    return finishRun(code, done, int(m_plan.steps.size()), took.elapsed());
}

int PortRun::runSteps(const QList<CliStep> &planned, int &done) {
    QList<CliStep> steps = planned;
    bool deviceChecked = m_plan.expectDevice.isEmpty();
    bool numbered = !m_serialHooks.take;
    m_serial.reset();
    m_streamed = false;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const bool changing = steps.at(i).changesChip;
        // --expect-device: the part in the socket is asked for before the first command that changes it.
        if (changing && !deviceChecked) {
            deviceChecked = true;
            if (const int code = runStep(expectedDeviceStep()); code != ExitCode::Ok)
                return code;
        }
        // --serial: the number is taken once the part is known to be right, before anything changes it or a file
        // goes out.
        if (!numbered && (changing || steps.at(i).kind == CliStep::Kind::Upload)) {
            numbered = true;
            if (const int code = takeSerial(steps); code != ExitCode::Ok)
                return code;
        }
        const CliStep &step = steps.at(i);
        const int code = runStep(step);
        if (code != ExitCode::Ok)
            return code;
        ++done;
    }
    return ExitCode::Ok;
}

int PortRun::takeSerial(QList<CliStep> &steps) {
    int code = ExitCode::Ok;
    QString why;
    m_serial = m_serialHooks.take(code, why);
    if (!m_serial)
        return ExitCode::isSignal(code) ? code : fail(code, why);
    m_out.note(m_port, QStringLiteral("serial number %1").arg(*m_serial));
    const std::optional<QList<CliStep>> numbered = stepsWithSerial(steps, *m_plan.serial, *m_serial, &why);
    if (!numbered)
        return fail(ExitCode::UploadFailed, why); // a watched file rebuilt without the number's place
    steps = *numbered;
    return ExitCode::Ok;
}

int PortRun::settleSerial(int code) {
    if (!m_serial)
        return code;
    const QString why = m_serialHooks.mark(*m_serial, SerialState::roundFate(code == ExitCode::Ok, m_streamed));
    m_serial.reset();
    if (why.isEmpty())
        return code;
    if (code == ExitCode::Ok)
        return fail(ExitCode::SerialStateFailed, why);
    m_out.message(m_port, why);
    return code;
}

void PortRun::closeBox() {
    m_box.close();
    m_lock.release();
    m_out.flushBoxText(m_port, m_partial);
}

int PortRun::finishRun(int code, int done, int planned, qint64 ms) {
    m_done = done;
    // --serial: what became of the round's number is recorded first; a state file that cannot be written fails the
    // round.
    const std::optional<quint64> serial = m_serial;
    const SerialState::Fate fate = SerialState::roundFate(code == ExitCode::Ok, m_streamed);
    code = settleSerial(code);
    m_out.flushBoxText(m_port, m_partial);
    if (ExitCode::isSignal(code)) {
        const QString word = QLatin1String(ExitCode::signalWord(code));
        m_out.message(m_port, signalMessage(code));
        m_failure = signalMessage(code);
        m_summary = QStringLiteral("%1: %2, port closed").arg(m_port, word);
    }
    if (code == ExitCode::Ok)
        m_summary = QStringLiteral("%1: ok (%2 %3)")
                        .arg(m_port)
                        .arg(planned)
                        .arg(planned == 1 ? QStringLiteral("command") : QStringLiteral("commands"));

    PortRecord record;
    record.port = m_port;
    record.adapter = m_adapter;
    record.round = m_round;
    record.result = resultWord(code);
    record.exitCode = code;
    record.commands = done;
    record.planned = planned;
    record.ms = ms;
    record.message = m_failure;
    if (serial) {
        record.serial = serial;
        record.serialFate = SerialState::fateWord(fate);
    }
    m_out.record(record.toJson());
    return code;
}

QString PortRun::roundLine(int round, const QString &port, int code, const QString &failure, int commands) {
    if (code == ExitCode::Ok)
        return QStringLiteral("round %1, %2: PASS (%3 %4)")
            .arg(round)
            .arg(port)
            .arg(commands)
            .arg(commands == 1 ? QStringLiteral("command") : QStringLiteral("commands"));
    return QStringLiteral("round %1, %2: FAIL (exit %3): %4").arg(round).arg(port).arg(code).arg(failure);
}

int PortRun::watch(Totals &totals) {
    QElapsedTimer took;
    took.start();
    const int planned = int(m_plan.steps.size());
    int code = openBox();
    if (code != ExitCode::Ok) {
        closeBox();
        return finishRun(code, 0, planned, took.elapsed());
    }
    // Every local file the steps name is watched; a settled rewrite of any of them asks for a round. A round streams
    // each file's content as it last settled (the first round the files as the plan read them), never the file as
    // it stands when the round starts: by then a build may be writing the next version.
    bool rewritten = true;                // the first round runs at once
    QHash<QString, TakenHexFile> settled; // each watched file's content for the next round
    std::vector<std::unique_ptr<SettledFile>> files;
    QStringList watched;
    for (const CliStep &step : std::as_const(m_plan.steps)) {
        if (step.kind != CliStep::Kind::Upload || settled.contains(step.path))
            continue;
        watched << step.path;
        TakenHexFile planned;
        planned.lines = step.hex;
        planned.sha256 = step.sha256;
        settled.insert(step.path, planned);
        files.push_back(std::make_unique<SettledFile>());
        files.back()->watch(step.path, SettledFile::DefaultSettleMs, m_plan.checkHex);
        connect(files.back().get(), &SettledFile::settled, this,
                [&rewritten, &settled, path = step.path](const TakenHexFile &content) {
                    settled.insert(path, content);
                    rewritten = true;
                });
    }
    m_out.note(m_port, QStringLiteral("watching %1 (Ctrl+C ends the watch)").arg(watched.join(QStringLiteral(", "))));
    // A tick so that the wait looks at the stop signal while nothing happens.
    QTimer tick;
    tick.start(100);
    bool outputLost = false; // standard output or the log could not be written: the watch ends
    while (!stopRequested()) {
        const bool lost = m_box.state() == ConnectionState::Lost || m_box.state() == ConnectionState::Closed;
        if (lost) {
            if (!reopenBox())
                break;
            continue;
        }
        if (!rewritten) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            continue;
        }
        rewritten = false;
        QList<CliStep> steps = m_plan.steps;
        QString bad;
        for (CliStep &step : steps) {
            if (step.kind != CliStep::Kind::Upload)
                continue;
            const TakenHexFile &content = settled[step.path];
            if (content.verdict != TakenHexFile::Verdict::Taken) {
                if (bad.isEmpty())
                    bad = content.problem;
                continue;
            }
            step.hex = content.lines;
            step.sha256 = content.sha256;
            step.image = summarizeHex(step.hex, step.sha256);
        }
        m_round = totals.rounds + 1;
        m_failure.clear();
        took.restart();
        int done = 0;
        if (bad.isEmpty()) {
            for (const CliStep &step : std::as_const(steps)) {
                if (step.kind == CliStep::Kind::Upload)
                    m_out.note(m_port,
                               QStringLiteral("round %1: %2: %3").arg(m_round).arg(step.path, step.image.text()));
            }
            code = runSteps(steps, done);
        } else {
            // Not sent: the next rewrite tries again.
            code = fail(ExitCode::UploadFailed, bad);
        }
        if (ExitCode::isSignal(code)) {
            settleSerial(code);
            break; // the round cut short is not counted
        }
        // Failed on the box's side (or the port's): the same bytes written again are worth another round, as the
        // user may have seated the chip or switched the box on meanwhile and rebuilt to try again.
        if (code != ExitCode::Ok && bad.isEmpty()) {
            for (const std::unique_ptr<SettledFile> &file : files)
                file->forget();
        }
        code = finishRun(code, done, planned, took.elapsed());
        ++totals.rounds;
        if (code == ExitCode::Ok) {
            ++totals.passed;
        } else {
            ++totals.failed;
            if (totals.firstFailure == 0)
                totals.firstFailure = code;
        }
        m_out.errLine(QStringLiteral("tallowin-cli: ") + roundLine(m_round, m_port, code, m_failure, done));
        // Lost output ends the watch: further rounds would program boards that nothing records.
        if (m_out.outputFailed()) {
            outputLost = true;
            break;
        }
    }
    closeBox();
    m_round = 0;
    if (outputLost) {
        m_summary = QStringLiteral("%1: failed (exit %2): %3")
                        .arg(m_port)
                        .arg(ExitCode::OutputFailed)
                        .arg(m_out.outputFailure());
        return ExitCode::OutputFailed;
    }
    code = stopCode();
    m_out.message(m_port, signalMessage(code));
    m_summary = QStringLiteral("%1: %2").arg(m_port, signalMessage(code));
    return code;
}

bool PortRun::reopenBox() {
    closeBox();
    m_out.message(m_port, QStringLiteral("the port was lost; waiting for it to come back"));
    m_quietFailures = true;
    QTimer again;
    again.setSingleShot(true);
    while (!stopRequested()) {
        if (openBox() == ExitCode::Ok) {
            m_quietFailures = false;
            m_failure.clear();
            m_out.note(m_port, QStringLiteral("the port is back; watching again"));
            return true;
        }
        closeBox();
        again.start(1000);
        while (again.isActive() && !stopRequested())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); // the watch's tick wakes it
    }
    m_quietFailures = false;
    return false;
}

QString PortRun::withDevHint(const QString &why, const QString &path) const {
    // A name such as "serial/by-id/..." is a path in the working folder; the user may have meant the one under /dev.
    const QString underDev = devicePathForName(m_port);
    if (m_port.contains(QLatin1Char('/')) && !QFileInfo::exists(path) && QFileInfo::exists(underDev))
        return why + QStringLiteral(" (a name with a \"/\" is a path: the device is %1)").arg(underDev);
    return why;
}

int PortRun::openBox() {
    const QString path = cliPortPath(m_port);
    m_adapter = adapterIdentity(path).toJson();
    QString why;
    if (!m_lock.acquire(path, &why))
        return fail(ExitCode::NoBox, withDevHint(why, path));
    if (stopRequested())
        return stopCode();
    OpenRequest request{path, m_plan.settings};
    request.probeTimeoutMs = m_plan.probeTimeoutMs;
    request.probeRetries = m_plan.retries;
    if (!m_box.open(request))
        return fail(ExitCode::NoBox, withDevHint(describeOpenFailure(path), path));
    // The watchdog decides, as in the window: the state leaves Probing when the banner (and its tail) has been taken,
    // or when the watchdog gave up and closed the port. A tick so that the wait looks at the stop signal while the
    // box is silent.
    QTimer tick;
    tick.start(100);
    while (m_box.state() == ConnectionState::Probing) {
        if (stopRequested())
            return stopCode();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    const ProbeOutcome probe = m_box.probeOutcome();
    if (m_box.state() != ConnectionState::Connected) {
        if (probe.kind == ProbeOutcome::Kind::WaitingForHexLines)
            return fail(ExitCode::NoBox,
                        QStringLiteral("the box on %1 answered the probe with \"~\": it still waits for the lines of "
                                       "an interrupted upload; switch it off and on again")
                            .arg(path));
        const int probes = probe.probesSent;
        return fail(ExitCode::NoBox, QStringLiteral("no box answered on %1 (no banner within %2 ms of %3)")
                                         .arg(path)
                                         .arg(m_plan.probeTimeoutMs)
                                         .arg(probes == 1 ? QStringLiteral("the probe")
                                                          : QStringLiteral("any of %1 probes").arg(probes)));
    }
    m_out.detail(m_port, QStringLiteral("box: %1").arg(oneLineBoxWords(probe.banner)));
    // With low latency an FTDI adapter hands each "~" of an upload over after 1 ms instead of 16.
    m_out.detail(m_port, probe.lowLatency
                             ? QStringLiteral("low latency: granted by the driver")
                             : QStringLiteral("low latency: not granted by the driver (pseudo-terminals and some "
                                              "drivers refuse it; the line works as it is)"));
    return ExitCode::Ok;
}

int PortRun::exchangeCode(ExchangeEnd end, const CliStep &step, const QString &timedOut) {
    switch (end) {
    case ExchangeEnd::Prompt:
    case ExchangeEnd::ReplyComplete:
        return ExitCode::Ok;
    case ExchangeEnd::Stopped:
        return stopCode();
    case ExchangeEnd::PortLost:
        return fail(ExitCode::NoBox, QStringLiteral("the port was lost during %1").arg(step.what));
    case ExchangeEnd::TimedOut:
        break;
    }
    if (!timedOut.isEmpty())
        return fail(ExitCode::TimedOut, timedOut);
    return fail(ExitCode::TimedOut,
                QStringLiteral("no prompt from the box within %1 s after %2").arg(m_plan.timeoutSecs).arg(step.what));
}

int PortRun::runStep(const CliStep &step) {
    if (stopRequested())
        return stopCode();
    QElapsedTimer took;
    took.start();
    m_record = CommandRecord();
    m_record.port = m_port;
    m_record.adapter = m_adapter;
    m_record.round = m_round;
    m_record.command = step.what;

    int code = ExitCode::Ok;
    switch (step.kind) {
    case CliStep::Kind::Line:
        code = runLine(step);
        break;
    case CliStep::Kind::Upload:
        code = runUpload(step);
        break;
    case CliStep::Kind::List:
        code = runList(step);
        break;
    }

    // The command in flight has finished; output that could not be written ends the run here, unless the command
    // failed on its own account.
    if (code == ExitCode::Ok && m_out.outputFailed())
        code = fail(ExitCode::OutputFailed, m_out.outputFailure());
    // A command cut short by a signal says so in its record too.
    if (ExitCode::isSignal(code))
        m_record.message = m_record.message.isEmpty() ? signalMessage(code)
                                                      : signalMessage(code) + QStringLiteral("; ") + m_record.message;
    m_record.result = resultWord(code);
    m_record.exitCode = code;
    m_record.ms = took.elapsed();
    m_out.record(m_record.toJson());
    // The record itself may be what cannot be written (the log on a full disk).
    if (code == ExitCode::Ok && m_out.outputFailed())
        code = fail(ExitCode::OutputFailed, m_out.outputFailure());
    m_out.detail(m_port, QStringLiteral("%1 took %2 ms").arg(step.what).arg(m_record.ms));
    return code;
}

ExchangeEnd PortRun::awaitExchange(const ExchangeRequest &request) {
    // The run's jobs follow each other, so nothing is refused here.
    return awaitJob<ExchangeEnd>(m_box, BoxJob::Exchange, [&] { m_box.runExchange(request); })
        .value_or(ExchangeEnd::Stopped);
}

CliStep PortRun::expectedDeviceStep() const {
    CliStep step;
    step.what = QStringLiteral("id (--expect-device %1)").arg(m_plan.expectDevice);
    step.request = {LineRequest::Kind::Command, findCommand(FamilyControl::Id), m_plan.inputs};
    step.expectDevice = m_plan.expectDevice;
    return step;
}

int PortRun::runLine(const CliStep &step) {
    beginReply(step.request);
    m_out.detail(m_port, QStringLiteral("sent: %1").arg(m_record.line));
    const ExchangeEnd end = awaitExchange({step.request, false, commandTimeoutMs(), stopCheck()});
    const int code = exchangeCode(end, step);
    const QString line = m_record.line;
    endReply();
    if (code != ExitCode::Ok)
        return code;
    if (!step.expectDevice.isEmpty()) {
        const DeviceReplyVerdict verdict =
            judgeDeviceReply(QString::fromUtf8(m_reply.text()), end == ExchangeEnd::Prompt, step.expectDevice);
        if (!verdict.matches)
            return fail(ExitCode::WrongPart,
                        QStringLiteral("wrong part in the socket: the box reports \"%1\" (expected %2)")
                            .arg(verdict.reported, step.expectDevice));
        return ExitCode::Ok;
    }
    return checkReply(step, namesIn(line));
}

int PortRun::runUpload(const CliStep &step) {
    const QString fileName = QFileInfo(step.path).fileName();
    const LineRequest stored{LineRequest::Kind::BoxFile, nullptr, m_plan.inputs, step.word,
                             QString::fromLatin1(BoxConnection::StoredHexFile)};
    m_record.filePath = step.path;
    m_record.fileLines = int(step.hex.size());
    m_record.sha256 = step.sha256;
    m_record.image = step.image.toJson();
    m_record.serial = step.serial;
    m_record.imageSha256 = step.imageSha256;
    m_out.detail(m_port, QStringLiteral("%1: %2").arg(step.path, step.image.text()));
    beginReply(stored);
    const QString storedLine = m_record.line;
    if (m_box.holdsStream(step.hex, m_plan.inputs.family)) {
        // An earlier step of this run streamed these very lines, and the box holds them as temp.hex: it acts on that
        // (program f verify f streams f once), as the window does.
        m_out.detail(m_port,
                     QStringLiteral("sent: %1 (the box holds the lines of %2 already)").arg(m_record.line, step.path));
        const int code = exchangeCode(awaitExchange({stored, false, commandTimeoutMs(), stopCheck()}), step);
        endReply();
        if (code != ExitCode::Ok)
            return code;
        return checkReply(step, namesIn(storedLine) << fileName);
    }
    m_out.detail(m_port, QStringLiteral("sent: %1 lines of %2 as %3, then: %4")
                             .arg(step.hex.size())
                             .arg(step.path, QString::fromLatin1(BoxConnection::StoredHexFile), m_record.line));

    // --serial: the number is recorded as sent, durably, before its stream goes out.
    if (step.serial && !m_streamed) {
        if (const QString why = m_serialHooks.mark(*step.serial, SerialState::Fate::Sent); !why.isEmpty()) {
            m_record.line.clear();
            endReply();
            return fail(ExitCode::SerialStateFailed, why);
        }
        m_streamed = true;
    }
    UploadProgress progress(m_out, m_port, step.what);
    const QMetaObject::Connection progressShown = connect(&m_box, &BoxConnection::streamProgress, this,
                                                          [&](int sent, int total) { progress.update(sent, total); });
    // The stream is over once the line on temp.hex goes out: the bar's line is ended before the reply comes.
    const QMetaObject::Connection progressEnded =
        connect(&m_box, &BoxConnection::streamEnded, this, [&] { progress.finish(); });
    // The stream dispatches nothing; it asks for a stop signal while it waits for the box, several times a second.
    // The prompt decides, with the full time-out counted from the end of the stream.
    // The box's answer after the end marker is judged by the run's words: --fail-on's expression, else the box's
    // error words (also under --no-fail-on, which judges replies, not the stream).
    std::optional<QRegularExpression> answerFaults;
    if (m_plan.failOnMode == CliPlan::FailOn::Pattern)
        answerFaults = m_failOn;
    // The run's jobs follow each other, so nothing is refused here.
    const UploadOutcome result =
        awaitJob<UploadOutcome>(m_box, BoxJob::Upload, [&] {
            m_box.upload({step.hex, m_plan.inputs, step.word, commandTimeoutMs(), stopCheck(), answerFaults});
        }).value_or(stoppedUpload());
    disconnect(progressShown);
    disconnect(progressEnded);
    const int code = result.sent() ? exchangeCode(result.fileLine, step) : int(ExitCode::Ok);
    progress.finish();
    endReply();
    // The answer that ended the stream: what the box said after the end marker, or its refusal.
    m_record.hasAnswer = true;
    m_record.answer = spokenAnswer(result.sent() ? result.answer : result.refusal.answer);
    if (!m_record.answer.isEmpty())
        m_out.detail(m_port,
                     QStringLiteral("the box's answer to the stream: \"%1\"").arg(oneLineBoxWords(m_record.answer)));
    // The line on temp.hex went out only after a stream the box took whole; the record names no line that did not.
    if (!result.sent())
        m_record.line.clear();
    if (result.stream == StreamEnd::Stopped) {
        // The stream was ended with the end marker, so the box takes commands again at once; nothing of Tallowin's
        // ever acts on what it stored. A stop that came after every line and the end marker had gone out leaves the
        // whole file there; an earlier one, part of it.
        m_record.message =
            result.linesSent == result.totalLines
                ? QStringLiteral("%1: stopped after every line and the end marker had gone out; temp.hex on the box "
                                 "holds the whole file (unless the box refused it), but nothing was run on it: the "
                                 "file is streamed again next time")
                      .arg(step.what)
                : QStringLiteral("%1: the stream was ended early with the end marker; temp.hex on the box now holds "
                                 "only part of the file: do not program it by hand, the file is streamed again next "
                                 "time")
                      .arg(step.what);
        m_out.message(m_port, m_record.message);
    }
    if (stopRequested())
        return stopCode();

    switch (result.stream) {
    case StreamEnd::Stopped:
        return stopCode();
    case StreamEnd::Silent:
        return fail(ExitCode::UploadFailed,
                    QStringLiteral("%1: the box stopped answering during the upload").arg(step.what));
    case StreamEnd::PortLost:
        return fail(ExitCode::UploadFailed, QStringLiteral("%1: the port was lost during the upload").arg(step.what));
    case StreamEnd::Refused: {
        const QString words = oneLineBoxWords(result.refusal.answer);
        if (result.refusal.at == UploadRefusal::At::Announcement)
            return fail(ExitCode::UploadFailed,
                        QStringLiteral("%1: the box refused the upload of %2: \"%3\"").arg(step.what, fileName, words));
        if (result.refusal.at == UploadRefusal::At::AfterEndMarker &&
            result.refusal.answerFault == UploadRefusal::Answer::LineCount)
            return fail(ExitCode::UploadFailed,
                        QStringLiteral("%1: the box said it stored %2 lines of the %3 sent of %4: \"%5\"")
                            .arg(step.what)
                            .arg(result.refusal.namedLines)
                            .arg(result.totalLines)
                            .arg(fileName, words));
        if (result.refusal.at == UploadRefusal::At::AfterEndMarker &&
            result.refusal.answerFault == UploadRefusal::Answer::Endless)
            return fail(
                ExitCode::UploadFailed,
                QStringLiteral("%1: the box's answer after the last line of %2 did not end within %3 s: \"%4\"")
                    .arg(step.what, fileName)
                    .arg(UploadRefusal::EndlessAnswerMs / 1000)
                    .arg(words.size() > BoxWordsLimit ? words.left(BoxWordsLimit) + QStringLiteral("...") : words));
        if (result.refusal.at == UploadRefusal::At::AfterEndMarker) {
            // The last line and the end marker went out together; the box's words may name the line it refused.
            static const QRegularExpression namedLine(QStringLiteral("\\bline\\s+(\\d+)\\b"),
                                                      QRegularExpression::CaseInsensitiveOption);
            const QRegularExpressionMatch named = namedLine.match(words);
            const int line = named.hasMatch() ? named.captured(1).toInt() : 0;
            if (line >= 1 && line <= result.totalLines)
                return fail(ExitCode::UploadFailed,
                            QStringLiteral("%1: the box refused line %2 of %3 of %4 after the end marker: \"%5\"")
                                .arg(step.what)
                                .arg(line)
                                .arg(result.totalLines)
                                .arg(fileName, words));
            return fail(ExitCode::UploadFailed,
                        QStringLiteral("%1: the box reported an error after the last line of %2: \"%3\"")
                            .arg(step.what, fileName, words));
        }
        return fail(ExitCode::UploadFailed, QStringLiteral("%1: the box refused line %2 of %3 of %4: \"%5\"")
                                                .arg(step.what)
                                                .arg(result.refusal.line)
                                                .arg(result.totalLines)
                                                .arg(fileName, words));
    }
    case StreamEnd::Completed:
        break;
    }
    if (code != ExitCode::Ok)
        return code;
    return checkReply(step, namesIn(storedLine) << fileName);
}

int PortRun::runList(const CliStep &step) {
    beginReply(step.request);
    const QString line = m_record.line;
    m_record.isListing = true;
    m_out.detail(m_port, QStringLiteral("sent: %1").arg(m_record.line));
    // The names are printed once the listing is complete, not the box's text.
    m_showReply = false;
    const ListingOutcome listing = awaitJob<ListingOutcome>(m_box, BoxJob::Listing, [&] {
                                       m_box.listFiles({m_plan.inputs.family, commandDeadline(), stopCheck()});
                                   }).value_or(stoppedListing());
    endReply();
    m_showReply = true;
    if (const int ended =
            exchangeCode(listing.end, step,
                         QStringLiteral("the box's file listing did not end within %1 s").arg(m_plan.timeoutSecs));
        ended != ExitCode::Ok)
        return ended;
    m_record.files = listing.names;
    // A listing's names are names, whatever words they hold (fail.hex).
    const int code = checkReply(step, listing.names + namesIn(line));
    if (code != ExitCode::Ok)
        return code;
    for (const QString &name : listing.names)
        m_out.outLine(m_port, name);
    return ExitCode::Ok;
}

int PortRun::checkReply(const CliStep &step, const QStringList &names) {
    const QString reply = QString::fromUtf8(m_reply.text());
    switch (m_plan.failOnMode) {
    case CliPlan::FailOn::Off:
        return ExitCode::Ok;
    case CliPlan::FailOn::ErrorWords: {
        const QString line = ErrorWords::firstFaultLine(reply, names);
        if (line.isEmpty())
            return ExitCode::Ok;
        return fail(ExitCode::BoxError, QStringLiteral("%1: the box reported an error: \"%2\"").arg(step.what, line));
    }
    case CliPlan::FailOn::Pattern: {
        const QString line = ErrorWords::firstMatchingLine(reply, m_failOn, names);
        if (line.isEmpty())
            return ExitCode::Ok;
        return fail(ExitCode::BoxError, QStringLiteral("%1: the reply matched --fail-on: \"%2\"").arg(step.what, line));
    }
    }
    return ExitCode::Ok;
}
