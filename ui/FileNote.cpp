// The status bar's note on a file handed to the window.
#include "FileNote.h"

#include <QEvent>
#include <QFileInfo>
#include <QStatusBar>

FileNote::FileNote(QStatusBar *bar) : QLabel(bar), m_bar(bar) {
    setObjectName(QStringLiteral("FileNote"));
    m_hideTimer.setSingleShot(true);
    m_hideTimer.setInterval(ShowMs);
    connect(&m_hideTimer, &QTimer::timeout, this, [this] {
        m_fullText.clear();
        m_toolTip.clear();
        clear();
        setToolTip(QString());
        hide();
    });
    // A longer status text takes its room back from the note.
    connect(bar, &QStatusBar::messageChanged, this, [this] {
        if (!m_fullText.isEmpty())
            fitText();
    });
    // Left of the other permanent sections (the stream's progress bar and Stop button): they keep their place at the
    // right end whether a note shows or not, so a note never moves Stop from under the pointer.
    bar->insertPermanentWidget(0, this);
    hide();
    // The other sections that come and go (the stream's progress bar and Stop) change the room the note has.
    for (QWidget *section : bar->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (section != this)
            section->installEventFilter(this);
    }
}

bool FileNote::eventFilter(QObject *watched, QEvent *event) {
    if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) && !m_fullText.isEmpty())
        fitText();
    return QLabel::eventFilter(watched, event);
}

void FileNote::showFile(const QString &path) {
    showText(tr("File: %1").arg(QFileInfo(path).fileName()), path);
}

void FileNote::showText(const QString &text, const QString &toolTip, bool stays) {
    m_fullText = text;
    m_toolTip = toolTip;
    fitText();
    if (stays)
        m_hideTimer.stop();
    else
        m_hideTimer.start();
}

void FileNote::fitText() {
    // The room the status text and the other sections (progress bar, Stop, the size grip) leave, so that the
    // connection's status text is never cut by a note; what does not fit is cut in the middle, and the whole note is
    // in the tooltip. A status text that leaves no useful room (a long port name, such as a /dev/serial/by-id/ link)
    // hides the note: it shows again when the status text or the other sections leave room.
    constexpr int Margins = 24, SectionGap = 8;
    int room = m_bar->width() - m_bar->fontMetrics().horizontalAdvance(m_bar->currentMessage()) - Margins;
    for (QWidget *section : m_bar->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (section != this && section->isVisible())
            room -= section->width() + SectionGap;
    }
    const int leastRoom = fontMetrics().horizontalAdvance(QStringLiteral("Auto 00\u2026"));
    if (room < leastRoom) {
        setText(QString());
        hide();
        return;
    }
    showWithin(room);
    show();
}

void FileNote::showWithin(int room) {
    const QString shown = fontMetrics().elidedText(m_fullText, Qt::ElideMiddle, room);
    setText(shown);
    setToolTip(shown == m_fullText ? m_toolTip : m_fullText + QLatin1Char('\n') + m_toolTip);
}

void FileNote::resizeEvent(QResizeEvent *event) {
    QLabel::resizeEvent(event);
    if (!m_fullText.isEmpty() && fontMetrics().horizontalAdvance(text()) > width())
        showWithin(width());
}

QString FileNote::fullText() const {
    return m_fullText;
}
