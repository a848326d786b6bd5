// The upload's progress bar and Stop button, and the input dropped during the stream.
#include "UploadStreamView.h"

#include "WindowTexts.h"
#include "box/BoxConnection.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QProgressBar>

namespace {

// Input that would make a control act: it is dropped during the stream (not held back to act afterwards).
bool isActingInput(QEvent::Type type) {
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
        return true;
    default:
        return false;
    }
}

bool isMouseButton(QEvent::Type type) {
    return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
           type == QEvent::MouseButtonDblClick;
}

} // namespace

UploadStreamView::UploadStreamView(BoxConnection &box, QProgressBar *bar, QAbstractButton *stopButton, QObject *parent)
    : QObject(parent), m_box(box), m_bar(bar), m_stopButton(stopButton) {
    m_stopButton->setText(Texts::text(Texts::StopStream));
    m_stopButton->setAccessibleName(Texts::text(Texts::StopStreamName));
    // Keys never reach the button (they are dropped during the stream); the focus stays where the user left it.
    m_stopButton->setFocusPolicy(Qt::NoFocus);
    m_stopButton->hide();
    connect(m_stopButton, &QAbstractButton::clicked, &m_box, &BoxConnection::stopStream);
    connect(&box, &BoxConnection::streamStarted, this, &UploadStreamView::onStreamStarted);
    connect(&box, &BoxConnection::streamProgress, this, &UploadStreamView::onStreamProgress);
    connect(&box, &BoxConnection::streamEnded, this, &UploadStreamView::onStreamEnded);
}

QString UploadStreamView::progressText(int sent, int total, qint64 elapsedMs) {
    if (sent <= 0 || elapsedMs < EstimateAfterMs)
        return Texts::text(Texts::StreamProgress).arg(sent).arg(total);
    const qint64 leftMs = elapsedMs * (total - sent) / sent;
    return Texts::text(Texts::StreamProgressTimeLeft).arg(sent).arg(total).arg((leftMs + 999) / 1000);
}

void UploadStreamView::onStreamStarted(int total) {
    // Only the Stop button and Escape act while the stream runs: the filter sees every event of the application.
    m_streaming = true;
    QCoreApplication::instance()->installEventFilter(this);
    m_sinceStart.start();
    m_bar->setRange(0, qMax(total, 1));
    showProgress(0, total);
    m_bar->show();
    m_stopButton->show();
    m_sincePaint.start();
}

void UploadStreamView::onStreamProgress(int sent, int total) {
    if (sent == total || m_sincePaint.elapsed() >= ProgressPaintMs) {
        showProgress(sent, total);
        m_sincePaint.restart();
    }
}

void UploadStreamView::showProgress(int sent, int total) {
    m_bar->setFormat(progressText(sent, total, m_sinceStart.elapsed()));
    m_bar->setValue(sent);
}

void UploadStreamView::onStreamEnded() {
    // The stream is over (the line on temp.hex has gone out, or it failed): bar and button go. Keys typed during
    // the stream may still wait in the queue: they are handled, and dropped, before the filter goes.
    m_bar->hide();
    m_stopButton->hide();
    QCoreApplication::processEvents();
    m_streaming = false;
    QCoreApplication::instance()->removeEventFilter(this);
}

bool UploadStreamView::eventFilter(QObject *watched, QEvent *event) {
    const QEvent::Type type = event->type();
    if (!m_streaming || !isActingInput(type))
        return QObject::eventFilter(watched, event);
    if (type == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape &&
        !static_cast<QKeyEvent *>(event)->isAutoRepeat()) {
        m_box.stopStream();
        return true;
    }
    // A click reaches the window first and then the widget under the mouse: the window passes it on, and only the
    // Stop button takes it.
    if (isMouseButton(type) && (watched == m_stopButton || !watched->isWidgetType()))
        return QObject::eventFilter(watched, event);
    return true;
}
