// Fuzzes what the screen shows of the console: the text model grown chunk by chunk (and sometimes cleared), its
// screen-line index kept up to date as the console view does, and the decoding of each screen line.
//
// Rules checked:
// - the index built piece by piece equals one built over the whole text at once;
// - no screen line holds more than MaxLineLength characters, none draws CR or LF, control codes show as pictures,
//   and every line is well-formed UTF-16;
// - the screen lines together show every byte of the text in order: joined, they decode exactly like the whole
//   text, leaving out only the bytes of a UTF-8 sequence still incomplete in front of the final byte;
// - valid UTF-8 decodes as Qt decodes it.
#include "FuzzInput.h"

#include "console/ConsoleDisplay.h"
#include "console/ConsoleText.h"

using ConsoleDisplay::LineIndex;
using ConsoleDisplay::MaxLineLength;

namespace {

// The text with the bytes the display holds back taken out: a UTF-8 sequence just in front of the final byte that
// the final byte does not complete.
QByteArray settledText(const QByteArray &text) {
    const qsizetype end = text.size() - 1;
    qsizetype pos = 0;
    while (pos < end) {
        const qsizetype length = ConsoleDisplay::characterLength(QByteArrayView(text).sliced(pos, end - pos));
        if (length == 0)
            return text.left(pos) + text.right(1);
        pos += length;
    }
    return text;
}

// The screen form of valid UTF-8 text as Qt decodes it, with the console's drawing rules applied.
QString drawnByQt(const QByteArray &valid) {
    QString out;
    for (const char32_t code : QString::fromUtf8(valid).toUcs4()) {
        if (code == '\r' || code == '\n')
            continue;
        if (code < 0x20 && code != '\t')
            out += QChar(char16_t(0x2400 + code));
        else if (code == 0x7f)
            out += QChar(char16_t(0x2421));
        else
            out += QString::fromUcs4(&code, 1);
    }
    return out;
}

void checkIndex(const LineIndex &index, const QByteArray &text) {
    LineIndex whole;
    whole.update(text);
    FUZZ_CHECK(index.lineCount() == whole.lineCount());
    FUZZ_CHECK(index.longestLine() == whole.longestLine());
    FUZZ_CHECK(index.longestLine() <= MaxLineLength);

    QString joined;
    for (qsizetype i = 0; i < index.lineCount(); ++i) {
        const QString line = index.line(text, i);
        FUZZ_CHECK(line == whole.line(text, i));
        FUZZ_CHECK(line.toUcs4().size() <= MaxLineLength);
        FUZZ_CHECK(line.isValidUtf16());
        for (const QChar c : line)
            FUZZ_CHECK(c.unicode() >= 0x20 || c.unicode() == '\t');
        joined += line;
    }
    FUZZ_CHECK(index.line(text, -1).isEmpty());
    FUZZ_CHECK(index.line(text, index.lineCount()).isEmpty());
    FUZZ_CHECK(joined == ConsoleDisplay::displayLine(settledText(text)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    ConsoleText console;
    LineIndex index;
    index.update(console.text());

    while (!in.empty()) {
        const uint8_t op = in.byte();
        if (op == 0xff) {
            console.clear();
        } else {
            QByteArray chunk = in.bytes(3000);
            // Repeat the chunk to reach lines of several times MaxLineLength without a huge input.
            if (op >= 0xf0 && !chunk.isEmpty())
                chunk = chunk.repeated(1 + (MaxLineLength * 2) / chunk.size());
            console.insertChunk(chunk);
        }
        index.update(console.text());
        // The full check decodes the whole text: on the way, only while the text is short.
        if (op % 4 == 0 && console.text().size() < 65536)
            checkIndex(index, console.text());
        if (console.text().size() > (1 << 20))
            break;
    }
    checkIndex(index, console.text());

    // Any bytes: decoding one line is total, and valid UTF-8 decodes as Qt does.
    const QByteArray raw(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString drawn = ConsoleDisplay::displayLine(raw);
    FUZZ_CHECK(drawn.isValidUtf16());
    if (QString::fromUtf8(raw).toUtf8() == raw)
        FUZZ_CHECK(drawn == drawnByQt(raw));
    return 0;
}
