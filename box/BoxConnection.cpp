// The connection to the box: opening with probe and watchdog, the receive path, exchanges, upload and listing.
#include "BoxConnection.h"

#include "commands/FileListing.h"
#include "serial/SerialPort.h"

#include <QEventLoop>
#include <QCoreApplication>
#include <QThread>

namespace {
const QByteArray Probe = QByteArrayLiteral("*\n");
} // namespace

BoxConnection::BoxConnection(QObject *parent) : QObject(parent), m_port(new SerialPort(this))
{
    m_probeWatchdog.setSingleShot(true);
    m_probeWatchdog.setInterval(ProbeWatchdogMs);
    connect(&m_probeWatchdog, &QTimer::timeout, this, &BoxConnection::onProbeWatchdog);
    connect(m_port, &SerialPort::rxData, this, &BoxConnection::takeReceived);
}

bool BoxConnection::connected() const
{
    return m_port->isActive() && m_rules.bannerSeen() && !m_probeWatchdog.isActive();
}

bool BoxConnection::open(const QString &name)
{
    m_port->setDevice(name);
    const bool opened = m_port->open();
    m_exchange.clearLamp();
    m_rules.resetForOpen();
    m_probeAnswer.clear();
    m_banner.clear();
    m_probesSent = 0;
    m_probesLeft = m_probeRetries;
    if (!opened)
        return false;
    sendProbe();
    return true;
}

void BoxConnection::sendProbe()
{
    // The probe goes out now rather than when the event loop next runs: the watchdog's time counts from here.
    m_port->write(Probe);
    m_port->flush();
    ++m_probesSent;
    m_probeWatchdog.start();
}

void BoxConnection::onProbeWatchdog()
{
    // Qt hands out a due timer and waiting port data in no fixed order. When the thread was held up (a long paint),
    // the box's answer may have come in time and still wait in the port: it is taken before the verdict.
    if (!m_rules.bannerSeen() && m_port->bytesWaiting())
        takeReceived();
    const bool accepted = m_rules.bannerSeen();
    if (!accepted && m_probesLeft > 0 && m_port->isActive() && !probeAnsweredAsUpload()) {
        --m_probesLeft;
        sendProbe();
        return;
    }
    if (!accepted)
        close();
    emit probeFinished(accepted);
}

void BoxConnection::close()
{
    m_probeWatchdog.stop();
    m_port->close();
    m_exchange.clearLamp();
}

void BoxConnection::takeReceived()
{
    if (m_exchange.state().UploadActive)
        return; // the upload stream reads the port itself
    acceptChunk(m_port->read());
}

void BoxConnection::acceptChunk(const QByteArray &chunk)
{
    const ReceiveRules::Result result = m_rules.take(chunk);
    if (result.action == ReceiveRules::Action::Banner) {
        // The rest of the banner follows within a moment; it is not part of any reply.
        QThread::msleep(BannerTailMs);
        m_banner = chunk + m_port->read();
        return;
    }
    if (result.action == ReceiveRules::Action::Discard) {
        m_probeAnswer += chunk.left(ProbeAnswerLimit - m_probeAnswer.size());
        return;
    }
    if (result.prompt)
        m_exchange.clearLamp();
    m_console.insertChunk(chunk);
    m_exchange.dataAccepted();
    emit textAppended(chunk);
}

void BoxConnection::clearConsole()
{
    m_console.clear();
}

void BoxConnection::writeLine(const QString &line)
{
    m_rules.lineSent();
    // One line per command: anything after a line break of its own is not sent.
    m_port->write(singleLine(line).toUtf8() + '\n');
}

void BoxConnection::runExchange(const QString &line, bool echo, const std::function<void()> &beforeWait,
                                const std::function<void()> &wait)
{
    m_exchange.BeginExchange();
    writeLine(line);
    if (echo)
        emit lineEchoed(singleLine(line));
    if (beforeWait)
        beforeWait();
    if (wait)
        wait();
    else
        m_exchange.WaitForReply();
    m_exchange.EndExchange();
}

BoxConnection::PromptWait BoxConnection::waitForPrompt(const QDeadlineTimer &deadline,
                                                        const std::function<bool()> &shouldStop)
{
    while (m_exchange.busy()) {
        if (shouldStop && shouldStop())
            return PromptWait::Stopped;
        if (!m_port->isActive())
            return PromptWait::PortLost;
        if (deadline.hasExpired())
            return PromptWait::TimedOut;
        // Timer1 ticks every 100 ms, so the wait wakes up to look at the deadline and shouldStop() again.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return PromptWait::Prompt;
}

BoxConnection::UploadResult BoxConnection::upload(const QList<QByteArray> &lines, const LineInputs &in,
                                                  const QString &word, const UploadHooks &hooks)
{
    m_exchange.lightLamp();
    m_exchange.state().UploadActive = 1;
    const HexUpload::Outcome stream = HexUpload::run(*m_port, in.family, lines, hooks.progress, hooks.shouldStop);
    // What the box said after the stream waits in the port; it is announced again once someone listens.
    m_port->resumeDelivery();
    UploadResult result{stream.result, stream.refusedLine, stream.totalLines, {}};
    if (stream.result != HexUpload::Result::Completed) {
        m_exchange.state().UploadActive = 0;
        // temp.hex on the box is partial or stale: the next press streams the file again.
        m_storedFile.streamFailed();
        if (stream.result == HexUpload::Result::Refused) {
            // The user sees what the box said; it goes where any reply goes.
            result.answer = stream.answer;
            acceptChunk(stream.answer);
        }
        // Nothing of ours runs on the box now, so no prompt will come to put the lamp out.
        m_exchange.clearLamp();
        return result;
    }
    m_storedFile.streamed(lines);
    // The line on the stored file goes out before anything that waited during the stream is handled.
    runExchange(
        fileCommandLine(in, word, QString::fromLatin1(StoredHexFile)), true,
        [&] {
            m_port->flush();
            if (hooks.beforeWait)
                hooks.beforeWait();
        },
        hooks.wait);
    return result;
}

std::optional<QStringList> BoxConnection::listFiles(Family family)
{
    const qsizetype linesBefore = m_console.lineCount();
    bool replied = false;
    // Past the time-out the wait goes on as long as the reply keeps coming (more than the command's echo arrived).
    runExchange(listingLine(family), true, {}, [&] {
        replied = m_exchange.WaitForListing([&] { return m_console.lineCount() > linesBefore + 1; });
    });
    if (!replied)
        return std::nullopt;
    return sortedFileNames(parseFileListing(m_console.text()));
}

BoxConnection::Listing BoxConnection::listFiles(Family family, const QDeadlineTimer &deadline,
                                                const std::function<bool()> &shouldStop)
{
    Listing listing;
    runExchange(listingLine(family), true, {}, [&] { listing.end = waitForPrompt(deadline, shouldStop); });
    listing.names = sortedFileNames(parseFileListing(m_console.text()));
    return listing;
}
