// Where the command line's output goes: the box's text (or JSON records) to standard output, messages, progress and
// summaries to standard error, records also to the log. One object shared by every port's thread; each write goes
// out whole.
#pragma once

#include "CliPlan.h"
#include "ReportCsv.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QString>

#include <atomic>
#include <climits>
#include <mutex>

// The box's bytes as a terminal can show them: printable ASCII, tab, CR and LF as they are, a backslash doubled,
// every other byte as \xHH, so nothing is lost and nothing reaches the terminal as a control sequence.
QByteArray visibleBytes(const QByteArray &raw);

class CliOutput {
public:
    // prefixed: several ports run at once, so every line of theirs starts with "<port>: ". stop: set by SIGINT,
    // SIGTERM or SIGHUP; a write of standard output or the log that a stalled reader holds up gives up then.
    CliOutput(const CliPlan &plan, bool prefixed, const std::atomic<int> *stop = nullptr);
    ~CliOutput();

    bool prefixed() const { return m_prefixed; }
    bool raw() const { return m_raw; }
    bool quiet() const { return m_verbosity == CliPlan::Verbosity::Quiet; }
    bool verbose() const { return m_verbosity == CliPlan::Verbosity::Verbose; }
    // A progress bar only when standard error is a terminal and one port runs; plain lines otherwise.
    bool progressBar() const { return m_bar; }

    // Opens the log for appending (created if missing); false with the reason, at once for a FIFO that no program
    // reads.
    bool openLog(const QString &path, QString *error);
    // Opens the CSV report for appending (created if missing) and writes its header when it is empty; false with
    // the reason.
    bool openReport(const QString &path, QString *error);

    // Box text of one port; partial keeps that port's unfinished line while lines are prefixed. Nothing with --json.
    void boxText(const QString &port, const QByteArray &bytes, QByteArray &partial);
    // The rest of a port's unfinished line, at the end of its run.
    void flushBoxText(const QString &port, QByteArray &partial);
    // A line for standard output (listing names), prefixed like box text. Nothing with --json.
    void outLine(const QString &port, const QString &line);
    // A record: one compact JSON line on standard output with --json, and with a time stamp in the log.
    void record(const QJsonObject &record);

    // An error on standard error: "tallowin-cli: [<port>: ]text".
    void message(const QString &port, const QString &text);
    // A note on standard error, left out with -q.
    void note(const QString &port, const QString &text);
    // A detail on standard error, shown with -v only.
    void detail(const QString &port, const QString &text);
    // A line on standard error as it stands.
    void errLine(const QString &text);

    // Standard output or the log could not be written (a full disk, an I/O error; not a reader that went away): the
    // run is to end with ExitCode::OutputFailed once the command in flight is over. The reason was said on standard
    // error when it happened; outputFailure() gives it.
    bool outputFailed() const;
    QString outputFailure() const;

private:
    void writeOut(const QByteArray &bytes);
    void writeErr(const QByteArray &bytes);
    // 0 when every byte went out; otherwise errno, or -1 when a stop signal ended the wait for room. At most piece
    // bytes go in one write: on a blocking descriptor no more than a pipe's atomic write, which does not block once
    // poll() saw room.
    int writeAll(int fd, const QByteArray &bytes, qsizetype piece = PIPE_BUF);
    // The first write failure is kept and said on standard error (the lock held).
    void writeFailed(const QString &what, int error);

    // A std::mutex rather than a QMutex: ThreadSanitizer sees the ordering it gives (Qt's futex-based mutex it
    // cannot see, Debian's Qt not being built for it).
    mutable std::mutex m_mutex;
    bool m_raw;
    bool m_prefixed;
    bool m_json;
    CliPlan::Verbosity m_verbosity;
    bool m_bar;
    bool m_barShown = false; // a bar is on the terminal's last line and must be ended before other text
    bool m_outGone = false;  // standard output's reader went away: nothing more is written there
    int m_logFd = -1;
    QString m_logPath;
    int m_reportFd = -1;
    QString m_reportPath;
    ReportCsv m_report;
    // Writes bytes whole to a file opened for appending (the log, the report); on failure closes fd and fails the run.
    void appendWhole(int &fd, const QByteArray &bytes, const QString &what);
    QString m_failure; // the first write failure of standard output or the log
    const std::atomic<int> *m_stop;
    friend class UploadProgress;
};

// The progress of one upload: a bar redrawn a few times a second on a terminal, otherwise a plain line at every
// tenth of the file and at its end. Nothing with -q.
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
