// Output of the command line: the box's text made visible or passed raw, prefixed per port, JSON records, the log,
// messages and upload progress.
#include "CliOutput.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QList>
#include <QSysInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int RedrawMs = 100;
constexpr int BarWidth = 30;
// A write waits for room this long at a time before it looks for a stop signal again.
constexpr int WriteWaitMs = 100;

QByteArray portPrefix(const QString &port) {
    return port.toUtf8() + ": ";
}
} // namespace

QByteArray visibleBytes(const QByteArray &raw) {
    static const char Hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(raw.size());
    for (const char c : raw) {
        const uchar u = uchar(c);
        if (c == '\\') {
            out += "\\\\";
        } else if ((u >= 0x20 && u < 0x7F) || c == '\t' || c == '\n' || c == '\r') {
            out += c;
        } else {
            out += "\\x";
            out += Hex[u >> 4];
            out += Hex[u & 0xF];
        }
    }
    return out;
}

CliOutput::CliOutput(const CliPlan &plan, bool prefixed, const std::atomic<int> *stop)
    : m_raw(plan.raw), m_prefixed(prefixed), m_json(plan.json), m_verbosity(plan.verbosity),
      m_bar(!prefixed && ::isatty(STDERR_FILENO)), m_stop(stop) {}

CliOutput::~CliOutput() {
    if (m_logFd >= 0)
        ::close(m_logFd);
    if (m_reportFd >= 0)
        ::close(m_reportFd);
}

bool CliOutput::openLog(const QString &path, QString *error) {
    m_logPath = path;
    // Non-blocking: a FIFO without a reader is refused at once instead of holding the run before it starts, and the
    // records are written with the same wait for room that a stop signal ends as standard output.
    m_logFd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    if (m_logFd < 0 && error) {
        const QString why = errno == ENXIO
                                ? QStringLiteral("it is a FIFO that no program reads (start its reader first)")
                                : QString::fromLocal8Bit(std::strerror(errno));
        *error = QStringLiteral("%1: cannot open the log: %2").arg(path, why);
    }
    return m_logFd >= 0;
}

bool CliOutput::openReport(const QString &path, QString *error) {
    m_reportPath = path;
    m_reportFd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    struct stat node = {};
    if (m_reportFd < 0 || ::fstat(m_reportFd, &node) != 0) {
        *error =
            QStringLiteral("%1: cannot open the report: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (S_ISREG(node.st_mode) && node.st_size == 0) {
        const std::lock_guard lock(m_mutex);
        appendWhole(m_reportFd, ReportCsv::header(), QStringLiteral("%1: cannot write the report").arg(path));
    }
    return m_reportFd >= 0;
}

void CliOutput::appendWhole(int &fd, const QByteArray &bytes, const QString &what) {
    // One write on a file opened for appending: the line lands whole, after whatever other programs appended.
    const int error = writeAll(fd, bytes, bytes.size());
    if (error != 0) {
        if (error != -1)
            writeFailed(what, error);
        ::close(fd);
        fd = -1;
    }
}

int CliOutput::writeAll(int fd, const QByteArray &bytes, qsizetype piece) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        pollfd room = {fd, POLLOUT, 0};
        const int ready = ::poll(&room, 1, WriteWaitMs);
        if (m_stop && *m_stop && ready <= 0)
            return -1; // a reader that does not read must not keep a signal from ending the run
        if (ready < 0 && errno != EINTR)
            return errno;
        if (ready <= 0)
            continue;
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(qMin(bytes.size() - done, piece)));
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return errno; // EPIPE: the reader is gone; ENOSPC, EIO: the output is lost
        }
        if (n == 0)
            return EIO;
        done += n;
    }
    return 0;
}

void CliOutput::writeFailed(const QString &what, int error) {
    // Once a stop signal came, the signal decides how the run ends: a terminal that hung up fails its writes too.
    if (!m_failure.isEmpty() || (m_stop && *m_stop))
        return;
    m_failure = QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(error)));
    // When standard error fails as well, the exit code alone tells.
    writeAll(STDERR_FILENO, "tallowin-cli: " + m_failure.toUtf8() + '\n');
}

bool CliOutput::outputFailed() const {
    const std::lock_guard lock(m_mutex);
    return !m_failure.isEmpty();
}

QString CliOutput::outputFailure() const {
    const std::lock_guard lock(m_mutex);
    return m_failure;
}

void CliOutput::writeOut(const QByteArray &bytes) {
    // A reader that went away (| head -1) ends the writing, never the run: SIGPIPE is ignored and after the first
    // failed write nothing more is tried. Output that cannot be written for another reason (a full disk, an I/O
    // error) ends the run once the command in flight is over.
    if (m_outGone)
        return;
    // The bar and the box's text may share one terminal: the bar's line is ended first.
    if (m_barShown) {
        writeAll(STDERR_FILENO, "\n");
        m_barShown = false;
    }
    const int error = writeAll(STDOUT_FILENO, bytes);
    if (error == 0)
        return;
    m_outGone = true;
    if (error != EPIPE && error != -1)
        writeFailed(QStringLiteral("cannot write standard output"), error);
}

void CliOutput::writeErr(const QByteArray &bytes) {
    if (m_barShown) {
        writeAll(STDERR_FILENO, "\n");
        m_barShown = false;
    }
    writeAll(STDERR_FILENO, bytes);
}

void CliOutput::boxText(const QString &port, const QByteArray &bytes, QByteArray &partial) {
    if (m_json || bytes.isEmpty())
        return;
    const QByteArray text = m_raw ? bytes : visibleBytes(bytes);
    const std::lock_guard lock(m_mutex);
    if (!m_prefixed) {
        writeOut(text);
        return;
    }
    // Whole lines only, so that the ports' lines never mix within a line.
    partial += text;
    const qsizetype end = partial.lastIndexOf('\n');
    if (end < 0)
        return;
    QByteArray lines;
    for (QByteArray line : partial.left(end).split('\n')) {
        // Raw, the box ends its lines with CR LF and its prompt with CR CR; with a prefix in front the CRs at either
        // end of a line would only send the cursor back over it.
        while (line.startsWith('\r'))
            line.remove(0, 1);
        while (line.endsWith('\r'))
            line.chop(1);
        lines += portPrefix(port) + line + '\n';
    }
    partial.remove(0, end + 1);
    writeOut(lines);
}

void CliOutput::flushBoxText(const QString &port, QByteArray &partial) {
    const std::lock_guard lock(m_mutex);
    while (partial.endsWith('\r'))
        partial.chop(1);
    if (!partial.isEmpty())
        writeOut(portPrefix(port) + partial + '\n');
    partial.clear();
}

void CliOutput::outLine(const QString &port, const QString &line) {
    if (m_json)
        return;
    const std::lock_guard lock(m_mutex);
    writeOut((m_prefixed ? portPrefix(port) : QByteArray()) + line.toUtf8() + '\n');
}

void CliOutput::record(const QJsonObject &record) {
    const std::lock_guard lock(m_mutex);
    if (m_json)
        writeOut(QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n');
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    if (m_reportFd >= 0) {
        if (const std::optional<QByteArray> row = m_report.take(record, now, QSysInfo::machineHostName()))
            appendWhole(m_reportFd, *row, QStringLiteral("%1: cannot write the report").arg(m_reportPath));
    }
    if (m_logFd >= 0) {
        QJsonObject stamped = record;
        stamped.insert(QStringLiteral("time"), now);
        // One write per record on a file opened for appending: the record lands whole, after whatever other
        // programs appended meanwhile. The log is non-blocking, so the whole record goes in one write.
        const QByteArray line = QJsonDocument(stamped).toJson(QJsonDocument::Compact) + '\n';
        const int error = writeAll(m_logFd, line, line.size());
        if (error != 0) {
            // A log that cannot be written is no log: nothing more is tried, and the run fails. A reader that holds
            // the log up when a stop signal comes only loses the rest.
            if (error != -1)
                writeFailed(QStringLiteral("%1: cannot write the log").arg(m_logPath), error);
            ::close(m_logFd);
            m_logFd = -1;
        }
    }
}

void CliOutput::message(const QString &port, const QString &text) {
    const std::lock_guard lock(m_mutex);
    writeErr("tallowin-cli: " + (port.isEmpty() ? QByteArray() : portPrefix(port)) + text.toUtf8() + '\n');
}

void CliOutput::note(const QString &port, const QString &text) {
    if (!quiet())
        message(port, text);
}

void CliOutput::detail(const QString &port, const QString &text) {
    if (verbose())
        message(port, text);
}

void CliOutput::errLine(const QString &text) {
    const std::lock_guard lock(m_mutex);
    writeErr(text.toUtf8() + '\n');
}

UploadProgress::UploadProgress(CliOutput &out, QString port, QString what)
    : m_out(out), m_port(std::move(port)), m_what(std::move(what)) {}

void UploadProgress::update(int sent, int total) {
    if (total <= 0 || m_out.quiet())
        return;
    const std::lock_guard lock(m_out.m_mutex);
    if (m_out.m_bar) {
        if (m_drawn && sent < total && m_sinceDraw.elapsed() < RedrawMs)
            return;
        const int filled = int(qint64(sent) * BarWidth / total);
        const QByteArray bar = "\r" + m_what.toUtf8() + " [" + QByteArray(filled, '#') +
                               QByteArray(BarWidth - filled, '-') + "] " + QByteArray::number(sent) + "/" +
                               QByteArray::number(total) + " lines";
        m_out.writeAll(STDERR_FILENO, bar);
        m_out.m_barShown = true;
        m_drawn = true;
        m_sinceDraw.start();
        return;
    }
    const int tenth = int(qint64(sent) * 10 / total);
    if (tenth == m_lastTenth)
        return;
    m_lastTenth = tenth;
    const QByteArray line = (m_out.m_prefixed ? portPrefix(m_port) : QByteArray()) + m_what.toUtf8() + ": " +
                            QByteArray::number(sent) + "/" + QByteArray::number(total) + " lines\n";
    m_out.writeErr(line);
}

void UploadProgress::finish() {
    const std::lock_guard lock(m_out.m_mutex);
    if (m_out.m_barShown) {
        m_out.writeAll(STDERR_FILENO, "\n");
        m_out.m_barShown = false;
    }
}
