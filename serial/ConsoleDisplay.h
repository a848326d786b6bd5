// What the screen shows of the box's bytes: UTF-8 decoded across chunk boundaries, line breaks at LF, no CR drawn,
// bytes that cannot be shown replaced by visible marks, and very long lines broken so the widget stays fast.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

class ConsoleDisplay {
public:
    // Displayed lines longer than this are continued on a new screen line.
    static constexpr qsizetype MaxLineLength = 4096;

    // The text to append to the screen for one chunk; "\n" separates screen lines.
    QString take(const QByteArray &chunk);

    // Forget the line in progress (the console was cleared).
    void reset();

private:
    // Qt 6.4's stateful UTF-8 decoder swallows the byte after a sequence that a chunk cut off and that never got
    // completed (an LF, or the first byte of the next character). So the bytes of a sequence still incomplete at the
    // end of a chunk are held here, and every chunk is decoded without decoder state. A byte order mark is shown
    // like any other character rather than dropped at the start of each chunk.
    QStringDecoder m_decoder{QStringDecoder::Utf8,
                             QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom};
    QByteArray m_pending;
    qsizetype m_lineLength = 0;
};
