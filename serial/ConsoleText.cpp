// The console's text model: chunks go in just before the final character, with LF turned into CR LF.
#include "ConsoleText.h"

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

    QByteArray converted = chunk;
    converted.replace("\n", "\r\n");

    // Take the last character off, append, and put it back: appending is amortised O(chunk), whereas inserting in
    // front of a character could move the whole buffer.
    const char last = m_text.back();
    m_text.chop(1);
    m_text.append(converted);
    m_text.append(last);

    // The text starts as LF CR and keeps its final CR, and a converted chunk never starts with LF, so no CR LF
    // forms or breaks up at the edges of the insertion: every break is one of the chunk's LFs. The final CR stays
    // behind the last break and forms a last line of its own.
    m_lineCount += chunk.count('\n');
}
