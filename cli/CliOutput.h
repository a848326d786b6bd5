// Where the command line's output goes: the box's text to standard output, messages, progress and summaries to
// standard error. One object shared by every port's thread; each write goes out whole.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QMutex>
#include <QString>

// The box's bytes as a terminal can show them: printable ASCII, tab, CR and LF as they are, a backslash doubled,
// every other byte as \xHH, so nothing is lost and nothing reaches the terminal as a control sequence.
QByteArray visibleBytes(const QByteArray &raw);

class CliOutput {
public:
    // prefixed: several ports run at once, so every line of theirs starts with "<port>: ".
    CliOutput(bool raw, bool prefixed);

    bool prefixed() const { return m_prefixed; }
    // A progress bar only when standard error is a terminal and one port runs; plain lines otherwise.
    bool progressBar() const { return m_bar; }

    // Box text of one port; partial keeps that port's unfinished line while lines are prefixed.
    void boxText(const QString &port, const QByteArray &bytes, QByteArray &partial);
    // The rest of a port's unfinished line, at the end of its run.
    void flushBoxText(const QString &port, QByteArray &partial);
    // A line for standard output (listing names), prefixed like box text.
    void outLine(const QString &port, const QString &line);
    // A message on standard error: "tallowin-cli: [<port>: ]text".
    void message(const QString &port, const QString &text);
    // A line on standard error as it stands.
    void errLine(const QString &text);

private:
    void writeOut(const QByteArray &bytes);
    void writeErr(const QByteArray &bytes);

    QMutex m_mutex;
    bool m_raw;
    bool m_prefixed;
    bool m_bar;
    bool m_barShown = false; // a bar is on the terminal's last line and must be ended before other text
    friend class UploadProgress;
};

// The progress of one upload: a bar redrawn a few times a second on a terminal, otherwise a plain line at every
// tenth of the file and at its end.
class UploadProgress {
public:
    UploadProgress(CliOutput &out, QString port, QString what);
    void update(int sent, int total);
    // Ends the bar's line, if one is shown.
    void finish();

private:
    CliOutput &m_out;
    QString m_port;
    QString m_what;
    QElapsedTimer m_sinceDraw;
    int m_lastTenth = -1;
    bool m_drawn = false;
};
