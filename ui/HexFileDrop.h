// Dropping a hex file on the window: a single local regular file dropped anywhere on it (also on the file box or the
// console) is handed to the window's PendingLocalFile, whatever its name (the press judges its content, as for a
// file given at start or handed over); every other drop goes where it always went.
#pragma once

#include <QObject>
#include <QString>

class MainWindow;
class PendingLocalFile;
class QMimeData;

class HexFileDrop : public QObject {
    Q_OBJECT
public:
    // Makes the window accept drops and watches the drags over it and its children; a dropped file goes to target.
    static void install(MainWindow *window, PendingLocalFile *target);

    // The one local regular file the drag carries, or empty when it carries anything else (text, a remote URL,
    // several files, a folder, a file that is gone).
    static QString hexFileIn(const QMimeData *data);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    HexFileDrop(MainWindow *window, PendingLocalFile *target);

    MainWindow *m_window;
    PendingLocalFile *m_target;
};
