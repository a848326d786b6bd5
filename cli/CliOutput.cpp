// Output of the command line: the box's text made visible or passed raw, prefixed per port, and upload progress.
#include "CliOutput.h"

#include <QList>
#include <QMutexLocker>

#include <cstdio>
#include <unistd.h>

namespace {
constexpr int RedrawMs = 100;
constexpr int BarWidth = 30;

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

CliOutput::CliOutput(bool raw, bool prefixed)
    : m_raw(raw), m_prefixed(prefixed), m_bar(!prefixed && ::isatty(STDERR_FILENO)) {}

void CliOutput::writeOut(const QByteArray &bytes) {
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void CliOutput::writeErr(const QByteArray &bytes) {
    if (m_barShown) {
        std::fputc('\n', stderr);
        m_barShown = false;
    }
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

void CliOutput::boxText(const QString &port, const QByteArray &bytes, QByteArray &partial) {
    const QByteArray text = m_raw ? bytes : visibleBytes(bytes);
    QMutexLocker lock(&m_mutex);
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
        // The box ends its lines with CR LF and its prompt with CR CR; with a prefix in front the CRs at either end
        // of a line would only send the cursor back over it.
        if (!m_raw) {
            while (line.startsWith('\r'))
                line.remove(0, 1);
            while (line.endsWith('\r'))
                line.chop(1);
        }
        lines += portPrefix(port) + line + '\n';
    }
    partial.remove(0, end + 1);
    writeOut(lines);
}

void CliOutput::flushBoxText(const QString &port, QByteArray &partial) {
    QMutexLocker lock(&m_mutex);
    if (!partial.isEmpty() && partial != "\r" && partial != "\r\r")
        writeOut(portPrefix(port) + partial + '\n');
    partial.clear();
}

void CliOutput::outLine(const QString &port, const QString &line) {
    QMutexLocker lock(&m_mutex);
    writeOut((m_prefixed ? portPrefix(port) : QByteArray()) + line.toUtf8() + '\n');
}

void CliOutput::message(const QString &port, const QString &text) {
    QMutexLocker lock(&m_mutex);
    writeErr("tallowin-cli: " + (port.isEmpty() ? QByteArray() : portPrefix(port)) + text.toUtf8() + '\n');
}

void CliOutput::errLine(const QString &text) {
    QMutexLocker lock(&m_mutex);
    writeErr(text.toUtf8() + '\n');
}

UploadProgress::UploadProgress(CliOutput &out, QString port, QString what)
    : m_out(out), m_port(std::move(port)), m_what(std::move(what)) {}

void UploadProgress::update(int sent, int total) {
    if (total <= 0)
        return;
    QMutexLocker lock(&m_out.m_mutex);
    if (m_out.m_bar) {
        if (m_drawn && sent < total && m_sinceDraw.elapsed() < RedrawMs)
            return;
        const int filled = int(qint64(sent) * BarWidth / total);
        const QByteArray bar = "\r" + m_what.toUtf8() + " [" + QByteArray(filled, '#') +
                               QByteArray(BarWidth - filled, '-') + "] " + QByteArray::number(sent) + "/" +
                               QByteArray::number(total) + " lines";
        std::fwrite(bar.constData(), 1, size_t(bar.size()), stderr);
        std::fflush(stderr);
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
    QMutexLocker lock(&m_out.m_mutex);
    if (m_out.m_barShown) {
        std::fputc('\n', stderr);
        std::fflush(stderr);
        m_out.m_barShown = false;
    }
}
