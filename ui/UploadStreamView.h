// What the window shows while an upload streams: the progress bar, painted a few times a second, and keys typed
// meanwhile dropped until the line on the stored file has gone out.
#pragma once

#include <QElapsedTimer>
#include <QObject>

class BoxConnection;
class QProgressBar;

class UploadStreamView : public QObject {
    Q_OBJECT
public:
    // How often the bar is painted while the stream runs: one paint of the bar costs the GUI thread about a
    // millisecond, more than sending a line.
    static constexpr int ProgressPaintMs = 250;

    // Follows box's stream signals on bar; watches the application's key events.
    UploadStreamView(const BoxConnection &box, QProgressBar *bar, QObject *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onStreamStarted(int total);
    void onStreamProgress(int sent, int total);
    void onStreamEnded();

    QProgressBar *m_bar;
    QElapsedTimer m_sincePaint;
    bool m_dropKeys = false;
};
