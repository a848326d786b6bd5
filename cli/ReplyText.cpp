// Turning the box's reply bytes into plain text lines, the same for any chunking.
#include "ReplyText.h"

void ReplyText::begin(const QByteArray &sentLine) {
    m_echo = sentLine;
    m_firstLine.clear();
    m_firstPending = true;
    m_pendingCr = false;
    m_midLine = false;
    m_text.clear();
}

QByteArray ReplyText::take(const QByteArray &chunk) {
    QByteArray out;
    for (const char c : chunk)
        takeByte(c, out);
    m_text += out;
    return out;
}

QByteArray ReplyText::finish() {
    QByteArray out;
    if (m_pendingCr) {
        m_pendingCr = false;
        endLine(out);
    }
    if (m_firstPending && !m_firstLine.isEmpty())
        endLine(out);
    if (m_midLine)
        endLine(out);
    m_text += out;
    return out;
}

void ReplyText::takeByte(char c, QByteArray &out) {
    if (m_pendingCr) {
        m_pendingCr = false;
        if (c == '\n' || c == '\r') {
            // CR LF ends a line; CR CR is the prompt, which ends the line it follows and shows nothing.
            if (c == '\n' || m_midLine || !m_firstLine.isEmpty())
                endLine(out);
            return;
        }
        endLine(out); // a lone CR ends its line too
    }
    if (c == '\r') {
        m_pendingCr = true;
        return;
    }
    if (c == '\n') {
        endLine(out);
        return;
    }
    if (m_firstPending) {
        m_firstLine += c;
        // Shown as soon as it can no longer be the echo.
        if (!m_echo.startsWith(m_firstLine)) {
            out += m_firstLine;
            m_firstLine.clear();
            m_firstPending = false;
            m_midLine = true;
        }
        return;
    }
    out += c;
    m_midLine = true;
}

void ReplyText::endLine(QByteArray &out) {
    if (m_firstPending) {
        // Empty lines before the reply's first text are dropped, and so is a first line that is the echo.
        if (m_firstLine.isEmpty())
            return;
        if (m_firstLine != m_echo)
            out += m_firstLine + '\n';
        m_firstLine.clear();
        m_firstPending = false;
        m_midLine = false;
        return;
    }
    out += '\n';
    m_midLine = false;
}
