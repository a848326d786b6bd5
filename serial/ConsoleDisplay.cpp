// What the screen shows of the box's bytes: decoding, visible control characters and capped line lengths.
#include "ConsoleDisplay.h"

namespace {
// U+2400 "SYMBOL FOR NULL" and the pictures after it stand for the C0 control codes; U+2421 for DEL.
constexpr char16_t ControlPictures = 0x2400;
constexpr char16_t DeletePicture = 0x2421;

bool isContinuation(quint8 byte) {
    return (byte & 0xc0) == 0x80;
}

// How many bytes at the end of data start a UTF-8 sequence that the next chunk may still complete; 0 when data
// ends in a complete character or in bytes that cannot become one.
qsizetype incompleteTail(const QByteArray &data) {
    const qsizetype size = data.size();
    for (qsizetype have = 1; have <= 3 && have <= size; ++have) {
        const quint8 lead = quint8(data.at(size - have));
        if (isContinuation(lead))
            continue;
        qsizetype need = 0;
        quint8 secondMin = 0x80;
        quint8 secondMax = 0xbf;
        if (lead >= 0xc2 && lead <= 0xdf) {
            need = 2;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            need = 3;
            if (lead == 0xe0)
                secondMin = 0xa0; // no overlong forms
            if (lead == 0xed)
                secondMax = 0x9f; // no surrogates
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            need = 4;
            if (lead == 0xf0)
                secondMin = 0x90;
            if (lead == 0xf4)
                secondMax = 0x8f; // nothing above U+10FFFF
        }
        if (need <= have)
            return 0;
        if (have >= 2) {
            const quint8 second = quint8(data.at(size - have + 1));
            if (second < secondMin || second > secondMax)
                return 0;
        }
        return have;
    }
    return 0;
}
} // namespace

QString ConsoleDisplay::take(const QByteArray &chunk) {
    // A multi-byte sequence that the chunk boundary cuts waits for its remaining bytes; bytes that are no valid
    // UTF-8 come out as U+FFFD.
    QByteArray data = m_pending + chunk;
    const qsizetype held = incompleteTail(data);
    m_pending = data.right(held);
    data.chop(held);
    const QString decoded = m_decoder.decode(data);

    QString out;
    out.reserve(decoded.size() + decoded.size() / MaxLineLength + 1);
    for (const QChar c : decoded) {
        const char16_t u = c.unicode();
        if (u == '\r')
            continue; // the box ends lines in CR LF and its prompt is CR CR: an editor would draw each CR as a break
        if (u == '\n') {
            out.append(QLatin1Char('\n'));
            m_lineLength = 0;
            continue;
        }
        // One ever-growing line makes the text widget slow beyond use, so long lines go on on a new screen line.
        // A surrogate pair is never split.
        if (m_lineLength >= MaxLineLength && !c.isLowSurrogate()) {
            out.append(QLatin1Char('\n'));
            m_lineLength = 0;
        }
        if (u < 0x20 && u != '\t')
            out.append(QChar(char16_t(ControlPictures + u)));
        else if (u == 0x7f)
            out.append(QChar(DeletePicture));
        else
            out.append(c);
        ++m_lineLength;
    }
    return out;
}

void ConsoleDisplay::reset() {
    m_pending.clear();
    m_lineLength = 0;
}
