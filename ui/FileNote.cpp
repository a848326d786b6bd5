// The status bar's note on a file handed to the window.
#include "FileNote.h"

#include <QFileInfo>
#include <QStatusBar>

FileNote::FileNote(QStatusBar *bar) : QLabel(bar)
{
    setObjectName(QStringLiteral("FileNote"));
    m_hideTimer.setSingleShot(true);
    m_hideTimer.setInterval(ShowMs);
    connect(&m_hideTimer, &QTimer::timeout, this, [this] {
        clear();
        setToolTip(QString());
        hide();
    });
    // Left of the other permanent sections (the stream's progress bar and Stop button): they keep their place at the
    // right end whether a note shows or not, so a note never moves Stop from under the pointer.
    bar->insertPermanentWidget(0, this);
    hide();
}

void FileNote::showFile(const QString &path)
{
    showText(tr("File: %1").arg(QFileInfo(path).fileName()), path);
}

void FileNote::showText(const QString &text, const QString &toolTip, bool stays)
{
    setText(text);
    setToolTip(toolTip);
    show();
    if (stays)
        m_hideTimer.stop();
    else
        m_hideTimer.start();
}
