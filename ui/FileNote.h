// The status bar's note on the local file: it names a file handed to the window from outside (given at start, handed
// over by a second start, dropped) for a few seconds, so that the user sees which file the next press streams; it
// shows the chosen file's summary, and the automatic runs of program on rebuild with their results.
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
    // say or no room to say it in: the connection's status text at the left is never replaced, erased or cut by a
    // note.
    explicit FileNote(QStatusBar *bar);

    // Names the file (its name; the whole path as the tooltip) for ShowMs; a later file replaces the note.
    void showFile(const QString &path);
    // Any other note on the local file (its summary when it is chosen, an automatic run) in the same place: for
    // ShowMs, or until the next note when it stays (an automatic run's result is read when the user looks up).
    void showText(const QString &text, const QString &toolTip = QString(), bool stays = false);

    // The note as given, before it was cut to the room the bar leaves it.
    QString fullText() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Sections shown after the note (the stream's progress bar and Stop) take room from it: it is cut again to the
    // width it is given.
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitText();
    // The note cut in the middle to room pixels, the whole of it in the tooltip when cut.
    void showWithin(int room);

    QStatusBar *m_bar;
    QString m_fullText;
    QString m_toolTip;
    QTimer m_hideTimer;
};
