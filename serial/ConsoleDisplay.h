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
    QStringDecoder m_decoder{QStringDecoder::Utf8};
    qsizetype m_lineLength = 0;
};
