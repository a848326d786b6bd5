// The hex upload stream's rules: the announcement bytes, one file line per chunk holding the ready mark "~", the end
// marker after the last line, and the chunk after it that ends the stream. Pure rules; HexUpload drives the port.
#pragma once

#include "Families.h"
#include "HexFile.h"

#include <QByteArray>
#include <QList>
#include <QString>

// First write of a stream: 0x80 + the family number, 0x10.
QByteArray uploadAnnouncementHead(Family family);
// Second, separate write: 0x00 0x00.
QByteArray uploadAnnouncementTail();
// The end marker that follows the last line, a write of its own; sent alone it ends a stream that was stopped.
QByteArray uploadEndMarker();

class UploadHandshake {
public:
    explicit UploadHandshake(QList<QByteArray> lines);

    struct Step {
        QByteArray write;       // bytes to send now (a line with its LF, then "~" after the last), possibly none
        bool finished;          // the stream has ended
        bool endMarker = false; // write ends with the end marker, which goes out as a write of its own
    };
    // One non-empty chunk from the box.
    Step onChunk(const QByteArray &chunk);

    int sent() const { return m_next; }
    int total() const { return int(m_lines.size()); }
    // The box answered without the ready mark before the end marker went out.
    bool endedEarly() const { return m_endedEarly; }
    // The end marker has gone out after the last line.
    bool endMarkerSent() const { return m_done; }

private:
    QList<QByteArray> m_lines;
    int m_next = 0;
    bool m_done = false;     // the end marker has gone out
    bool m_finished = false; // the stream has ended; further chunks change nothing
    bool m_endedEarly = false;
};
