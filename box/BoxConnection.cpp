// The connection to the box: opening with probe and watchdog, the connection's state, the receive path, exchanges,
// upload, the chosen file and the listing.
#include "BoxConnection.h"

#include "box/Exchange.h"
#include "box/HexUpload.h"
#include "box/StoredFile.h"
#include "commands/FileListing.h"
#include "commands/HexCheck.h"
#include "commands/HexFile.h"
#include "serial/SerialPort.h"

#include <QFileInfo>

#include <termios.h>

namespace {
const QByteArray Probe = QByteArrayLiteral("*\n");

// The line on the file the box stores a stream as.
LineRequest storedFileLine(const LineInputs &inputs, const QString &word) {
    return {LineRequest::Kind::BoxFile, nullptr, inputs, word, QString::fromLatin1(BoxConnection::StoredHexFile)};
}

LineRequest listingRequest(Family family) {
    LineRequest request{LineRequest::Kind::Listing};
    request.inputs.family = family;
    return request;
}

StreamEnd streamEnd(HexUpload::Result result) {
    switch (result) {
    case HexUpload::Result::Completed:
        return StreamEnd::Completed;
    case HexUpload::Result::Refused:
        return StreamEnd::Refused;
    case HexUpload::Result::Silent:
        return StreamEnd::Silent;
    case HexUpload::Result::PortLost:
        return StreamEnd::PortLost;
    case HexUpload::Result::Stopped:
        break;
    }
    return StreamEnd::Stopped;
}
} // namespace

BoxConnection::BoxConnection(QObject *parent)
    : QObject(parent), m_port(new SerialPort(this)), m_exchange(std::make_unique<Exchange>()),
      m_storedFile(std::make_unique<StoredFile>()) {
    m_probeWatchdog.setSingleShot(true);
    m_probeWatchdog.setInterval(ProbeWatchdogMs);
    connect(&m_probeWatchdog, &QTimer::timeout, this, &BoxConnection::onProbeWatchdog);
    // The waits that stand for a deadline never end before it, as a coarse timer may.
    m_bannerTail.setSingleShot(true);
    m_bannerTail.setTimerType(Qt::PreciseTimer);
    m_bannerTail.setInterval(BannerTailMs);
    connect(&m_bannerTail, &QTimer::timeout, this, &BoxConnection::onBannerTailTaken);
    m_lateAnswersOver.setSingleShot(true);
    m_lateAnswersOver.setTimerType(Qt::PreciseTimer);
    connect(&m_lateAnswersOver, &QTimer::timeout, this, [this] {
        if (auto go = std::exchange(m_afterLateAnswers, {}))
            go();
    });
    m_promptDeadline.setSingleShot(true);
    m_promptDeadline.setTimerType(Qt::PreciseTimer);
    connect(&m_promptDeadline, &QTimer::timeout, this, &BoxConnection::lookAtPromptWait);
    connect(m_port, &SerialPort::rxData, this, &BoxConnection::takeReceived);
    connect(m_port, &SerialPort::portEvent, this, &BoxConnection::onPortEvent);
    connect(m_exchange.get(), &Exchange::busyChanged, this, &BoxConnection::busyChanged);
    // The prompt wait looks again whenever what it waits on may have changed: the lamp, a tick (cancel() is asked
    // then), the port. It looks from an event of its own, after the change has been handled.
    const auto lookSoon = [this] {
        if (m_replyWait != ReplyWait::Prompt || m_promptLookQueued)
            return;
        m_promptLookQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_promptLookQueued = false;
                lookAtPromptWait();
            },
            Qt::QueuedConnection);
    };
    connect(m_exchange.get(), &Exchange::busyChanged, this, lookSoon);
    connect(m_exchange.get(), &Exchange::ticked, this, lookSoon);
    connect(m_port, &SerialPort::portEvent, this, lookSoon);
    connect(m_exchange.get(), &Exchange::replyEnded, this, [this](bool complete) {
        if (m_replyWait == ReplyWait::Reply || m_replyWait == ReplyWait::Listing)
            endExchange(complete ? ExchangeEnd::ReplyComplete : ExchangeEnd::TimedOut);
    });
}

BoxConnection::~BoxConnection() = default;

std::optional<QString> BoxConnection::lineFor(const LineRequest &request) {
    QString line;
    switch (request.kind) {
    case LineRequest::Kind::Command: {
        const std::optional<QString> built = commandLine(*request.command, request.inputs);
        if (!built)
            return std::nullopt;
        line = *built;
        break;
    }
    case LineRequest::Kind::Vpp:
        line = vppLine(request.inputs);
        break;
    case LineRequest::Kind::BoxFile:
        line = fileCommandLine(request.inputs, request.word, request.text);
        break;
    case LineRequest::Kind::Listing:
        line = listingLine(request.inputs.family);
        break;
    case LineRequest::Kind::Free:
        line = request.text;
        break;
    }
    // One line per command: anything after a line break of its own is not sent.
    return singleLine(line);
}

// ---------------------------------------------------------------------------------------------------------------
// The port and its state.

QString BoxConnection::device() const {
    return m_port->device();
}

LineSettings BoxConnection::lineSettings() const {
    return m_port->settings();
}

ProbeOutcome BoxConnection::probeOutcome() const {
    ProbeOutcome outcome;
    if (m_rules.bannerSeen())
        outcome.kind = ProbeOutcome::Kind::Answered;
    else if (probeAnsweredAsUpload())
        outcome.kind = ProbeOutcome::Kind::WaitingForHexLines;
    outcome.banner = m_banner;
    outcome.probesSent = m_probesSent;
    outcome.lowLatency = m_port->lowLatency();
    return outcome;
}

bool BoxConnection::probeAnsweredAsUpload() const {
    const QByteArray answer = m_probeAnswer.trimmed();
    return !answer.isEmpty() && answer.count('~') == answer.size();
}

bool BoxConnection::holdsStream(const QList<QByteArray> &lines, Family family) const {
    return m_storedFile->state() == StoredFile::State::Stored && !m_storedFile->needsStream(lines, family);
}

void BoxConnection::afterLateAnswers(std::function<void()> go) {
    if (m_lateAnswersEnd.isForever() || m_lateAnswersEnd.hasExpired()) {
        go();
        return;
    }
    // Until then the receive path drops what comes (acceptChunk).
    m_afterLateAnswers = std::move(go);
    m_lateAnswersOver.start(int(qMax<qint64>(m_lateAnswersEnd.remainingTime(), 0)));
}

bool BoxConnection::admit(BoxJob asked) {
    if (m_job != BoxJob::None) {
        deliverSoon({asked, JobRefused{asked, m_job}});
        return false;
    }
    m_job = asked;
    return true;
}

void BoxConnection::finishJob(const JobOutcome &outcome) {
    m_job = BoxJob::None;
    deliverSoon(outcome);
}

void BoxConnection::deliverSoon(const JobOutcome &outcome) {
    QMetaObject::invokeMethod(
        this, [this, outcome] { emit jobEnded(outcome); }, Qt::QueuedConnection);
}

void BoxConnection::onPortEvent(PortEvent event, const QString &value) {
    switch (event) {
    case PortEvent::Connected:
        setState(ConnectionState::Probing, value);
        break;
    case PortEvent::Closed:
        // A port that closed by itself (unplugged, hung up) leaves no reply to wait for, and nothing known of what
        // the box holds. A wait for the prompt ends as a lost port, before the lamp goes out with the port.
        if (!m_closing && m_replyWait == ReplyWait::Prompt)
            endExchange(ExchangeEnd::PortLost);
        m_storedFile->lineChanged();
        m_exchange->clearLamp();
        setState(m_closing ? ConnectionState::Closed : ConnectionState::Lost, value);
        break;
    case PortEvent::Waiting:
        emit portWaiting(value);
        break;
    }
}

void BoxConnection::setState(ConnectionState state, const QString &device) {
    m_state = state;
    emit stateChanged(state, device);
    // The probe's job is over once the state leaves Probing: the banner and its tail were taken, the watchdog gave up
    // and closed the port, or the port went away.
    if (m_job == BoxJob::Probe && state != ConnectionState::Probing)
        finishJob({BoxJob::Probe, probeOutcome()});
}

bool BoxConnection::open(const OpenRequest &request) {
    if (m_job != BoxJob::None && m_job != BoxJob::Probe) {
        admit(BoxJob::Probe);
        return false;
    }
    if (request.settings) {
        close();
        m_port->setSettings(*request.settings);
    }
    if (request.probeTimeoutMs)
        m_probeWatchdog.setInterval(*request.probeTimeoutMs);
    if (request.probeRetries)
        m_probeRetries = *request.probeRetries;
    m_port->setDevice(request.device);
    m_storedFile->lineChanged();
    const bool opened = m_port->open();
    m_exchange->clearLamp();
    m_rules.resetForOpen();
    m_probeAnswer.clear();
    m_banner.clear();
    m_probesSent = 0;
    m_probesLeft = m_probeRetries;
    m_lateAnswersEnd = QDeadlineTimer(QDeadlineTimer::Forever);
    m_bannerTail.stop();
    m_watchdogDue = false;
    m_lateAnswersOver.stop();
    m_afterLateAnswers = {};
    if (!opened)
        return false;
    m_job = BoxJob::Probe;
    // What waits in the line from before (a banner that came after an earlier open gave up on it, the box's answer to
    // an earlier run's last command) is no answer to this probe.
    ::tcflush(m_port->handle(), TCIFLUSH);
    if (m_port->bytesWaiting())
        m_port->read();
    sendProbe();
    return true;
}

void BoxConnection::sendProbe() {
    // The probe goes out now rather than when the event loop next runs: the watchdog's time counts from here.
    m_port->writeNow(Probe);
    if (m_probesSent == 0)
        m_sinceFirstProbe.start();
    ++m_probesSent;
    m_probeWatchdog.start();
}

void BoxConnection::onProbeWatchdog() {
    // Qt hands out a due timer and waiting port data in no fixed order. When the thread was held up (a long paint),
    // the box's answer may have come in time and still wait in the port: it is taken before the verdict.
    if (!m_rules.bannerSeen() && m_port->bytesWaiting())
        takeReceived();
    if (m_bannerTail.isActive()) {
        // The banner came; the verdict follows once its tail is taken.
        m_watchdogDue = true;
        return;
    }
    const bool accepted = m_rules.bannerSeen();
    if (!accepted && m_probesLeft > 0 && m_port->isActive() && !probeAnsweredAsUpload()) {
        --m_probesLeft;
        sendProbe();
        return;
    }
    if (accepted && m_state == ConnectionState::Probing)
        setState(ConnectionState::Connected, m_port->device());
    if (!accepted)
        close();
    emit probeFinished(accepted);
}

void BoxConnection::close() {
    m_probeWatchdog.stop();
    m_bannerTail.stop();
    m_watchdogDue = false;
    m_closing = true;
    m_port->close();
    m_closing = false;
    m_exchange->clearLamp();
}

// ---------------------------------------------------------------------------------------------------------------
// The receive path.

void BoxConnection::takeReceived() {
    if (m_exchange->state().uploading)
        return; // the upload stream reads the port itself
    acceptChunk(m_port->read());
}

void BoxConnection::acceptChunk(const QByteArray &chunk) {
    if (m_bannerTail.isActive()) {
        m_banner += chunk; // the rest of the banner
        return;
    }
    if (!m_lateAnswersEnd.isForever()) {
        if (!m_lateAnswersEnd.hasExpired())
            return; // an answer to a probe the banner made needless
        m_lateAnswersEnd = QDeadlineTimer(QDeadlineTimer::Forever);
    }
    const ReceiveRules::Result result = m_rules.take(chunk);
    if (result.action == ReceiveRules::Action::Banner) {
        // The rest of the banner follows within a moment; it is not part of any reply (see onBannerTailTaken).
        m_banner = chunk;
        m_bannerTail.start();
        return;
    }

    if (result.action == ReceiveRules::Action::Discard) {
        m_probeAnswer += chunk.left(ProbeAnswerLimit - m_probeAnswer.size());
        return;
    }
    if (result.prompt)
        m_exchange->clearLamp();
    m_console.insertChunk(chunk);
    m_exchange->dataAccepted();
    emit textAppended(chunk);
}

void BoxConnection::onBannerTailTaken() {
    m_banner += m_port->read();
    // The banner answered one of several probes; the box answers the others as late as it answered this one, at
    // most as long after now as the probes went out before it.
    if (m_probesSent > 1)
        m_lateAnswersEnd = QDeadlineTimer(qMax<qint64>(m_probeWatchdog.interval(), m_sinceFirstProbe.elapsed()));
    // The box has answered: commands may go out, and who waits for the verdict need not sit out the watchdog.
    if (m_state == ConnectionState::Probing)
        setState(ConnectionState::Connected, m_port->device());
    if (std::exchange(m_watchdogDue, false))
        onProbeWatchdog();
}

bool BoxConnection::canStartExchange() const {
    return m_job == BoxJob::None && m_exchange->canStart();
}

bool BoxConnection::busy() const {
    return m_exchange->busy();
}

void BoxConnection::clearConsole() {
    m_console.clear();
}

// ---------------------------------------------------------------------------------------------------------------
// Exchanges.

void BoxConnection::writeLine(const QString &line) {
    // From the first line on, what comes is its answer.
    m_lateAnswersEnd = QDeadlineTimer(QDeadlineTimer::Forever);
    m_rules.lineSent();
    // The line goes out before anything that waited meanwhile (keys, clicks, a stream's bar) is handled.
    m_port->writeNow(line.toUtf8() + '\n');
}

void BoxConnection::startExchange(const ExchangeRequest &request, bool endsStream, ReplyWait wait,
                                  std::optional<QDeadlineTimer> promptDeadline, std::function<void(ExchangeEnd)> done) {
    // A line pressed right after the open waits until the box's answers to needless probes are over: they are no
    // part of its reply.
    afterLateAnswers([this, request, endsStream, wait, promptDeadline, done = std::move(done)]() mutable {
        m_exchange->begin();
        const QString line = lineFor(request.what).value_or(QString());
        writeLine(line);
        if (request.echo)
            emit lineEchoed(line);
        if (endsStream)
            emit streamEnded();
        emit awaitingReply();
        m_exchangeDone = std::move(done);
        m_exchangeCancel = request.cancel;
        m_replyWait = wait;
        switch (wait) {
        case ReplyWait::Prompt:
            // Counted from when the line went out.
            m_promptDeadlineAt = promptDeadline.value_or(QDeadlineTimer(*request.promptTimeoutMs));
            if (!m_promptDeadlineAt.isForever())
                m_promptDeadline.start(int(qMax<qint64>(m_promptDeadlineAt.remainingTime(), 0)));
            lookAtPromptWait();
            break;
        case ReplyWait::Reply:
            m_exchange->awaitReply();
            break;
        case ReplyWait::Listing: {
            // Past the time-out the wait goes on as long as the reply keeps coming (more than the command's echo).
            const qsizetype linesBefore = m_console.lineCount();
            m_exchange->awaitListing([this, linesBefore] { return m_console.lineCount() > linesBefore + 1; });
            break;
        }
        case ReplyWait::None:
            break;
        }
    });
}

void BoxConnection::lookAtPromptWait() {
    if (m_replyWait != ReplyWait::Prompt)
        return;
    if (!m_exchange->busy())
        endExchange(ExchangeEnd::Prompt);
    else if (m_exchangeCancel && m_exchangeCancel())
        endExchange(ExchangeEnd::Stopped);
    else if (!m_port->isActive())
        endExchange(ExchangeEnd::PortLost);
    else if (m_promptDeadlineAt.hasExpired())
        endExchange(ExchangeEnd::TimedOut);
}

void BoxConnection::endExchange(ExchangeEnd end) {
    m_replyWait = ReplyWait::None;
    m_promptDeadline.stop();
    m_exchangeCancel = {};
    m_exchange->end();
    if (auto done = std::exchange(m_exchangeDone, {}))
        done(end);
}

void BoxConnection::runExchange(const ExchangeRequest &request) {
    if (!admit(BoxJob::Exchange))
        return;
    startExchange(request, false, request.promptTimeoutMs ? ReplyWait::Prompt : ReplyWait::Reply, std::nullopt,
                  [this](ExchangeEnd end) {
                      finishJob({BoxJob::Exchange, end});
                  });
}

// ---------------------------------------------------------------------------------------------------------------
// The upload, the chosen file and program, verify, view.

void BoxConnection::stopStream() {
    if (m_streaming)
        m_stopRequested = true;
}

void BoxConnection::upload(const UploadRequest &request) {
    if (!admit(BoxJob::Upload))
        return;
    startUpload(request, [this](const UploadOutcome &outcome) { finishJob({BoxJob::Upload, outcome}); });
}

void BoxConnection::startUpload(const UploadRequest &request, std::function<void(const UploadOutcome &)> done) {
    // A stream pressed right after the open waits until the box's answers to needless probes are over: a late banner
    // in the stream would end it as a refusal, with the box left waiting for lines.
    afterLateAnswers([this, request, done = std::move(done)] {
        m_stopRequested = false;
        m_streaming = true;
        emit streamStarted(int(request.lines.size()));
        m_lateAnswersEnd = QDeadlineTimer(QDeadlineTimer::Forever); // what comes now answers the stream
        m_exchange->lightLamp();
        m_exchange->setUploading(true);
        const auto stopAsked = [this, cancel = request.cancel] { return m_stopRequested || (cancel && cancel()); };
        m_upload = std::make_unique<HexUpload>(
            *m_port, request.inputs.family, request.lines, request.answerFaults,
            [this](int sent, int total) { emit streamProgress(sent, total); }, stopAsked);
        m_upload->start([this, request, done](const HexUpload::Outcome &stream) { streamOver(request, stream, done); });
    });
}

void BoxConnection::streamOver(const UploadRequest &request, const HexUpload::Outcome &stream,
                               const std::function<void(const UploadOutcome &)> &done) {
    m_streaming = false;
    // What the box said after the stream waits in the port; it is announced again once someone listens.
    m_port->resumeDelivery();
    UploadOutcome result;
    result.stream = streamEnd(stream.result);
    result.totalLines = stream.totalLines;
    result.linesSent = stream.linesSent;
    if (stream.result != HexUpload::Result::Completed) {
        m_exchange->setUploading(false);
        // temp.hex on the box is partial or stale: the next press streams the file again.
        m_storedFile->streamFailed();
        if (stream.result == HexUpload::Result::Refused) {
            result.refusal.at = stream.refusedLine == 0                  ? UploadRefusal::At::Announcement
                                : stream.refusedLine > stream.totalLines ? UploadRefusal::At::AfterEndMarker
                                                                         : UploadRefusal::At::Line;
            result.refusal.line = result.refusal.at == UploadRefusal::At::Line ? stream.refusedLine : 0;
            if (result.refusal.at == UploadRefusal::At::AfterEndMarker) {
                result.refusal.answerFault = stream.answerFault;
                result.refusal.namedLines = stream.namedLines;
            }
            // The user sees what the box said; it goes where any reply goes.
            result.refusal.answer = stream.answer;
            acceptChunk(stream.answer);
        }
        // Nothing of ours runs on the box now, so no prompt will come to put the lamp out.
        m_exchange->clearLamp();
        emit streamEnded();
        done(result);
        return;
    }
    result.answer = stream.answer;
    m_storedFile->streamed(request.lines, request.inputs.family);
    const ExchangeRequest fileLine{storedFileLine(request.inputs, request.word), true, request.promptTimeoutMs,
                                   request.cancel};
    startExchange(fileLine, true, fileLine.promptTimeoutMs ? ReplyWait::Prompt : ReplyWait::Reply, std::nullopt,
                  [result, done](ExchangeEnd end) mutable {
                      result.fileLine = end;
                      done(result);
                  });
}

void BoxConnection::chooseLocalFile(const QString &path) {
    if (path.isEmpty())
        m_storedFile->clear();
    else
        m_storedFile->choose(path);
}

FileCheck BoxConnection::checkFileChoice(bool local, const QString &fileName) {
    if (local && (fileName.isEmpty() || !QFileInfo(fileName).isFile()))
        return FileCheck::LocalFileMissing;
    if (!local && fileName.isEmpty())
        return FileCheck::NoFileName;
    return FileCheck::Ready;
}

void BoxConnection::runFileCommand(const FileRequest &request) {
    using Kind = FileOutcome::Kind;
    if (!admit(BoxJob::FileCommand))
        return;
    // A line on the file went out: a port that went away under it or its reply leaves unknown what the box did, and
    // what it holds: a local file is streamed again at the next press.
    const auto lineWentOut = [this, local = request.local](FileOutcome outcome) {
        if (!m_port->isActive()) {
            outcome.kind = Kind::PortLost;
            if (local)
                m_storedFile->streamFailed();
        }
        finishJob({BoxJob::FileCommand, outcome});
    };
    if (!request.local) {
        startExchange(
            {LineRequest{LineRequest::Kind::BoxFile, nullptr, request.inputs, request.word, request.fileName}}, false,
            ReplyWait::Reply, std::nullopt, [lineWentOut](ExchangeEnd) { lineWentOut({}); });
        return;
    }
    // A path typed into the file box (the file dialog cancelled or never opened) counts as the chosen file: the
    // press has already found a regular file there.
    if (m_storedFile->state() == StoredFile::State::None)
        m_storedFile->choose(request.fileName);
    // Read at every press, also when the box already holds the file: a rebuilt file is streamed again. The file is
    // checked as the command line checks it, so a large log named .hex is neither held in memory nor streamed.
    TakenHexFile file = request.taken ? *request.taken : takeLocalHexFile(request.fileName);
    FileOutcome outcome;
    switch (file.verdict) {
    case TakenHexFile::Verdict::Taken:
        break;
    case TakenHexFile::Verdict::Unreadable:
        outcome.kind = Kind::Unreadable;
        break;
    case TakenHexFile::Verdict::NotHex:
        outcome.kind = Kind::NotHex;
        break;
    case TakenHexFile::Verdict::Empty:
        outcome.kind = Kind::Empty;
        break;
    }
    if (file.verdict != TakenHexFile::Verdict::Taken) {
        outcome.problem = file.problem;
        finishJob({BoxJob::FileCommand, outcome});
        return;
    }
    const QList<QByteArray> lines = std::move(file.lines);
    if (!m_storedFile->needsStream(lines, request.inputs.family)) {
        startExchange({storedFileLine(request.inputs, request.word)}, false, ReplyWait::Reply, std::nullopt,
                      [lineWentOut](ExchangeEnd) { lineWentOut({}); });
        return;
    }
    startUpload({lines, request.inputs, request.word, std::nullopt, {}},
                [this, lineWentOut](const UploadOutcome &sent) {
                    FileOutcome outcome;
                    outcome.upload = sent;
                    if (!sent.sent()) {
                        outcome.kind = Kind::StreamFailed;
                        finishJob({BoxJob::FileCommand, outcome});
                        return;
                    }
                    lineWentOut(outcome);
                });
}

// ---------------------------------------------------------------------------------------------------------------
// The listing.

void BoxConnection::listFiles(const ListingRequest &request) {
    if (!admit(BoxJob::Listing))
        return;
    const bool untilPrompt = request.deadline.has_value();
    const auto listed = [this, untilPrompt](ExchangeEnd end) {
        ListingOutcome listing;
        listing.end = end;
        if (untilPrompt || end == ExchangeEnd::ReplyComplete)
            listing.names = sortedFileNames(parseFileListing(m_console.text()));
        finishJob({BoxJob::Listing, listing});
    };
    if (untilPrompt) {
        ExchangeRequest line{listingRequest(request.family)};
        line.cancel = request.cancel;
        startExchange(line, false, ReplyWait::Prompt, request.deadline, listed);
        return;
    }
    startExchange({listingRequest(request.family)}, false, ReplyWait::Listing, std::nullopt, listed);
}
