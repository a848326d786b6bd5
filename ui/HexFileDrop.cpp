// The drop of a hex file on the window.
#include "HexFileDrop.h"

#include "MainWindow.h"
#include "PendingLocalFile.h"
#include "commands/HexCheck.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

HexFileDrop::HexFileDrop(MainWindow *window, PendingLocalFile *target)
    : QObject(window), m_window(window), m_target(target) {}

void HexFileDrop::install(MainWindow *window, PendingLocalFile *target) {
    window->setAcceptDrops(true);
    // The filter sits on the application: the window's line edits and console take drops of their own and would
    // otherwise see a dragged file first and insert its URL as text.
    qApp->installEventFilter(new HexFileDrop(window, target));
}

QString HexFileDrop::hexFileIn(const QMimeData *data) {
    if (!data || !data->hasUrls())
        return {};
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.first().isLocalFile())
        return {};
    // The same rule as for a file given at start or handed over; the press judges the content.
    const QString path = urls.first().toLocalFile();
    return handedFileProblem(path).isEmpty() ? path : QString();
}

bool HexFileDrop::eventFilter(QObject *watched, QEvent *event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || (widget != m_window && !m_window->isAncestorOf(widget)))
        return false;
    auto *drop = static_cast<QDropEvent *>(event); // QDragEnterEvent and QDragMoveEvent are drop events too
    const QString path = hexFileIn(drop->mimeData());
    if (path.isEmpty())
        return false;
    drop->acceptProposedAction();
    if (type == QEvent::Drop)
        m_target->offer(path);
    return true;
}
