// A local file handed to the window from outside (a second start, a drop) that waits until the window is idle: no
// exchange or upload runs and no dialog is open. Only then does it become the chosen file, so it never changes what
// a running upload sends nor what a dialog returns into.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class MainWindow;

class PendingLocalFile : public QObject {
    Q_OBJECT
public:
    // How often a waiting file looks again whether the window has become idle.
    static constexpr int RetryMs = 100;

    // The window makes its one holder and wires it (MainWindow::pendingLocalFile()); it lives as the window's child.
    explicit PendingLocalFile(MainWindow *window);

    // The file is taken at once when the window is idle, otherwise as soon as it is. A later offer replaces one
    // that still waits: the last file handed over is the one the user meant.
    void offer(const QString &path);
    bool waiting() const { return !m_path.isEmpty(); }
    QString waitingPath() const { return m_path; }

    // Nothing runs that a new file could disturb.
    bool windowIdle() const;

signals:
    // The file has become the window's chosen local file.
    void taken(const QString &path);

private:
    void tryTake();

    MainWindow *m_window;
    QString m_path;
    QTimer m_retry;
};
