// One reply of the box as plain text for standard output: the echo of the line sent left out, the box's CR LF line
// ends as LF, its prompt (CR CR) and stray CRs dropped, and a newline at the end. The result does not depend on how
// the serial line cut the reply into chunks.
#pragma once

#include <QByteArray>

class ReplyText {
public:
    // A new reply begins; sentLine is the line that went out (without its LF), whose echo is left out.
    void begin(const QByteArray &sentLine);
    // The text that chunk adds; bytes whose meaning depends on what follows are held back until it comes.
    QByteArray take(const QByteArray &chunk);
    // The rest of the reply at its end, ending with a newline unless the reply was empty.
    QByteArray finish();
    // Every byte of text this reply gave so far.
    const QByteArray &text() const { return m_text; }

private:
    void takeByte(char c, QByteArray &out);
    void endLine(QByteArray &out);

    QByteArray m_echo;
    QByteArray m_firstLine;     // the first line while it may still turn out to be the echo
    bool m_firstPending = true; // no line of text has been given yet
    bool m_pendingCr = false;   // a CR whose meaning the next byte decides
    bool m_midLine = false;     // text has been given on the current line
    QByteArray m_text;
};
