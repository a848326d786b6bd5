// What the screen shows of the console's bytes: decoding of screen lines, visible control characters, line index.
#include "ConsoleDisplay.h"

namespace ConsoleDisplay {

namespace {
// U+2400 "SYMBOL FOR NULL" and the pictures after it stand for the C0 control codes; U+2421 for DEL.
constexpr char16_t ControlPictures = 0x2400;
constexpr char16_t DeletePicture = 0x2421;
constexpr char16_t Replacement = 0xfffd;

// Decodes the valid sequence of `length` bytes at the start of bytes.
char32_t decode(QByteArrayView bytes, qsizetype length) {
    const quint8 lead = quint8(bytes[0]);
    if (length == 1)
        return lead;
    char32_t code = lead & (0x7f >> length);
    for (qsizetype i = 1; i < length; ++i)
        code = (code << 6) | (quint8(bytes[i]) & 0x3f);
    return code;
}

void append(QString &out, char32_t code) {
    if (code < 0x20 && code != '\t')
        out.append(QChar(char16_t(ControlPictures + code)));
    else if (code == 0x7f)
        out.append(QChar(DeletePicture));
    else if (code > 0xffff)
        out.append(QChar::fromUcs4(code));
    else
        out.append(QChar(char16_t(code)));
}
} // namespace

qsizetype characterLength(QByteArrayView bytes) {
    if (bytes.isEmpty())
        return 0;
    const quint8 lead = quint8(bytes[0]);
    if (lead < 0x80)
        return 1;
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
    } else {
        return 1; // a stray continuation byte, an overlong lead or no lead at all
    }
    for (qsizetype i = 1; i < need; ++i) {
        if (i >= bytes.size())
            return 0;
        const quint8 byte = quint8(bytes[i]);
        const quint8 min = i == 1 ? secondMin : quint8(0x80);
        const quint8 max = i == 1 ? secondMax : quint8(0xbf);
        if (byte < min || byte > max)
            return 1; // the lead alone is invalid; the byte after it starts afresh
    }
    return need;
}

QString displayLine(QByteArrayView bytes) {
    QString out;
    out.reserve(bytes.size());
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        const quint8 byte = quint8(bytes[pos]);
        if (byte < 0x80) {
            // The box ends lines in CR LF (CR CR LF once the console has added its own CR) and its prompt is CR CR;
            // neither character is drawn, the line break is the screen line itself.
            if (byte != '\r' && byte != '\n')
                append(out, byte);
            ++pos;
            continue;
        }
        const qsizetype length = characterLength(bytes.sliced(pos));
        if (length <= 1) {
            out.append(QChar(Replacement));
            ++pos;
        } else {
            append(out, decode(bytes.sliced(pos), length));
            pos += length;
        }
    }
    return out;
}

void LineIndex::reset() {
    m_starts = {0};
    m_scanned = 0;
    m_lineLength = 0;
    m_longest = 0;
}

void LineIndex::update(QByteArrayView text) {
    // The final byte stays behind every insertion, so only the bytes in front of it are settled.
    const qsizetype end = text.size() - 1;
    if (end < m_scanned)
        reset();
    const char *data = text.data();
    qsizetype pos = m_scanned;
    qsizetype length = m_lineLength;
    qsizetype longest = m_longest;
    while (pos < end) {
        const quint8 byte = quint8(data[pos]);
        qsizetype size = 1;
        if (byte == '\n') {
            longest = qMax(longest, length);
            length = 0;
            m_starts.append(++pos);
            continue;
        }
        if (byte == '\r') {
            ++pos;
            continue; // not drawn, so it does not count towards the line's length
        }
        if (byte >= 0x80) {
            size = characterLength(QByteArrayView(data + pos, end - pos));
            if (size == 0)
                break; // the next insertion may complete the sequence: look again then
        }
        if (length == MaxLineLength) {
            longest = qMax(longest, length);
            length = 0;
            m_starts.append(pos);
        }
        ++length;
        pos += size;
    }
    m_scanned = pos;
    m_lineLength = length;
    m_longest = qMax(longest, length);
}

QString LineIndex::line(QByteArrayView text, qsizetype line) const {
    if (line < 0 || line >= m_starts.size())
        return QString();
    const qsizetype start = m_starts[line];
    if (line + 1 < m_starts.size())
        return displayLine(text.sliced(start, m_starts[line + 1] - start));
    if (text.isEmpty())
        return QString();
    // The last line: its settled bytes, then the final byte; bytes held back between them wait for the rest of
    // their sequence.
    const qsizetype end = qMin(m_scanned, text.size() - 1);
    if (end == text.size() - 1)
        return displayLine(text.sliced(start));
    return displayLine(text.sliced(start, end - start)) + displayLine(text.sliced(text.size() - 1));
}

} // namespace ConsoleDisplay
