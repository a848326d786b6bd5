// The connection to the programmer box, without any window: the port with its probe and banner watchdog, the
// receive path into the console text, the command exchange, the hex upload and the box's file listing.
#pragma once

#include "commands/CommandCatalogue.h"
#include "commands/Exchange.h"
#include "commands/HexUpload.h"
#include "box/StoredFile.h"
#include "console/ConsoleText.h"
#include "console/ReceiveRules.h"

#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>

class SerialPort;

class BoxConnection : public QObject {
    Q_OBJECT
public:
    // After an open the box must answer the probe with its banner within this time, or the port is closed again.
    static constexpr int ProbeWatchdogMs = 100;
    // After the banner its rest follows within this time; it is read and dropped, blocking, as part of the banner.
    static constexpr int BannerTailMs = 100;
    // At most this much of what came back before the banner is kept for probeAnswer().
    static constexpr int ProbeAnswerLimit = 256;

    explicit BoxConnection(QObject *parent = nullptr);

    SerialPort &port() { return *m_port; }
    Exchange &exchange() { return m_exchange; }
    const ConsoleText &console() const { return m_console; }
    // The local file the user chose and what the box holds of it; upload() keeps it up to date.
    StoredFile &storedFile() { return m_storedFile; }
    bool bannerSeen() const { return m_rules.bannerSeen(); }
    bool probing() const { return m_probeWatchdog.isActive(); }
    // The port is open and the box answered its probe.
    bool connected() const;

    // Opens the named port, sends the probe and starts the watchdog; the lamp is put out either way. False when
    // the port cannot be opened: nothing is sent and no watchdog runs then.
    bool open(const QString &name);
    // How long the banner may take after each probe (ProbeWatchdogMs unless set), and how many more probes go out
    // on the open port after one went unanswered (none unless set). Take effect at the next open().
    void setProbeTimeout(int msecs) { m_probeWatchdog.setInterval(msecs); }
    void setProbeRetries(int retries) { m_probeRetries = retries; }
    // Probes sent since the last open; more than one means a late banner may still be on its way.
    int probesSent() const { return m_probesSent; }
    // What came back after the last open before the banner (kept out of the console), at most ProbeAnswerLimit.
    QByteArray probeAnswer() const { return m_probeAnswer; }
    // A box that answers the probe with its ready mark "~" (and nothing else) still waits for the lines of an upload
    // that was cut off; it takes every line as a hex line until it is switched off, so no further probe is sent to
    // it. Line noise at a wrong baud rate that merely holds a "~" does not count.
    bool probeAnsweredAsUpload() const
    {
        const QByteArray answer = m_probeAnswer.trimmed();
        return !answer.isEmpty() && answer.count('~') == answer.size();
    }
    // The banner as it came (the box's firmware version), with its rest.
    QByteArray banner() const { return m_banner; }
    // Closes the port (if open) and puts the lamp out.
    void close();

    // Takes what the port received: the banner after an open, otherwise text for the console. Runs on every
    // rxData of the port (connected here); stands aside while an upload reads the port itself.
    void takeReceived();
    // Empties the console text (it then holds what it held at start).
    void clearConsole();

    // Writes one line and its line feed; a text with a line break of its own is cut there (see singleLine()).
    void writeLine(const QString &line);

    // One command: the exchange begins, the line goes out (echoed through lineEchoed when echo is set), then
    // beforeWait runs, the reply is waited for (by wait, or else as the exchange rules say), and the exchange ends.
    void runExchange(const QString &line, bool echo = true, const std::function<void()> &beforeWait = {},
                     const std::function<void()> &wait = {});

    // Waits for the box's prompt, dispatching events: until the lamp is dark (Prompt), shouldStop() says so, the
    // port goes away or the deadline passes. The exchange's 100 ms tick keeps the wait looking.
    enum class PromptWait { Prompt, Stopped, PortLost, TimedOut };
    PromptWait waitForPrompt(const QDeadlineTimer &deadline, const std::function<bool()> &shouldStop = {});
    bool waitForPrompt(int msecs) { return waitForPrompt(QDeadlineTimer(msecs)) == PromptWait::Prompt; }

    struct UploadResult {
        HexUpload::Result stream = HexUpload::Result::Completed;
        // Refused: the line the box refused, counted from 1; 0 for the announcement; totalLines + 1 when the box's
        // answer after the end marker held error words.
        int refusedLine = 0;
        int totalLines = 0;
        // Refused: the box's words that ended the stream, already passed on as received text (textAppended).
        QByteArray answer;
        // The line on temp.hex went out: the box took the whole file.
        bool sent() const { return stream == HexUpload::Result::Completed; }
    };
    // The name under which the box stores a streamed file.
    static constexpr const char *StoredHexFile = "temp.hex";

    // What an upload may be given besides its lines: progress(sent, total) after each line, shouldStop() asked
    // while the stream waits, and beforeWait and wait for the exchange of the line on temp.hex (as runExchange).
    struct UploadHooks {
        std::function<void(int sent, int total)> progress;
        std::function<bool()> shouldStop;
        std::function<void()> beforeWait;
        std::function<void()> wait;
    };
    // Streams lines to the box as temp.hex (the port is read here, blocking, dispatching no events), then, when the
    // box took the whole file, runs the exchange of the line that names temp.hex with word. Otherwise (a refused
    // line, a silent box, the port lost, stopped) nothing more is sent, so the box never acts on a partial or stale
    // temp.hex; a refusal is passed on as received text; the lamp is put out. The stored-file state follows.
    UploadResult upload(const QList<QByteArray> &lines, const LineInputs &in, const QString &word,
                        const UploadHooks &hooks = {});

    // Asks the box for its files and reads the listing back from the console: the names, sorted, or nothing when
    // the box gave no reply beyond the echo within the time-out.
    std::optional<QStringList> listFiles(Family family);
    // The listing for a caller with a deadline of its own: the exchange waits for the box's prompt (end), however
    // long the box keeps sending, until deadline or shouldStop(); names holds what the listing held by then.
    struct Listing {
        PromptWait end = PromptWait::Prompt;
        QStringList names;
    };
    Listing listFiles(Family family, const QDeadlineTimer &deadline, const std::function<bool()> &shouldStop);

signals:
    // The watchdog has run out: accepted when the banner came; otherwise the port has been closed again.
    void probeFinished(bool accepted);
    // A chunk of the box's text was added to the console, as it came from the port.
    void textAppended(const QByteArray &chunk);
    // A line went out that the user should see as sent.
    void lineEchoed(const QString &line);

private:
    void onProbeWatchdog();
    void sendProbe();
    // The receive path for one chunk: banner, prompt, console, text signal.
    void acceptChunk(const QByteArray &chunk);

    SerialPort *m_port;
    ReceiveRules m_rules;
    ConsoleText m_console;
    Exchange m_exchange;
    StoredFile m_storedFile;
    QTimer m_probeWatchdog;
    int m_probeRetries = 0;
    int m_probesLeft = 0;
    int m_probesSent = 0;
    QByteArray m_probeAnswer;
    QByteArray m_banner;
};
