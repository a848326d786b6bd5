// What the window shows and lets through while a local file streams: the progress bar with lines sent and the time
// left, the Stop button beside it, Escape, and every other key and click dropped.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

class BoxConnection;
class QAbstractButton;
class QProgressBar;

class UploadStreamView : public QObject {
    Q_OBJECT
public:
    // How often the bar is updated while the stream runs: painting it for every line would cost the GUI thread
    // more than sending the line.
    static constexpr int ProgressPaintMs = 500;
    // The time left is shown once the stream has run this long: before, one slow answer of the box would make a
    // wild guess.
    static constexpr int EstimateAfterMs = 1000;

    // Follows box's stream signals on bar and stopButton (shown only during a stream); while a stream runs, watches
    // the application's input events.
    UploadStreamView(BoxConnection &box, QProgressBar *bar, QAbstractButton *stopButton, QObject *parent = nullptr);

    // The bar's text: lines sent of all, with the seconds left (rounded up) once elapsedMs reaches EstimateAfterMs
    // and a line has gone out.
    static QString progressText(int sent, int total, qint64 elapsedMs);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onStreamStarted(int total);
    void onStreamProgress(int sent, int total);
    void onStreamEnded();
    void showProgress(int sent, int total);

    BoxConnection &m_box;
    QProgressBar *m_bar;
    QAbstractButton *m_stopButton;
    QElapsedTimer m_sinceStart;
    QElapsedTimer m_sincePaint;
    bool m_streaming = false;
};
