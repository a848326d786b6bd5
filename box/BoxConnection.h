// The connection to the programmer box, without any window: the port with its probe and banner watchdog, the
// connection's state, the receive path into the console text, the command exchange, the hex upload, the chosen
// file's state on the box and the box's file listing. The window and the command line program talk to the box only
// through this class.
#pragma once

#include "box/LineRequest.h"
#include "commands/CommandCatalogue.h"
#include "commands/ExchangeState.h"
#include "console/ConsoleText.h"
#include "console/ReceiveRules.h"
#include "serial/LineSettings.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class Exchange;
class StoredFile;
class SerialPort;
enum class PortEvent;

// Where the connection stands: no port, the port open and the probe out, the box answered with its banner, or the
// port closed by itself (unplugged, hung up). The one way to ask: state() and stateChanged.
enum class ConnectionState { Closed, Probing, Connected, Lost };

// An open: the port's name, and what changes with it. Line settings given close an open port first; the probe's
// time-out (ProbeWatchdogMs unless given) and how many more probes go out after one went unanswered (none unless
// given) hold from this open on.
struct OpenRequest {
    OpenRequest(QString device = {}, std::optional<LineSettings> settings = std::nullopt)
        : device(std::move(device)), settings(std::move(settings)) {}
    QString device;
    std::optional<LineSettings> settings;
    std::optional<int> probeTimeoutMs;
    std::optional<int> probeRetries;
};

// How the last open's probe went: the box answered with its banner, nothing came (the port is closed again), or the
// box answered "~": it still waits for the lines of an upload that was cut off.
struct ProbeOutcome {
    enum class Kind { Answered, NoBanner, WaitingForHexLines };
    Kind kind = Kind::NoBanner;
    QByteArray banner; // as it came (the box's firmware version), with its rest
    int probesSent = 0;
    bool lowLatency = false; // the driver granted low latency on the open port
};

// How an exchange ended: the box's prompt came (when the exchange waited for it), its reply was complete (quiet
// after data), the wait ran out, the caller stopped it, or the port went away.
enum class ExchangeEnd { Prompt, ReplyComplete, TimedOut, Stopped, PortLost };

// How an upload's stream ended: every line and the end marker went out and the box took them; the box refused the
// announcement, a line or the file after the end marker; it stayed silent (the end marker went out, its answer was
// dropped); the port went away; the caller stopped it (likewise ended with the end marker).
enum class StreamEnd { Completed, Refused, Silent, PortLost, Stopped };

// One line for the box and how to wait for its answer.
struct ExchangeRequest {
    ExchangeRequest(LineRequest what, bool echo = true, std::optional<int> promptTimeoutMs = std::nullopt,
                    std::function<bool()> cancel = {})
        : what(std::move(what)), echo(echo), promptTimeoutMs(promptTimeoutMs), cancel(std::move(cancel)) {}

    LineRequest what;
    // The line is shown as sent (lineEchoed).
    bool echo;
    // With a time-out the exchange waits for the box's prompt that long, counted from when the line went out;
    // without one it waits as the exchange rules say (a quiet reply, or the countdown runs out).
    std::optional<int> promptTimeoutMs;
    // Asked while the exchange waits for the prompt: true ends the wait (Stopped).
    std::function<bool()> cancel;
};

// A hex file to stream to the box, and the line that then acts on it.
struct UploadRequest {
    UploadRequest(QList<QByteArray> lines, LineInputs inputs, QString word,
                  std::optional<int> promptTimeoutMs = std::nullopt, std::function<bool()> cancel = {})
        : lines(std::move(lines)), inputs(std::move(inputs)), word(std::move(word)), promptTimeoutMs(promptTimeoutMs),
          cancel(std::move(cancel)) {}

    QList<QByteArray> lines;
    // The family goes into the announcement; family, voltage mode and device into the line on the stored file.
    LineInputs inputs;
    QString word;
    // How the line on the stored file waits (see ExchangeRequest).
    std::optional<int> promptTimeoutMs;
    // Asked while the stream waits for the box and while the reply is awaited: true ends the upload (Stopped).
    std::function<bool()> cancel;
};

// A press of program, verify or view: the word, the inputs read once at the press, and the file chosen.
struct FileRequest {
    QString word;
    LineInputs inputs;
    bool local = false; // a local file streamed first, else a file the box holds
    QString fileName;
};

class BoxConnection : public QObject {
    Q_OBJECT
public:
    // After an open the box must answer the probe with its banner within this time, or the port is closed again.
    static constexpr int ProbeWatchdogMs = 100;
    // After the banner its rest follows within this time; it is read and dropped, blocking, as part of the banner.
    static constexpr int BannerTailMs = 100;
    // At most this much of what came back before the banner is kept for probeAnswer().
    static constexpr int ProbeAnswerLimit = 256;
    // The name under which the box stores a streamed file.
    static constexpr const char *StoredHexFile = "temp.hex";

    explicit BoxConnection(QObject *parent = nullptr);
    ~BoxConnection() override;

    // The line a request sends, as it goes out (without its line feed); none when the family has no such command.
    static std::optional<QString> lineFor(const LineRequest &request);

    // --- the port ---
    ConnectionState state() const { return m_state; }
    // Whether commands may go out: from a successful open on, the probe's time included, until the watchdog
    // rejects the port, it is closed or it is lost.
    bool acceptsCommands() const {
        return m_state == ConnectionState::Probing || m_state == ConnectionState::Connected;
    }
    // The port name the last open used, and the line settings.
    QString device() const;
    LineSettings lineSettings() const;

    // Opens the port with the request's settings (an open port is closed first when new line settings come, as from
    // the settings dialog), drops what already waits in the line, sends the probe and starts the watchdog; the lamp
    // is put out either way. False when the port cannot be opened: nothing is sent and no watchdog runs then.
    bool open(const OpenRequest &request);
    // Closes the port (if open) and puts the lamp out.
    void close();
    // How the last open's probe went, once the state has left Probing.
    ProbeOutcome probeOutcome() const;

    // --- the console ---
    const ConsoleText &console() const { return m_console; }
    // Empties the console text (it then holds what it held at start).
    void clearConsole();

    // --- the exchange and the Busy lamp ---
    // The lamp is dark, the line quiet, and no exchange waits.
    bool canStartExchange() const;
    bool busy() const;
    // One command: the exchange begins, the line goes out and is pushed to the port (echoed through lineEchoed
    // when asked), awaitingReply() is emitted, the answer is waited for as the request says, and the exchange ends.
    ExchangeEnd runExchange(const ExchangeRequest &request);

    // --- the upload ---
    struct UploadResult {
        StreamEnd stream = StreamEnd::Completed;
        // Refused: the line the box refused, counted from 1; 0 for the announcement; totalLines + 1 when the box's
        // answer after the end marker held error words.
        int refusedLine = 0;
        int totalLines = 0;
        // Refused: the box's words that ended the stream, already passed on as received text (textAppended).
        QByteArray answer;
        // How the exchange of the line on temp.hex ended (when it went out).
        ExchangeEnd fileLine = ExchangeEnd::ReplyComplete;
        // How many lines had gone out when the stream ended (the line it reached, counted from 1; 0 for none).
        int linesSent = 0;
        // The line on temp.hex went out: the box took the whole file.
        bool sent() const { return stream == StreamEnd::Completed; }
    };
    // Streams the lines to the box as temp.hex (see HexUpload: the stream turns an event loop of its own, so the
    // caller's events are handled meanwhile; see streamStarted, streamProgress and streamEnded), then, when the box took the whole file, runs the exchange of
    // the line that names temp.hex with the word. Otherwise (a refused line, a silent box, the port lost, stopped)
    // no line on temp.hex is sent (a stopped or silent stream is ended with the end marker), so the box never acts
    // on a partial or stale temp.hex; a refusal is passed on as
    // received text; the lamp is put out. The stored-file state follows.
    UploadResult upload(const UploadRequest &request);
    // Asks the running stream to stop, as the request's cancel() does: the end marker goes out, the box's answer
    // is dropped, nothing acts on temp.hex and the file is to be streamed again (Stopped). Does nothing when no
    // stream runs.
    void stopStream();
    // A stream runs (from streamStarted() to streamEnded()).
    bool streaming() const { return m_streaming; }

    // --- the chosen file and program, verify, view ---
    // The box holds these lines as temp.hex, streamed by this connection since the file was chosen.
    bool holdsStream(const QList<QByteArray> &lines) const;
    // A local file was chosen (an empty path: none was).
    void chooseLocalFile(const QString &path);
    // No local file to act on (the file choice starts over, or the box's files are listed).
    void forgetChosenFile();
    // What is wrong with a file choice before anything is sent: no existing local file, or no name on the box.
    enum class FileCheck { Ready, LocalFileMissing, NoFileName };
    static FileCheck checkFileChoice(bool local, const QString &fileName);
    struct FileOutcome {
        // Sent: a line went out (on the box's file, or on temp.hex after the stream); a local path that was typed
        // rather than chosen counts as chosen. Unreadable, NotHex, Empty: the local file is no regular file within
        // the size cap or could not be read, is not good Intel HEX, or held no line, as the command line judges it
        // (takeLocalHexFile); nothing is sent. StreamFailed: the stream ended early (see upload). PortLost: the port
        // went away while the line on the file went out or its reply was awaited, so whether the box acted is
        // unknown.
        enum class Kind { Sent, Unreadable, NotHex, Empty, StreamFailed, PortLost };
        Kind kind = Kind::Sent;
        UploadResult upload;
        // Unreadable, NotHex, Empty: "FILE: why" or "FILE:LINE: what", as the command line words it.
        QString problem;
    };
    // A press of program, verify or view on a checked choice: a file on the box is acted on directly; a local file
    // is read and checked (takeLocalHexFile) at every press and streamed when the box does not hold these lines
    // yet, else temp.hex is acted on.
    FileOutcome runFileCommand(const FileRequest &request);

    // --- the listing ---
    // Asks the box for its files and reads the listing back from the console: the names, sorted (none when the reply
    // held only the echo and went quiet), or nothing when no line beyond the echo came within the time-out.
    std::optional<QStringList> listFiles(Family family);
    // The listing for a caller with a deadline of its own: the exchange waits for the box's prompt (end), however
    // long the box keeps sending, until deadline or cancel(); names holds what the listing held by then.
    struct Listing {
        ExchangeEnd end = ExchangeEnd::Prompt;
        QStringList names;
    };
    Listing listFiles(Family family, const QDeadlineTimer &deadline, const std::function<bool()> &cancel);

signals:
    // The connection's state changed; device is the port's path.
    void stateChanged(ConnectionState state, const QString &device);
    // The port waits for something (shown as it is).
    void portWaiting(const QString &what);
    // The watchdog has run out: accepted when the banner came; otherwise the port has been closed again.
    void probeFinished(bool accepted);
    // The Busy lamp went on or off.
    void busyChanged(bool lit);
    // A chunk of the box's text was added to the console, as it came from the port.
    void textAppended(const QByteArray &chunk);
    // A line went out that the user should see as sent.
    void lineEchoed(const QString &line);
    // An exchange's line has gone out; the wait for the answer begins now.
    void awaitingReply();
    // An upload's stream begins with total lines. Events are dispatched during the stream: until streamEnded() the
    // port belongs to the stream, and the receive path stands aside.
    void streamStarted(int total);
    // After each line of the stream that went out.
    void streamProgress(int sent, int total);
    // The stream is over: the line on temp.hex has gone out (its reply is awaited next), or the stream failed.
    void streamEnded();

private:
    // Tests reach the inside through tests/support/BoxConnectionPeer.h.
    friend struct BoxConnectionPeer;

    // Takes what the port received: the banner after an open, otherwise text for the console. Runs on every
    // rxData of the port (connected here); stands aside while an upload reads the port itself.
    void takeReceived();
    // When the banner answered one of several probes, the box may still answer the others: what comes until then
    // (and before the first line goes out) is dropped as it arrives. This waits, dropping it, until that time is over
    // or cancel() says so; at once when no such answer is due.
    void waitOutLateAnswers(const std::function<bool()> &cancel = {});
    // A box that answers the probe with its ready mark "~" (and nothing else) still waits for the lines of an upload
    // that was cut off; it takes every line as a hex line until it is switched off, so no further probe is sent to
    // it. Line noise at a wrong baud rate that merely holds a "~" does not count.
    bool probeAnsweredAsUpload() const;
    // Reads and drops what the box sends until deadline or cancel().
    void discardIncoming(const QDeadlineTimer &deadline, const std::function<bool()> &cancel = {});
    // Writes one line (as lineFor() gives it) and its line feed.
    void writeLine(const QString &line);
    // Waits for the box's prompt, dispatching events: until the lamp is dark (Prompt), cancel() says so, the port
    // goes away or the deadline passes. The exchange's 100 ms tick keeps the wait looking.
    ExchangeEnd waitForPrompt(const QDeadlineTimer &deadline, const std::function<bool()> &cancel = {});
    void onPortEvent(PortEvent event, const QString &value);
    void setState(ConnectionState state, const QString &device);
    void onProbeWatchdog();
    void sendProbe();
    // The receive path for one chunk: banner, prompt, console, text signal.
    void acceptChunk(const QByteArray &chunk);
    // An exchange whose wait is given: wait() runs after the line went out and awaitingReply() was emitted (and
    // streamEnded() first, when the line ends a stream).
    ExchangeEnd exchangeWith(const ExchangeRequest &request, bool endsStream, const std::function<ExchangeEnd()> &wait);

    SerialPort *m_port;
    ReceiveRules m_rules;
    ConsoleText m_console;
    std::unique_ptr<Exchange> m_exchange;
    std::unique_ptr<StoredFile> m_storedFile;
    QTimer m_probeWatchdog;
    ConnectionState m_state = ConnectionState::Closed;
    bool m_closing = false; // close() is closing the port: its report means Closed, not Lost
    bool m_streaming = false;
    bool m_stopRequested = false; // stopStream() was called during the running stream
    int m_probeRetries = 0;
    int m_probesLeft = 0;
    int m_probesSent = 0;
    QByteArray m_probeAnswer;
    QByteArray m_banner;
    QElapsedTimer m_sinceFirstProbe;
    // Until this deadline (forever: none due) the answers to needless probes are dropped; see waitOutLateAnswers().
    QDeadlineTimer m_lateAnswersEnd{QDeadlineTimer::Forever};
};
