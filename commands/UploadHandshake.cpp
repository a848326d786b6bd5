// The hex upload stream's rules: announcement bytes and the "~" handshake.
#include "UploadHandshake.h"

namespace {
constexpr char ReadyMark = '~';
} // namespace

QByteArray uploadAnnouncementHead(Family family) {
    QByteArray head(2, '\0');
    head[0] = char(0x80 + familyInfo(family).number);
    head[1] = char(0x10);
    return head;
}

QByteArray uploadAnnouncementTail() {
    return QByteArray(2, '\0');
}

QByteArray uploadEndMarker() {
    return QByteArray(1, ReadyMark);
}

UploadHandshake::UploadHandshake(QList<QByteArray> lines) : m_lines(std::move(lines)) {}

UploadHandshake::Step UploadHandshake::onChunk(const QByteArray &chunk) {
    if (m_finished)
        return {QByteArray(), true};
    if (chunk.isEmpty())
        return {QByteArray(), false};

    // An answer without the ready mark is the box refusing or reporting an error; after the end marker any answer
    // closes the stream.
    if (!chunk.contains(ReadyMark) || m_done) {
        m_endedEarly = !m_done;
        m_finished = true;
        return {QByteArray(), true};
    }

    // One line per answer, however many marks it holds: the box asks once per line it has stored.
    QByteArray write;
    if (m_next < total()) {
        write = m_lines.at(m_next) + '\n';
        ++m_next;
    }
    // The end marker follows the last line at once, without waiting for another mark. A file without lines sends
    // only the end marker.
    if (m_next == total()) {
        write += ReadyMark;
        m_done = true;
    }
    return {write, false, m_done};
}
