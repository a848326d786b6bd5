// The console's text model: everything the box said, as bytes, with CR LF line breaks. The file listing reads it
// back, so it keeps every byte; what the screen shows is made by ConsoleDisplay.
#pragma once

#include <QByteArray>

class ConsoleText {
public:
    // Starts as after a clear: LF CR.
    ConsoleText();

    // Empties the console; it then holds exactly "\n\r".
    void clear();

    // Takes one accepted chunk: every LF becomes CR LF, and the result goes just before the last character,
    // which therefore stays last. Cost does not depend on the size of the text already held.
    void insertChunk(const QByteArray &chunk);

    const QByteArray &text() const { return m_text; }

    // Lines split at CR LF; an empty text after the last break is not counted.
    qsizetype lineCount() const { return m_lineCount; }

private:
    QByteArray m_text;
    qsizetype m_lineCount = 0;
};
