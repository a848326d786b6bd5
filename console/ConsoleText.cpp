// The console's text model: chunks go in just before the final character, with LF turned into CR LF.
#include "ConsoleText.h"

#include <cstring>

ConsoleText::ConsoleText() {
    clear();
}

void ConsoleText::clear() {
    m_text = QByteArrayLiteral("\n\r");
    m_lineCount = 1;
}

void ConsoleText::insertChunk(const QByteArray &chunk) {
    if (chunk.isEmpty())
        return;

    // Take the last character off, append, and put it back: appending is amortised O(chunk), whereas inserting in
    // front of a character could move the whole buffer. The chunk goes in one pass, each LF as CR LF.
    const char last = m_text.back();
    m_text.chop(1);
    const char *from = chunk.constData();
    const char *const end = from + chunk.size();
    while (from < end) {
        const auto *lineFeed = static_cast<const char *>(std::memchr(from, '\n', size_t(end - from)));
        if (!lineFeed) {
            m_text.append(from, end - from);
            break;
        }
        m_text.append(from, lineFeed - from);
        m_text.append("\r\n", 2);
        // The text starts as LF CR and keeps its final CR, and a converted chunk never starts with LF, so no CR LF
        // forms or breaks up at the edges of the insertion: every break is one of the chunk's LFs. The final CR
        // stays behind the last break and forms a last line of its own.
        ++m_lineCount;
        from = lineFeed + 1;
    }
    m_text.append(last);
}
