// The connection to the programmer box, without any window: port, probe and watchdog, state, receive path into the
// console text, exchanges, upload, the chosen file's state on the box, listing. Both faces talk to the box only
// through it: they hand it requests and get outcomes back (box/BoxRequests.h); it builds every line itself.
// Nothing here waits: a request returns at once and starts a job, which runs on the port's notices and on timers
// of its own; the job's outcome arrives as jobEnded(). One job runs at a time (job()); a request that meets a running
// job is refused, and that refusal is its outcome.
#pragma once

#include "box/BoxRequests.h"
#include "box/HexUpload.h"
#include "console/ConsoleText.h"
#include "console/ReceiveRules.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>

class Exchange;
class StoredFile;
class SerialPort;
enum class PortEvent;

class BoxConnection : public QObject {
    Q_OBJECT
public:
    // After an open the box must answer the probe with its banner within this time, or the port is closed again.
    static constexpr int ProbeWatchdogMs = 100;
    // After the banner its rest follows within this time; it is taken as part of the banner, not as a reply.
    static constexpr int BannerTailMs = 100;
    static constexpr int ProbeAnswerLimit = 256; // at most this much of what came before the banner is kept
    // The name under which the box stores a streamed file.
    static constexpr const char *StoredHexFile = "temp.hex";

    explicit BoxConnection(QObject *parent = nullptr);
    ~BoxConnection() override;

    // The line a request sends, as it goes out (without its line feed); none when the family has no such command.
    static std::optional<QString> lineFor(const LineRequest &request);

    // --- the port and the probe ---
    ConnectionState state() const { return m_state; }
    // Whether commands may go out: from a successful open on, the probe's time included, until the watchdog
    // rejects the port, it is closed or it is lost.
    bool acceptsCommands() const {
        return m_state == ConnectionState::Probing || m_state == ConnectionState::Connected;
    }
    // The port name the last open used, and the line settings.
    QString device() const;
    LineSettings lineSettings() const;
    // Opens the port as asked, drops what already waits in the line, sends the probe and starts the watchdog: the
    // probe's job, which ends (ProbeOutcome) when the state leaves Probing; the lamp is put out either way. False
    // when the port cannot be opened (nothing is sent, no watchdog runs then), or when another job runs (refused).
    bool open(const OpenRequest &request);
    // Closes the port (if open) and puts the lamp out.
    void close();
    // How the last open's probe went, once the state has left Probing.
    ProbeOutcome probeOutcome() const;

    // --- the console ---
    const ConsoleText &console() const { return m_console; }
    // Empties the console text (it then holds what it held at start).
    void clearConsole();

    // --- jobs ---
    // The job that runs now (None: the connection is idle).
    BoxJob job() const { return m_job; }

    // --- exchanges and the Busy lamp ---
    bool canStartExchange() const; // no job runs, the lamp is dark, the line quiet, and no exchange waits
    bool busy() const;
    // One line: the exchange begins, the line goes out (echoed through lineEchoed when asked), awaitingReply() is
    // emitted, the answer is awaited as the request says, and the job ends with the exchange (ExchangeEnd).
    void runExchange(const ExchangeRequest &request);

    // --- the upload ---
    // Streams the lines to the box as temp.hex (see streamStarted, streamProgress and streamEnded), then, when the
    // box took the whole file, runs the exchange of the line that names temp.hex with the word; the job ends with
    // an UploadOutcome. Otherwise (refused, silent, port lost, stopped) no line on temp.hex is sent (a stopped or
    // silent stream is ended with the end marker), so the box never acts on a partial or stale temp.hex; a refusal
    // is passed on as received text; the lamp is put out.
    void upload(const UploadRequest &request);
    // Asks the running stream to stop, as the request's cancel() does: the end marker goes out, the box's answer
    // is dropped, nothing acts on temp.hex and the file is to be streamed again (Stopped).
    void stopStream();
    // A stream runs (from streamStarted() to streamEnded()).
    bool streaming() const { return m_streaming; }

    // --- the chosen file and program, verify, view ---
    // The box holds these lines as temp.hex, streamed by this connection for this family since the file was chosen.
    bool holdsStream(const QList<QByteArray> &lines, Family family) const;
    // A local file was chosen; an empty path: none is (the file choice starts over, or the box's files are listed).
    void chooseLocalFile(const QString &path);
    static FileCheck checkFileChoice(bool local, const QString &fileName);
    // A press of program, verify or view on a checked choice: a file on the box is acted on directly; a local file
    // is read and checked (takeLocalHexFile) at every press and streamed when the box does not hold these lines
    // yet, else temp.hex is acted on. The job ends with a FileOutcome.
    void runFileCommand(const FileRequest &request);

    // --- the listing ---
    // Asks the box for its files and reads the names back from the console (see ListingRequest); the job ends with
    // a ListingOutcome.
    void listFiles(const ListingRequest &request);

signals:
    // The job ended, or a request was refused: its outcome. Always delivered from an event of its own, after the
    // call that made the request has returned; job() is None by then unless another request came meanwhile.
    void jobEnded(const JobOutcome &outcome);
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
    // An upload's stream begins with total lines. Until streamEnded() the port belongs to the stream, and the
    // receive path stands aside.
    void streamStarted(int total);
    // After each line of the stream that went out.
    void streamProgress(int sent, int total);
    // The stream is over: the line on temp.hex has gone out (its reply is awaited next), or the stream failed.
    void streamEnded();

private:
    friend struct BoxConnectionPeer; // tests reach the inside through tests/support/BoxConnectionPeer.h

    // How a running exchange waits: for the box's prompt (until a deadline), for a quiet reply, or for the listing.
    enum class ReplyWait { None, Prompt, Reply, Listing };

    // Runs on every rxData of the port: the banner after an open, otherwise text for the console.
    void takeReceived();
    // Runs go() once the answers to needless probes are over (the banner answered one of several): at once when
    // none are due, else when their time has passed; meanwhile they are dropped as they come.
    void afterLateAnswers(std::function<void()> go);
    // The probe was answered by the ready mark "~" alone: the box still waits for the lines of a cut-off upload.
    bool probeAnsweredAsUpload() const;
    void writeLine(const QString &line);
    // The job starts when none runs; else the request is refused (a JobRefused outcome) and false returned.
    bool admit(BoxJob asked);
    // The job is over: job() is None from now on, and the outcome is delivered from an event of its own.
    void finishJob(const JobOutcome &outcome);
    void deliverSoon(const JobOutcome &outcome);
    // An exchange, once the late answers are over: the line goes out and the wait begins as given; done(end) runs
    // when the exchange ends.
    void startExchange(const ExchangeRequest &request, bool endsStream, ReplyWait wait,
                       std::optional<QDeadlineTimer> promptDeadline, std::function<void(ExchangeEnd)> done);
    // Looks whether the prompt wait is over: the lamp is dark, cancel() said stop, the port went or the deadline.
    void lookAtPromptWait();
    void endExchange(ExchangeEnd end);
    // A stream, once the late answers are over; done(outcome) runs when the upload (and its line) is over.
    void startUpload(const UploadRequest &request, std::function<void(const UploadOutcome &)> done);
    void streamOver(const UploadRequest &request, const HexUpload::Outcome &stream,
                    const std::function<void(const UploadOutcome &)> &done);
    void onBannerTailTaken();
    void onPortEvent(PortEvent event, const QString &value);
    void setState(ConnectionState state, const QString &device);
    void onProbeWatchdog();
    void sendProbe();
    // The receive path for one chunk: banner, prompt, console, text signal.
    void acceptChunk(const QByteArray &chunk);

    SerialPort *m_port;
    ReceiveRules m_rules;
    ConsoleText m_console;
    std::unique_ptr<Exchange> m_exchange;
    std::unique_ptr<StoredFile> m_storedFile;
    std::unique_ptr<HexUpload> m_upload; // the last stream; kept until the next one starts
    QTimer m_probeWatchdog;
    QTimer m_bannerTail;        // runs while the rest of the banner comes in
    bool m_watchdogDue = false; // the watchdog ran out while the banner's tail came in
    QTimer m_lateAnswersOver;   // runs while a request waits for the late answers to be over
    std::function<void()> m_afterLateAnswers;
    QTimer m_promptDeadline; // wakes the prompt wait at its deadline
    QDeadlineTimer m_promptDeadlineAt;
    ReplyWait m_replyWait = ReplyWait::None;
    std::function<bool()> m_exchangeCancel;
    std::function<void(ExchangeEnd)> m_exchangeDone;
    bool m_promptLookQueued = false;
    BoxJob m_job = BoxJob::None;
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
    // Until this deadline (forever: none due) the answers to needless probes are dropped; see afterLateAnswers().
    QDeadlineTimer m_lateAnswersEnd{QDeadlineTimer::Forever};
};
