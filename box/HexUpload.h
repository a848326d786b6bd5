// Streams a hex file to the box over the port with the "~" handshake. The stream is driven by the port's received
// data and by timers of its own on the port's thread; start() returns at once and the outcome comes to a callback.
#pragma once

#include "box/BoxRequests.h"
#include "commands/Families.h"

#include <QByteArray>
#include <QList>
#include <QRegularExpression>

#include <functional>
#include <memory>
#include <optional>

class SerialPort;

class HexUpload {
public:
    // How long the box may stay silent before the stream gives up.
    static constexpr int SilenceLimitMs = 5000;
    // The box's answer that ends the stream (its refusal, or what it says after the end marker) is taken whole: until
    // the line has been quiet this long, plus two character times at the line's rate (see quietAfterAnswerMs()).
    // The box sends each answer in one go, so a pause this long means it has finished; at the box's 57600 baud the
    // wait adds about a tenth of a second to an upload. After the end marker the quiet counts only once the answer
    // holds a non-blank line: a box may send a line end at once and its verdict after writing its flash, and blank
    // line ends alone are no verdict. Until that line comes the silence bound holds, counted from the end marker.
    static constexpr int AnswerQuietMs = 100;
    // An answer after the end marker still coming this long after its first non-blank line is cut there and counts
    // as a refusal: a box that never stops talking has not said it stored the file.
    static constexpr int AnswerTimeLimitMs = UploadRefusal::EndlessAnswerMs;
    // An answer that goes on beyond this many bytes is cut there (after the end marker: a refusal, as above); what
    // follows reaches the console as usual.
    static constexpr int AnswerLimit = 64 * 1024;

    enum class Result {
        Completed, // every line and the end marker went out, and the box's answer said it took them
        Refused,   // the box refused the announcement or a line, or its answer after the end marker was a refusal
        Silent,    // the box stayed silent for SilenceLimitMs (after the end marker: sent no non-blank line within
                   // it): the end marker went out, the box's answer was dropped
        PortLost,  // the port closed or vanished during the stream
        Stopped,   // shouldStop() asked the stream to end: the end marker went out and the box's answer was dropped
    };

    struct Outcome {
        Result result = Result::Completed;
        // Refused: the line the box refused, counted from 1; 0 for the announcement; the number of lines + 1 when
        // the refusal came in the box's answer after the end marker.
        int refusedLine = 0;
        int totalLines = 0;
        // The box's answer that ended the stream, taken whole (empty when the stream failed for another reason).
        QByteArray answer;
        // A refusal after the end marker: what in the answer made it one, and the count of lines it named.
        UploadRefusal::Answer answerFault = UploadRefusal::Answer::FaultWords;
        int namedLines = 0;
        // How many lines had gone out when the stream ended.
        int linesSent = 0;
    };

    // How often the stream asks shouldStop() while it waits; it asks again at every chunk from the box.
    static constexpr int StopCheckMs = 100;
    // After a stop or the silence bound, the box's answer to the end marker is drained for at most this long.
    static constexpr int StopDrainLimitMs = 1000;

    // The box's answer after the end marker is a refusal when a line of it matches answerFaults (none: holds one
    // of the box's error words; a count of zero such as "0 errors" is no error), when it names a count of lines
    // ("5 lines", exactly once) other than the lines sent, or when it is cut off (AnswerTimeLimitMs, AnswerLimit).
    // progress(sent, total) is called after each line goes out; for shouldStop() see StopCheckMs. When it
    // says stop, the end marker goes out (unless it already has), so that the box is left at its commands rather
    // than waiting for lines until it is switched off, and its answer is read and dropped by the same quiet rule,
    // within StopDrainLimitMs; the result is Stopped, and the partial temp.hex the box then holds is not to be acted
    // on. A stop that comes while the box's last answer is taken drops that answer too.
    HexUpload(SerialPort &port, Family family, const QList<QByteArray> &lines,
              std::optional<QRegularExpression> answerFaults = std::nullopt,
              std::function<void(int, int)> progress = {}, std::function<bool()> shouldStop = {});
    ~HexUpload();
    HexUpload(const HexUpload &) = delete;
    HexUpload &operator=(const HexUpload &) = delete;

    // Sends the announcement and returns; done(outcome) is called once, when the stream is over: from the port's
    // notices or the stream's timers, or before start() returns when the port is gone. The stream must outlive that
    // call; once it came, the stream touches the port no more.
    void start(std::function<void(const Outcome &)> done);

    // The quiet time that ends the box's answer on a line of the given rate in baud.
    static int quietAfterAnswerMs(qint32 baudRate);

private:
    class Stream;
    std::unique_ptr<Stream> m_stream;
};
