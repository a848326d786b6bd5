// What the screen shows of the console's bytes: one screen line decoded at a time, and an index of where each
// screen line starts in the console text, kept up to date as the text grows.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace ConsoleDisplay {

// Screen lines longer than this many characters are continued on a new screen line, so one endless line from the
// box cannot make painting or selecting slow.
inline constexpr qsizetype MaxLineLength = 4096;

// How many bytes the character at the start of bytes takes: 1 to 4 for a valid UTF-8 sequence, 1 for a byte that
// starts no valid sequence (it shows as U+FFFD), and 0 when bytes end before the sequence is complete or proven
// invalid. Empty bytes give 0.
qsizetype characterLength(QByteArrayView bytes);

// The text of one screen line, decoded from its bytes as a whole: CR and LF are not drawn, bytes that are no valid
// UTF-8 show as U+FFFD (one per byte), control codes other than TAB show as their control pictures (U+2400 + code,
// DEL as U+2421). A sequence that the end of bytes cuts off counts as invalid.
QString displayLine(QByteArrayView bytes);

// Where the screen lines of a console text start. Screen lines break after each LF and after MaxLineLength
// characters. The console text only ever grows just before its final byte, so everything in front of that byte is
// settled; the index scans those bytes once (O(new bytes) per update) and keeps 8 bytes per screen line.
class LineIndex {
public:
    LineIndex() { reset(); }

    // Back to an empty text: one empty screen line.
    void reset();

    // Takes in the bytes that text has gained in front of its final byte since the last update. A text shorter than
    // the one indexed so far (it was replaced, not grown) is indexed again from the start.
    void update(QByteArrayView text);

    qsizetype lineCount() const { return m_starts.size(); }

    // Characters in the longest screen line so far (CR, LF and bytes still held back not counted).
    qsizetype longestLine() const { return m_longest; }

    // The screen text of `line` of text (the text last given to update()). The last screen line ends with the final
    // byte, and leaves out the bytes of a UTF-8 sequence still incomplete in front of it: they show once the rest of
    // the sequence has arrived.
    QString line(QByteArrayView text, qsizetype line) const;

private:
    QList<qsizetype> m_starts;  // byte offset of each screen line's first byte
    qsizetype m_scanned = 0;    // bytes before this offset are indexed
    qsizetype m_lineLength = 0; // characters of the last screen line up to m_scanned
    qsizetype m_longest = 0;
};

} // namespace ConsoleDisplay
