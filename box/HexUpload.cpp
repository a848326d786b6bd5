// Streams a hex file to the box: announcement, one line per ready mark, end marker, and the box's whole answer.
// Driven by the port's received data and timers in an event loop of its own.
#include "HexUpload.h"

#include "commands/ErrorWords.h"
#include "commands/UploadHandshake.h"
#include "serial/SerialPort.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace {

// Writes bytes at once, so that the box gets each line the moment it asked for it.
void send(SerialPort &port, const QByteArray &bytes) {
    port.writeNow(bytes);
}

// One stream from the announcement to its end. Every step runs from the event loop: a chunk from the box, the
// silence bound, the quiet that ends the box's answer (and the bound of a drain after a stop), and the look at
// shouldStop().
class UploadStream {
public:
    UploadStream(SerialPort &port, Family family, const QList<QByteArray> &lines,
                 const std::function<void(int, int)> &progress, const std::function<bool()> &shouldStop)
        : m_port(port), m_family(family), m_handshake(lines), m_progress(progress), m_shouldStop(shouldStop),
          m_quietMs(HexUpload::quietAfterAnswerMs(port.settings().baudRate)) {
        m_outcome.totalLines = m_handshake.total();
    }

    HexUpload::Outcome run() {
        // Each "~" is answered the moment it arrives: the port must not hold deliveries back to batch them.
        const bool holdAllowed = m_port.receiveHoldAllowed();
        m_port.setReceiveHold(false);

        QObject context;
        QObject::connect(&m_port, &SerialPort::rxData, &context, [this] { onData(); });
        QObject::connect(&m_port, &SerialPort::portEvent, &context, [this](PortEvent event, const QString &) {
            if (event == PortEvent::Closed)
                finish(HexUpload::Result::PortLost);
        });
        m_silence.setSingleShot(true);
        QObject::connect(&m_silence, &QTimer::timeout, &context, [this] { onSilenceDue(); });
        m_quiet.setSingleShot(true);
        QObject::connect(&m_quiet, &QTimer::timeout, &context, [this] { onQuietDue(); });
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
        if (m_phase != Phase::Over)
            m_loop.exec();

        m_port.setReceiveHold(holdAllowed);
        return m_outcome;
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
        m_sinceData.restart();
        // A stop asked for since the last look takes effect before the box gets another line.
        if (m_phase == Phase::Streaming && m_shouldStop && m_shouldStop())
            stop();
        if (m_phase == Phase::Over)
            return;
        if (m_phase != Phase::Streaming) {
            m_outcome.answer += chunk;
            if (m_outcome.answer.size() >= HexUpload::AnswerLimit)
                answerTaken();
            else if (m_phase == Phase::Answer || m_ending == HexUpload::Result::Stopped)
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
        if (step.finished) {
            m_phase = Phase::Answer;
            m_silence.stop();
            m_outcome.answer = chunk;
            m_quiet.start(m_quietMs);
        }
    }

    void onSilenceDue() {
        if (m_phase != Phase::Streaming)
            return;
        // The timer is set once and looked at when due, rather than restarted at every chunk.
        const qint64 left = HexUpload::SilenceLimitMs - m_sinceData.elapsed();
        if (left > 0)
            m_silence.start(int(left));
        else
            endEarly(HexUpload::Result::Silent);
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
        } else if (!ErrorWords::firstFaultLine(QString::fromLatin1(m_outcome.answer)).isEmpty()) {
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

    void finish(HexUpload::Result result) {
        if (m_phase == Phase::Over)
            return;
        m_phase = Phase::Over;
        m_outcome.result = result;
        if (result == HexUpload::Result::PortLost || result == HexUpload::Result::Silent)
            m_outcome.answer.clear();
        m_silence.stop();
        m_quiet.stop();
        m_drainBound.stop();
        m_stopCheck.stop();
        m_loop.quit();
    }

    SerialPort &m_port;
    Family m_family;
    UploadHandshake m_handshake;
    const std::function<void(int, int)> &m_progress;
    const std::function<bool()> &m_shouldStop;
    const int m_quietMs;
    HexUpload::Outcome m_outcome;
    Phase m_phase = Phase::Streaming;
    HexUpload::Result m_ending = HexUpload::Result::Stopped; // how a drained stream ends: Stopped or Silent
    QEventLoop m_loop;
    QTimer m_silence;
    QTimer m_quiet;
    QTimer m_drainBound;
    QTimer m_stopCheck;
    QElapsedTimer m_sinceData;
};

} // namespace

int HexUpload::quietAfterAnswerMs(qint32 baudRate) {
    // Two characters of ten bits each.
    const qint32 baud = qMax<qint32>(baudRate, 1);
    return AnswerQuietMs + int((2 * 10 * 1000 + baud - 1) / baud);
}

HexUpload::Outcome HexUpload::run(SerialPort &port, Family family, const QList<QByteArray> &lines,
                                  const std::function<void(int, int)> &progress,
                                  const std::function<bool()> &shouldStop) {
    return UploadStream(port, family, lines, progress, shouldStop).run();
}
