// The upload's progress bar and the keys dropped during the stream.
#include "UploadStreamView.h"

#include "box/BoxConnection.h"

#include <QCoreApplication>
#include <QEvent>
#include <QProgressBar>

UploadStreamView::UploadStreamView(const BoxConnection &box, QProgressBar *bar, QObject *parent)
    : QObject(parent), m_bar(bar) {
    connect(&box, &BoxConnection::streamStarted, this, &UploadStreamView::onStreamStarted);
    connect(&box, &BoxConnection::streamProgress, this, &UploadStreamView::onStreamProgress);
    connect(&box, &BoxConnection::streamEnded, this, &UploadStreamView::onStreamEnded);
    qApp->installEventFilter(this);
}

void UploadStreamView::onStreamStarted(int total) {
    // Keys typed during the stream are dropped. No events are dispatched during the stream, so the bar is painted
    // by hand.
    m_dropKeys = true;
    m_bar->setRange(0, total);
    m_bar->setValue(0);
    m_bar->show();
    m_bar->repaint();
    m_sincePaint.start();
}

void UploadStreamView::onStreamProgress(int sent, int total) {
    // QProgressBar::setValue() repaints the bar at once whenever what it shows changes (no events are needed), and
    // painting it for every line would cost more than sending the line: the value is set a few times a second.
    if (sent == total || m_sincePaint.elapsed() >= ProgressPaintMs) {
        m_bar->setValue(sent);
        m_sincePaint.restart();
    }
}

void UploadStreamView::onStreamEnded() {
    // The line on temp.hex has gone out (or the stream failed): the bar goes. Keys typed during the stream wait in
    // the queue; dispatch them now while they are still being dropped. Clicks queued meanwhile are handled here too,
    // after the line on the stored file, as in the wait for its reply.
    m_bar->hide();
    QCoreApplication::processEvents();
    m_dropKeys = false;
}

bool UploadStreamView::eventFilter(QObject *watched, QEvent *event) {
    if (m_dropKeys) {
        const QEvent::Type type = event->type();
        if (type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride)
            return true;
    }
    return QObject::eventFilter(watched, event);
}
