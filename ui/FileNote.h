// The status bar's note that names a local file handed to the window from outside (given at start, handed over by a
// second start, dropped) for a few seconds, so that the user sees which file the next press streams.
#pragma once

#include <QLabel>
#include <QTimer>

class QStatusBar;

class FileNote : public QLabel {
    Q_OBJECT
public:
    // How long a note stays.
    static constexpr int ShowMs = 5000;

    // A section of its own at the right of the status bar (objectName "FileNote"), hidden while it has nothing to
    // say: the connection's status text at the left is never replaced or erased by a note.
    explicit FileNote(QStatusBar *bar);

    // Names the file (its name; the whole path as the tooltip) for ShowMs; a later file replaces the note.
    void showFile(const QString &path);
    // Any other note on the local file (its summary when it is chosen) for ShowMs, in the same place.
    void showText(const QString &text, const QString &toolTip = QString());

private:
    QTimer m_hideTimer;
};
