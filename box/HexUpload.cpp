// Streams a hex file to the box: announcement, one line per ready mark, end marker, and the box's whole answer.
#include "HexUpload.h"

#include "commands/ErrorWords.h"
#include "commands/UploadHandshake.h"
#include "serial/SerialPort.h"

#include <QElapsedTimer>

namespace {

// Writes bytes and pushes them out at once: the stream dispatches no events, so nothing else would send them.
void send(SerialPort &port, const QByteArray &bytes) {
    port.write(bytes);
    port.flush();
}

enum class Collected { Quiet, PortLost, Stopped };

// Adds what the box goes on sending to answer until the line has been quiet for quietMs (or the answer is long
// enough), so that the answer is judged and shown whole and no tail of it turns up in a later reply. Without
// shouldStop (the drain after a stop) it also ends once boundMs have passed, however much the box goes on saying.
Collected collectRest(SerialPort &port, QByteArray &answer, int quietMs, const std::function<bool()> &shouldStop,
                      int boundMs = -1) {
    QElapsedTimer quiet;
    quiet.start();
    QElapsedTimer bound;
    bound.start();
    while (answer.size() < HexUpload::AnswerLimit) {
        if (!port.isActive())
            return Collected::PortLost;
        if (shouldStop && shouldStop())
            return Collected::Stopped;
        if (boundMs >= 0 && bound.elapsed() >= boundMs)
            return Collected::Quiet;
        if (port.bytesWaiting()) {
            answer += port.read();
            quiet.restart();
            continue;
        }
        const qint64 left = quietMs - quiet.elapsed();
        if (left <= 0)
            return Collected::Quiet;
        port.waitForBytes(int(qMin<qint64>(left, HexUpload::StopCheckMs)));
    }
    return Collected::Quiet;
}

} // namespace

HexUpload::Outcome HexUpload::endStopped(SerialPort &port, Outcome outcome, bool markerSent, Result ended) {
    // The end marker ends the stream: the box stores the lines it has as temp.hex, answers, and is back at its
    // commands. Its answer is drained, by the same quiet rule as after a whole file, within StopDrainLimitMs. A box
    // that fell silent may answer late: its answer is awaited for all of StopDrainLimitMs.
    if (!markerSent)
        send(port, QByteArrayLiteral("~"));
    outcome.answer.clear();
    const int quietMs = ended == Result::Silent ? StopDrainLimitMs : quietAfterAnswerMs(port.settings().baudRate);
    const Collected drained = collectRest(port, outcome.answer, quietMs, {}, StopDrainLimitMs);
    outcome.result = drained == Collected::PortLost ? Result::PortLost : ended;
    return outcome;
}

int HexUpload::quietAfterAnswerMs(qint32 baudRate) {
    // Two characters of ten bits each.
    const qint32 baud = qMax<qint32>(baudRate, 1);
    return AnswerQuietMs + int((2 * 10 * 1000 + baud - 1) / baud);
}

HexUpload::Outcome HexUpload::run(SerialPort &port, Family family, const QList<QByteArray> &lines,
                                  const std::function<void(int, int)> &progress,
                                  const std::function<bool()> &shouldStop) {
    UploadHandshake handshake(lines);
    Outcome outcome;
    outcome.totalLines = handshake.total();
    send(port, uploadAnnouncementHead(family));
    send(port, uploadAnnouncementTail());

    QElapsedTimer silence;
    silence.start();
    bool markerSent = false;
    for (;;) {
        outcome.result = Result::PortLost;
        if (!port.isActive())
            return outcome;
        if (shouldStop && shouldStop())
            return endStopped(port, outcome, markerSent);
        if (!port.bytesWaiting()) {
            const qint64 left = SilenceLimitMs - silence.elapsed();
            outcome.result = Result::Silent;
            // A box silent past the bound may only be slow and still wait for lines: the end marker ends its
            // stream, so that the next stream is not taken as more lines of this one.
            if (left <= 0)
                return endStopped(port, outcome, markerSent, Result::Silent);
            port.waitForBytes(int(shouldStop ? qMin<qint64>(left, StopCheckMs) : left));
            continue;
        }
        const QByteArray chunk = port.read();
        if (chunk.isEmpty())
            continue;
        silence.restart();
        const int sentBefore = handshake.sent();
        const UploadHandshake::Step step = handshake.onChunk(chunk);
        outcome.linesSent = handshake.sent();
        if (step.endMarker) {
            // The last line and the end marker go out as two writes, the marker alone.
            if (step.write.size() > 1)
                send(port, step.write.chopped(1));
            send(port, step.write.right(1));
            markerSent = true;
        } else if (!step.write.isEmpty()) {
            send(port, step.write);
        }
        if (progress && handshake.sent() != sentBefore)
            progress(handshake.sent(), handshake.total());
        if (!step.finished)
            continue;

        outcome.answer = chunk;
        switch (collectRest(port, outcome.answer, quietAfterAnswerMs(port.settings().baudRate), shouldStop)) {
        case Collected::PortLost:
            outcome.result = Result::PortLost;
            return outcome;
        case Collected::Stopped:
            // The box has ended the stream already (its refusal, or its answer to the end marker): the rest of its
            // answer is drained all the same.
            return endStopped(port, outcome, true);
        case Collected::Quiet:
            break;
        }
        if (handshake.endedEarly()) {
            // The line last sent is the one refused; none sent means the box refused the announcement.
            outcome.result = Result::Refused;
            outcome.refusedLine = handshake.sent();
        } else if (!ErrorWords::firstFaultLine(QString::fromLatin1(outcome.answer)).isEmpty()) {
            // The last line and the end marker went out together, so the box's refusal of the last line (or of
            // the file as a whole) arrives here.
            outcome.result = Result::Refused;
            outcome.refusedLine = handshake.total() + 1;
        } else if (shouldStop && shouldStop()) {
            // The box holds the whole file, but the stop came first: nothing is to act on it.
            outcome.result = Result::Stopped;
        } else {
            outcome.result = Result::Completed;
        }
        return outcome;
    }
}
