// Streams a hex file to the box: announcement, one line per ready mark, end marker, and the box's whole answer.
// Driven by the port's received data and the stream's timers.
#include "HexUpload.h"

#include "box/BoxConnection.h"
#include "commands/ErrorWords.h"
#include "commands/UploadHandshake.h"
#include "serial/SerialPort.h"

#include <QElapsedTimer>
#include <QTimer>

namespace {

// Whether the bytes hold a verdict: anything but blanks, line ends and the ready mark "~".
bool holdsVerdict(const QByteArray &bytes) {
    for (const char c : bytes) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '~')
            return true;
    }
    return false;
}

// What of the answer after the end marker can be the box's verdict on the file. The last line and the end marker
// went out together, so the box first answers the last line with its ready mark, and whatever text it puts before
// the mark ("ok~"); what follows the first mark is the verdict. A refusal of the last line carries no mark: all of
// it counts.
QByteArray verdictPart(const QByteArray &answer) {
    const qsizetype mark = answer.indexOf('~');
    return mark < 0 ? answer : answer.mid(mark + 1);
}

// The count of lines an answer names ("stored temp.hex, 5 lines"), when it names exactly one; else -1.
int namedLineCount(const QString &answer) {
    static const QRegularExpression count(QStringLiteral(R"(\b(\d+) lines?\b)"),
                                          QRegularExpression::CaseInsensitiveOption);
    QRegularExpressionMatchIterator matches = count.globalMatch(answer);
    if (!matches.hasNext())
        return -1;
    const QRegularExpressionMatch first = matches.next();
    if (matches.hasNext())
        return -1;
    bool ok = false;
    const int n = first.captured(1).toInt(&ok);
    return ok ? n : -1;
}

// Writes bytes at once, so that the box gets each line the moment it asked for it.
void send(SerialPort &port, const QByteArray &bytes) {
    port.writeNow(bytes);
}

} // namespace

// One stream from the announcement to its end. Every step runs from the port's thread's event loop: a chunk from the
// box, the silence bound, the quiet that ends the box's answer (and the bound of a drain after a stop), and the look
// at shouldStop().
class HexUpload::Stream {
public:
    Stream(SerialPort &port, Family family, const QList<QByteArray> &lines,
           std::optional<QRegularExpression> answerFaults, std::function<void(int, int)> progress,
           std::function<bool()> shouldStop)
        : m_port(port), m_family(family), m_handshake(lines), m_answerFaults(std::move(answerFaults)),
          m_progress(std::move(progress)), m_shouldStop(std::move(shouldStop)),
          m_quietMs(HexUpload::quietAfterAnswerMs(port.settings().baudRate)) {
        m_outcome.totalLines = m_handshake.total();
    }

    void start(std::function<void(const HexUpload::Outcome &)> done) {
        m_done = std::move(done);
        // Each "~" is answered the moment it arrives: the port must not hold deliveries back to batch them.
        m_holdAllowed = m_port.receiveHoldAllowed();
        m_port.setReceiveHold(false);

        QObject &context = m_context;
        QObject::connect(&m_port, &SerialPort::rxData, &context, [this] { onData(); });
        QObject::connect(&m_port, &SerialPort::portEvent, &context, [this](PortEvent event, const QString &) {
            if (event == PortEvent::Closed)
                finish(HexUpload::Result::PortLost);
        });
        m_silence.setSingleShot(true);
        QObject::connect(&m_silence, &QTimer::timeout, &context, [this] { onSilenceDue(); });
        m_quiet.setSingleShot(true);
        QObject::connect(&m_quiet, &QTimer::timeout, &context, [this] { onQuietDue(); });
        // A box whose verdict goes on and on is cut off.
        m_answerBound.setSingleShot(true);
        QObject::connect(&m_answerBound, &QTimer::timeout, &context, [this] { onAnswerBoundDue(); });
        // A box that goes on talking after a stop is not waited for beyond the bound.
        m_drainBound.setSingleShot(true);
        QObject::connect(&m_drainBound, &QTimer::timeout, &context, [this] { onQuietDue(); });
        if (m_shouldStop) {
            m_stopCheck.setInterval(HexUpload::StopCheckMs);
            QObject::connect(&m_stopCheck, &QTimer::timeout, &context, [this] {
                if (m_shouldStop())
                    stop();
            });
            m_stopCheck.start();
        }

        send(m_port, uploadAnnouncementHead(m_family));
        send(m_port, uploadAnnouncementTail());
        m_sinceData.start();
        m_silence.start(HexUpload::SilenceLimitMs);
        if (!m_port.isActive())
            finish(HexUpload::Result::PortLost);
        else if (m_port.bytesWaiting())
            onData(); // arrived while the announcement was pushed out
    }

private:
    // Streaming: lines go out as the box asks. Answer: the stream has ended, its last answer is being taken whole.
    // Draining: stopped, the box's answer to the end marker is read and dropped. Over: the outcome is set.
    enum class Phase { Streaming, Answer, Draining, Over };

    void onData() {
        if (m_phase == Phase::Over)
            return;
        const QByteArray chunk = m_port.read();
        if (chunk.isEmpty())
            return;
        if (m_phase == Phase::Streaming)
            m_sinceData.restart();
        // A stop asked for since the last look takes effect before the box gets another line.
        if (m_phase == Phase::Streaming && m_shouldStop && m_shouldStop())
            stop();
        if (m_phase == Phase::Over)
            return;
        if (m_phase == Phase::Answer) {
            m_outcome.answer += chunk;
            answerGrew();
            return;
        }
        if (m_phase == Phase::Draining) {
            m_outcome.answer += chunk;
            if (m_outcome.answer.size() >= HexUpload::AnswerLimit)
                answerTaken();
            else if (m_ending == HexUpload::Result::Stopped)
                m_quiet.start(m_quietMs);
            return;
        }
        const int sentBefore = m_handshake.sent();
        const UploadHandshake::Step step = m_handshake.onChunk(chunk);
        m_outcome.linesSent = m_handshake.sent();
        if (step.endMarker) {
            // The last line and the end marker go out as two writes, the marker alone.
            if (step.write.size() > 1)
                send(m_port, step.write.chopped(1));
            send(m_port, step.write.right(1));
        } else if (!step.write.isEmpty()) {
            send(m_port, step.write);
        }
        if (m_phase == Phase::Over)
            return; // the port failed while the line went out
        if (m_progress && m_handshake.sent() != sentBefore)
            m_progress(m_handshake.sent(), m_handshake.total());
        if (step.endMarker)
            m_sinceEndMarker.start();
        if (step.finished) {
            m_phase = Phase::Answer;
            m_outcome.answer = chunk;
            answerGrew();
        }
    }

    // The answer that ends the stream grew. A refusal of the announcement or a line is whole once it has been quiet.
    // The answer after the end marker waits for a non-blank line under the silence bound; then it is whole once it
    // has been quiet, or cut off when it goes on too long.
    void answerGrew() {
        const bool afterEndMarker = !m_handshake.endedEarly();
        if (m_outcome.answer.size() >= HexUpload::AnswerLimit) {
            if (afterEndMarker)
                answerCut();
            else
                answerTaken();
            return;
        }
        if (afterEndMarker) {
            if (!holdsVerdict(verdictPart(m_outcome.answer))) {
                // Line ends alone, or the text was the last line's mark coming in pieces ("ok", then "~"): the box
                // is still writing; the silence bound runs on from the end marker.
                if (m_answerHasVerdict) {
                    m_answerHasVerdict = false;
                    m_answerBound.stop();
                    m_quiet.stop();
                    m_silence.start(0);
                }
                return;
            }
            if (!m_answerHasVerdict) {
                m_answerHasVerdict = true;
                m_answerBound.start(HexUpload::AnswerTimeLimitMs);
            }
        }
        m_silence.stop();
        m_quiet.start(m_quietMs);
    }

    void onSilenceDue() {
        // The timer is set once and looked at when due, rather than restarted at every chunk. While the answer after
        // the end marker holds no non-blank line, the bound counts from the end marker.
        qint64 since = 0;
        if (m_phase == Phase::Streaming)
            since = m_sinceData.elapsed();
        else if (m_phase == Phase::Answer && !m_answerHasVerdict)
            since = m_sinceEndMarker.elapsed();
        else
            return;
        const qint64 left = HexUpload::SilenceLimitMs - since;
        if (left > 0)
            m_silence.start(int(left));
        else
            endEarly(HexUpload::Result::Silent);
    }

    void onAnswerBoundDue() {
        if (m_phase == Phase::Answer)
            answerCut();
    }

    // The answer after the end marker did not end: the box is not heard to have stored the file. What it sends
    // from now on reaches the console as usual.
    void answerCut() {
        m_outcome.refusedLine = m_handshake.total() + 1;
        m_outcome.answerFault = UploadRefusal::Answer::Endless;
        finish(HexUpload::Result::Refused);
    }

    void onQuietDue() {
        if (m_phase == Phase::Answer || m_phase == Phase::Draining)
            answerTaken();
    }

    void stop() {
        m_stopCheck.stop();
        endEarly(HexUpload::Result::Stopped);
    }

    // A stop, or the silence bound, ends the stream with the end marker (unless it went out already), so that the
    // box is left at its commands rather than waiting for lines until it is switched off, and does not take the
    // next stream as more lines of this one; the temp.hex it then holds is partial and nothing acts on it. Its
    // answer is read and dropped: by the quiet rule after a stop, for all of StopDrainLimitMs after the silence
    // bound (a box that fell silent may answer late). An answer being taken (the box has ended the stream
    // already) is drained the same way.
    void endEarly(HexUpload::Result ending) {
        if (m_phase == Phase::Over || m_phase == Phase::Draining)
            return;
        if (m_phase == Phase::Streaming && !m_handshake.endMarkerSent())
            send(m_port, uploadEndMarker());
        if (m_phase == Phase::Over)
            return;
        m_ending = ending;
        m_quiet.stop();
        m_answerBound.stop();
        if (ending == HexUpload::Result::Stopped)
            m_quiet.start(m_quietMs);
        m_phase = Phase::Draining;
        m_silence.stop();
        m_outcome.answer.clear();
        m_drainBound.start(HexUpload::StopDrainLimitMs);
    }

    void answerTaken() {
        if (m_phase == Phase::Draining) {
            m_outcome.answer.clear();
            finish(m_ending);
            return;
        }
        if (m_handshake.endedEarly()) {
            // The line last sent is the one refused; none sent means the box refused the announcement.
            m_outcome.refusedLine = m_handshake.sent();
            finish(HexUpload::Result::Refused);
        } else if (answerRefuses()) {
            // The last line and the end marker went out together, so the box's refusal of the last line (or of
            // the file as a whole) arrives here.
            m_outcome.refusedLine = m_handshake.total() + 1;
            finish(HexUpload::Result::Refused);
        } else if (m_shouldStop && m_shouldStop()) {
            // The box holds the whole file, but the stop came first: nothing is to act on it.
            finish(HexUpload::Result::Stopped);
        } else {
            finish(HexUpload::Result::Completed);
        }
    }

    // Whether the whole answer after the end marker refuses the file: a line with the faults' words, or a count of
    // lines other than the lines sent.
    bool answerRefuses() {
        const QString text = QString::fromLatin1(m_outcome.answer);
        // The name the box stores the stream under: an answer that repeats it is not reporting a fault.
        const QStringList names{QString::fromLatin1(BoxConnection::StoredHexFile)};
        const QString faultLine = m_answerFaults ? ErrorWords::firstMatchingLine(text, *m_answerFaults, names)
                                                 : ErrorWords::firstFaultLine(text, names);
        if (!faultLine.isEmpty()) {
            m_outcome.answerFault = UploadRefusal::Answer::FaultWords;
            return true;
        }
        const int named = namedLineCount(text);
        if (named >= 0 && named != m_handshake.total()) {
            m_outcome.answerFault = UploadRefusal::Answer::LineCount;
            m_outcome.namedLines = named;
            return true;
        }
        return false;
    }

    void finish(HexUpload::Result result) {
        if (m_phase == Phase::Over)
            return;
        m_phase = Phase::Over;
        m_outcome.result = result;
        if (result == HexUpload::Result::PortLost || result == HexUpload::Result::Silent)
            m_outcome.answer.clear();
        m_silence.stop();
        m_quiet.stop();
        m_answerBound.stop();
        m_drainBound.stop();
        m_stopCheck.stop();
        // The stream no longer listens to the port.
        QObject::disconnect(&m_port, nullptr, &m_context, nullptr);
        m_port.setReceiveHold(m_holdAllowed);
        if (m_done)
            m_done(m_outcome);
    }

    SerialPort &m_port;
    Family m_family;
    UploadHandshake m_handshake;
    const std::optional<QRegularExpression> m_answerFaults;
    const std::function<void(int, int)> m_progress;
    const std::function<bool()> m_shouldStop;
    const int m_quietMs;
    std::function<void(const HexUpload::Outcome &)> m_done;
    bool m_holdAllowed = true;
    QObject m_context; // the stream's connections to the port and its timers
    HexUpload::Outcome m_outcome;
    Phase m_phase = Phase::Streaming;
    HexUpload::Result m_ending = HexUpload::Result::Stopped; // how a drained stream ends: Stopped or Silent
    bool m_answerHasVerdict = false;                         // the answer after the end marker holds a non-blank line
    QTimer m_silence;
    QTimer m_quiet;
    QTimer m_answerBound;
    QTimer m_drainBound;
    QTimer m_stopCheck;
    QElapsedTimer m_sinceData;
    QElapsedTimer m_sinceEndMarker;
};

int HexUpload::quietAfterAnswerMs(qint32 baudRate) {
    // Two characters of ten bits each.
    const qint32 baud = qMax<qint32>(baudRate, 1);
    return AnswerQuietMs + int((2 * 10 * 1000 + baud - 1) / baud);
}

HexUpload::HexUpload(SerialPort &port, Family family, const QList<QByteArray> &lines,
                     std::optional<QRegularExpression> answerFaults, std::function<void(int, int)> progress,
                     std::function<bool()> shouldStop)
    : m_stream(std::make_unique<Stream>(port, family, lines, std::move(answerFaults), std::move(progress),
                                        std::move(shouldStop))) {}

HexUpload::~HexUpload() = default;

void HexUpload::start(std::function<void(const Outcome &)> done) {
    m_stream->start(std::move(done));
}
