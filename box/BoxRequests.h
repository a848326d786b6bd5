// What callers hand the box connection (requests, each saying what it wants) and what they get back (outcomes, in
// the words both faces present). Only the connection builds lines and drives the port.
#pragma once

#include "commands/CommandCatalogue.h"
#include "commands/HexCheck.h"
#include "serial/LineSettings.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <variant>

// Where the connection stands: no port, the port open and the probe out, the box answered with its banner, or the
// port closed by itself (unplugged, hung up). The one way to ask: BoxConnection::state() and stateChanged.
enum class ConnectionState { Closed, Probing, Connected, Lost };

// An open: the port's name, and what changes with it. Line settings given close an open port first; the probe's
// time-out (BoxConnection::ProbeWatchdogMs unless given) and how many more probes go out after one went unanswered
// (none unless given) hold from this open on.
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

// What a line for the box is for; the connection builds the line from it (BoxConnection::lineFor), in one place.
struct LineRequest {
    enum class Kind {
        Command, // a command of the catalogue with its inputs (erase option, osccal value, device)
        Vpp,     // the Vpp button's line
        BoxFile, // program, verify or view (word) on a file the box holds (text)
        Listing, // the box's file listing for the inputs' family
        Free,    // a line as the user typed it (text), cut at its first line break
    };
    LineRequest(Kind kind = Kind::Free, const CommandInfo *command = nullptr, LineInputs inputs = {}, QString word = {},
                QString text = {})
        : kind(kind), command(command), inputs(std::move(inputs)), word(std::move(word)), text(std::move(text)) {}
    Kind kind;
    const CommandInfo *command;
    LineInputs inputs;
    QString word;
    QString text;
};

// How an exchange ended: the box's prompt came (when the exchange waited for it), its reply was complete (quiet
// after data), the wait ran out, the caller stopped it, or the port went away.
enum class ExchangeEnd { Prompt, ReplyComplete, TimedOut, Stopped, PortLost };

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
                  std::optional<int> promptTimeoutMs = std::nullopt, std::function<bool()> cancel = {},
                  std::optional<QRegularExpression> answerFaults = std::nullopt)
        : lines(std::move(lines)), inputs(std::move(inputs)), word(std::move(word)), promptTimeoutMs(promptTimeoutMs),
          cancel(std::move(cancel)), answerFaults(std::move(answerFaults)) {}

    QList<QByteArray> lines;
    // The family goes into the announcement; family, voltage mode and device into the line on the stored file.
    LineInputs inputs;
    QString word;
    // How the line on the stored file waits (see ExchangeRequest).
    std::optional<int> promptTimeoutMs;
    // Asked while the stream waits for the box and while the reply is awaited: true ends the upload (Stopped).
    std::function<bool()> cancel;
    // What makes the box's answer after the end marker a refusal: a line matching the user's own expression, or
    // (none given) a line holding one of the box's built-in error words.
    std::optional<QRegularExpression> answerFaults;
};

// How an upload's stream ended: every line and the end marker went out and the box took them; the box refused the
// announcement, a line or the file after the end marker; it stayed silent (the end marker went out, its answer was
// dropped); the port went away; the caller stopped it (likewise ended with the end marker).
enum class StreamEnd { Completed, Refused, Silent, PortLost, Stopped };

// Where the box refused an upload and what it said: the one description both faces word their message from (the
// window's dialog, the command line's message).
struct UploadRefusal {
    enum class At {
        Announcement,   // the announcement, before any line
        Line,           // a line (line, counted from 1)
        AfterEndMarker, // the box's answer after the end marker was a refusal (see Answer)
    };
    // What made the answer after the end marker a refusal: a line held error words (or matched the request's
    // expression); it named a count of lines other than the lines sent; it was still coming when it was cut off.
    enum class Answer { FaultWords, LineCount, Endless };
    // Endless: the answer was still coming this long after its first non-blank line.
    static constexpr int EndlessAnswerMs = 2000;
    At at = At::Announcement;
    int line = 0;
    Answer answerFault = Answer::FaultWords; // AfterEndMarker only
    int namedLines = 0;                      // Answer::LineCount: the number of lines the box said it stored
    // The box's words that ended the stream, already passed on as received text (textAppended).
    QByteArray answer;
};

struct UploadOutcome {
    StreamEnd stream = StreamEnd::Completed;
    UploadRefusal refusal; // Refused: where, and the box's words
    int totalLines = 0;
    // How the exchange of the line on temp.hex ended (when it went out).
    ExchangeEnd fileLine = ExchangeEnd::ReplyComplete;
    // How many lines had gone out when the stream ended (the line it reached, counted from 1; 0 for none).
    int linesSent = 0;
    // Completed: the box's answer after the end marker, as it came (a refusal's words are in refusal.answer).
    QByteArray answer;
    // The line on temp.hex went out: the box took the whole file.
    bool sent() const { return stream == StreamEnd::Completed; }
};

// A press of program, verify or view: the word, the inputs read once at the press, and the file chosen.
struct FileRequest {
    QString word;
    LineInputs inputs;
    bool local = false; // a local file streamed first, else a file the box holds
    QString fileName;
    // A local file already read and judged (an automatic run's content as it settled): streamed as it is, instead of
    // reading fileName again, which may hold another version by now.
    std::optional<TakenHexFile> taken = std::nullopt;
};

// What is wrong with a file choice before anything is sent: no existing local file, or no name on the box.
enum class FileCheck { Ready, LocalFileMissing, NoFileName };

struct FileOutcome {
    // Sent: a line went out (on the box's file, or on temp.hex after the stream); a local path that was typed rather
    // than chosen counts as chosen. Unreadable, NotHex, Empty: the local file is no regular file within the size cap
    // or could not be read, is not good Intel HEX, or held no line, as the command line judges it
    // (takeLocalHexFile); nothing is sent. StreamFailed: the stream ended early (see upload). PortLost: the port went
    // away while the line on the file went out or its reply was awaited, so whether the box acted is unknown.
    enum class Kind { Sent, Unreadable, NotHex, Empty, StreamFailed, PortLost };
    Kind kind = Kind::Sent;
    UploadOutcome upload;
    // Unreadable, NotHex, Empty: "FILE: why" or "FILE:LINE: what", as the command line words it.
    QString problem;
};

// The box's file listing. Without a deadline the window's rule: the reply is read when it goes quiet (an empty
// listing when only the echo came), or the wait gives up when no line beyond the echo came within the time-out
// (TimedOut). With one, for a caller with a deadline of its own: the exchange waits for the box's prompt, however
// long the box keeps sending, until the deadline or cancel().
struct ListingRequest {
    ListingRequest(Family family, std::optional<QDeadlineTimer> deadline = std::nullopt,
                   std::function<bool()> cancel = {})
        : family(family), deadline(deadline), cancel(std::move(cancel)) {}
    Family family;
    std::optional<QDeadlineTimer> deadline;
    std::function<bool()> cancel;
};

struct ListingOutcome {
    ExchangeEnd end = ExchangeEnd::Prompt;
    QStringList names; // sorted; what the listing held by the end
};

// The one job the connection runs at a time: none, the open's probe (until the banner's tail is taken or the
// watchdog gave up), an exchange, an upload, a press of program, verify or view, or the listing.
enum class BoxJob { None, Probe, Exchange, Upload, FileCommand, Listing };

// A request that met a running job: nothing was sent, the running job goes on.
struct JobRefused {
    BoxJob asked = BoxJob::None;
    BoxJob running = BoxJob::None;
};

// What a job ended with, delivered by BoxConnection::jobEnded: the outcome of the request that started it (the open's
// probe, an exchange, an upload, a file press, a listing), or the refusal of a request that met a running job.
struct JobOutcome {
    BoxJob job = BoxJob::None;
    std::variant<JobRefused, ProbeOutcome, ExchangeEnd, UploadOutcome, FileOutcome, ListingOutcome> result;

    // The outcome as the given type; none when the job ended otherwise (refused, or another job's).
    template <class Outcome> const Outcome *as() const { return std::get_if<Outcome>(&result); }
};

// What a caller that lost a job's outcome (refused, or cut off) records: a stopped upload, a stopped listing.
inline UploadOutcome stoppedUpload() {
    UploadOutcome outcome;
    outcome.stream = StreamEnd::Stopped;
    return outcome;
}
inline ListingOutcome stoppedListing() {
    ListingOutcome outcome;
    outcome.end = ExchangeEnd::Stopped;
    return outcome;
}
