// Streams a hex file to the box: announcement, one line per ready mark, end marker, and the box's last answer.
#include "HexUpload.h"

#include "UploadHandshake.h"
#include "serial/SerialPort.h"

#include <QElapsedTimer>

namespace {

// Writes bytes and pushes them out at once: the stream dispatches no events, so nothing else would send them.
void send(SerialPort &port, const QByteArray &bytes)
{
    port.write(bytes);
    port.flush();
}

} // namespace

HexUpload::Result HexUpload::run(SerialPort &port, Family family, const QList<QByteArray> &lines,
                                 const std::function<void(int, int)> &progress,
                                 const std::function<bool()> &shouldStop)
{
    UploadHandshake handshake(lines);
    send(port, uploadAnnouncementHead(family));
    send(port, uploadAnnouncementTail());

    QElapsedTimer silence;
    silence.start();
    for (;;) {
        if (!port.isActive())
            return Result::PortLost;
        if (shouldStop && shouldStop())
            return Result::Stopped;
        if (!port.bytesWaiting()) {
            const qint64 left = SilenceLimitMs - silence.elapsed();
            if (left <= 0)
                return Result::Silent;
            port.waitForBytes(int(shouldStop ? qMin<qint64>(left, StopCheckMs) : left));
            continue;
        }
        const QByteArray chunk = port.read();
        if (chunk.isEmpty())
            continue;
        silence.restart();
        const int sentBefore = handshake.sent();
        const UploadHandshake::Step step = handshake.onChunk(chunk);
        if (step.endMarker) {
            // The last line and the end marker go out as two writes, the marker alone.
            if (step.write.size() > 1)
                send(port, step.write.chopped(1));
            send(port, step.write.right(1));
        } else if (!step.write.isEmpty()) {
            send(port, step.write);
        }
        if (progress && handshake.sent() != sentBefore)
            progress(handshake.sent(), handshake.total());
        if (step.finished)
            return handshake.endedEarly() ? Result::EndedEarly : Result::Completed;
    }
}
