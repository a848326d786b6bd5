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
    bar->addPermanentWidget(this);
    hide();
}

void FileNote::showFile(const QString &path)
{
    showText(tr("File: %1").arg(QFileInfo(path).fileName()), path);
}

void FileNote::showText(const QString &text, const QString &toolTip)
{
    setText(text);
    setToolTip(toolTip);
    show();
    m_hideTimer.start();
}
