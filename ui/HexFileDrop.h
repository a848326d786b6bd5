// Dropping a hex file on the window: a single local .hex or .ihx file dropped anywhere on it (also on the file box or
// the console) is handed to the window's PendingLocalFile; every other drop goes where it always went.
#pragma once

#include <QObject>
#include <QString>

class MainWindow;
class QMimeData;

class HexFileDrop : public QObject {
    Q_OBJECT
public:
    // Makes the window accept drops and watches the drags over it and its children.
    static void install(MainWindow *window);

    // The local hex file the drag carries, or empty when it carries anything else (text, a remote URL, several
    // files, a file of another kind).
    static QString hexFileIn(const QMimeData *data);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit HexFileDrop(MainWindow *window);

    MainWindow *m_window;
};
