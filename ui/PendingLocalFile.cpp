// Holding a handed-over local file until the window is idle.
#include "PendingLocalFile.h"

#include "MainWindow.h"

#include <QApplication>

PendingLocalFile::PendingLocalFile(MainWindow *window) : QObject(window), m_window(window) {
    setObjectName(QStringLiteral("PendingLocalFile"));
    m_retry.setInterval(RetryMs);
    connect(&m_retry, &QTimer::timeout, this, &PendingLocalFile::tryTake);
}

bool PendingLocalFile::windowIdle() const {
    // An exchange holds the lamp or its countdown from the sent line to the end of its wait, and the events it
    // dispatches meanwhile may bring us here; an upload is marked as such from its stream on. A modal dialog (the
    // file dialog among them) returns into handlers that would overwrite or act on the file box.
    const BoxConnection &box = m_window->connection();
    return box.canStartExchange() && !box.streaming() && QApplication::activeModalWidget() == nullptr;
}

void PendingLocalFile::offer(const QString &path) {
    m_path = path;
    tryTake();
}

void PendingLocalFile::tryTake() {
    if (m_path.isEmpty() || !windowIdle()) {
        if (!m_path.isEmpty())
            m_retry.start();
        return;
    }
    m_retry.stop();
    const QString path = m_path;
    m_path.clear();
    m_window->openLocalFile(path);
    emit taken(path);
}
