// Console throughput and cost: box output pushed through a pseudo-terminal into the running main window; the paced
// stream also goes into picocom, when it is installed, for a plain terminal's cost beside ours.
#include "BenchSupport.h"

#include "serial/SerialPort.h"
#include "tools/boxsim/Pty.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QByteArray>
#include <QPushButton>
#include <QEventLoop>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Bench;

namespace {

constexpr qint64 MiB = 1024 * 1024;
constexpr qint64 FloodBytes = 20 * MiB;
constexpr qint64 PacedBytes = MiB / 2; // per round, each for the window and for picocom
constexpr int PacedRounds = 3;          // a median of three, since the figures are small and the machine is shared
constexpr double PacedRate = 92160; // bytes per second: a 921,600 baud line at ten bits a byte
constexpr int PacedSliceMs = 10;
constexpr int LineLength = 45; // ":10AAAA00" + 32 data digits + checksum + CR LF
// The console turns the box's CR LF into CR CR LF, so every line grows by one byte on its way in.
constexpr int ShownLineLength = LineLength + 1;

// A pseudo-terminal whose master plays the box; the window opens the slave as its port.
class BoxLine {
public:
    bool open() { return m_pty.open(); }
    QString slavePath() const { return m_pty.slavePath(); }

    // What the other end wrote, waiting at most msecs for the first byte.
    QByteArray read(int msecs) { return m_pty.read(msecs); }

    // Writes every byte, waiting while the line's queue is full; false when the reader stalls for 10 s.
    bool writeAll(const char *data, qint64 size) { return m_pty.write(QByteArray::fromRawData(data, size), 10000); }

    // Waits up to msecs for the window's probe and answers it with the banner.
    bool answerProbe(int msecs)
    {
        QByteArray seen;
        const double deadline = wallNow() + msecs / 1000.0;
        while (wallNow() < deadline) {
            seen += read(20);
            if (seen.contains("*\n"))
                return m_pty.write(QByteArrayLiteral("\r\nPIC programmer box 5.01\r\n"));
        }
        return false;
    }

private:
    Pty m_pty;
};

// Hex-dump-like box output, made as it is written so the benchmark holds no copy of its own: `lines` lines of
// LineLength bytes with running addresses, starting at line number `first`.
QByteArray hexDump(qint64 first, qint64 lines)
{
    QByteArray out;
    out.reserve(lines * LineLength + 1);
    for (qint64 i = first; i < first + lines; ++i) {
        const quint32 address = quint32(i * 16);
        char line[LineLength + 1];
        std::snprintf(line, sizeof line, ":10%04X00%08X%08X%08X%08X%02X\r\n", address & 0xffff, address,
                      ~address, address * 2654435761u, address ^ 0x5a5a5a5au, (address * 7) & 0xff);
        out.append(line, LineLength);
    }
    return out;
}

// Whole lines that make at least bytes.
qint64 linesFor(qint64 bytes)
{
    return (bytes + LineLength - 1) / LineLength;
}

// Runs the event loop until the console holds `bytes` more of box output than at the start, recording when it
// passes each MiB. Returns the time the last byte was shown on screen, or a negative value on a stall.
struct Progress {
    QList<double> mibTimes; // mibTimes[i]: when MiB i+1 was in the console
    double done = -1;
    qint64 reached = 0;
    double portClosed = -1; // when the window's port closed during the run
};

Progress followConsole(MainWindow &window, qint64 lines, int limitMs)
{
    const qint64 bytes = lines * LineLength;
    const qint64 growth = lines * ShownLineLength; // what the console will have gained at the end
    Progress progress;
    const qsizetype base = window.consoleText().text().size();
    QEventLoop loop;
    // Connected after the window's own handler, so it runs once the chunk is in the console.
    const QMetaObject::Connection hook =
        QObject::connect(&window.serial(), &SerialPort::rxData, &loop, [&] {
            const qint64 shown = qint64(window.consoleText().text().size() - base) * LineLength / ShownLineLength;
            const qint64 grown = window.consoleText().text().size() - base;
            progress.reached = grown >= growth ? bytes : qMin(shown, bytes - 1);
            while (progress.mibTimes.size() < progress.reached / MiB)
                progress.mibTimes.append(wallNow());
            if (grown >= growth)
                loop.quit();
        });
    const QMetaObject::Connection closeHook =
        QObject::connect(&window.serial(), &SerialPort::status, &loop, [&](int reason) {
            if (reason == HR_SerialClose) {
                progress.portClosed = wallNow();
                loop.quit();
            }
        });
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(hook);
    QObject::disconnect(closeHook);
    if (progress.reached >= bytes) {
        // The widget takes what the last chunks brought on the next pass of the loop; count that too.
        QCoreApplication::processEvents();
        progress.done = wallNow();
    }
    return progress;
}

void failed(MainWindow &window, const Progress &progress, double wall0, qint64 bytes)
{
    const double end = progress.portClosed > 0 ? progress.portClosed : wallNow();
    std::printf("  FAILED: %lld of %lld bytes reached the console in %.2f s", progress.reached, bytes, end - wall0);
    if (progress.portClosed > 0)
        std::printf(", then the window's port closed by itself (status \"%s\")", qPrintable(window.statusText()));
    std::printf("\n");
    std::fflush(stdout);
}

bool connectWindow(MainWindow &window, BoxLine &line)
{
    if (window.statusText().contains(QStringLiteral("connected")))
        return true;
    std::atomic<bool> answered{false};
    std::thread responder([&] { answered = line.answerProbe(5000); });
    window.SerialOpen(line.slavePath());
    const bool ok = waitUntil([&] { return answered && window.bannerSeen(); }, 5000);
    responder.join();
    // The watchdog has to fire before the port counts as fully up, and the banner's 100 ms must pass.
    return ok && waitUntil([&] { return window.statusText().contains(QStringLiteral("connected")) &&
                                        window.control<QPushButton>("BOpen")->isEnabled(); },
                           3000);
}

// Writes `lines` lines of box output into the line at PacedRate, in one write every PacedSliceMs, as a UART at
// 921,600 baud behind an adapter that hands its bytes over every 10 ms would. Runs on a thread of its own; the
// CPU it spends is returned in *cpu, so the reader's share can be told from it.
bool writePaced(BoxLine &line, qint64 lines, std::atomic<double> *cpu)
{
    const double cpu0 = threadCpu();
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    const QByteArray data = hexDump(0, lines); // made before the clock starts
    const double start = wallNow();
    qint64 sent = 0;
    bool ok = true;
    while (sent < data.size()) {
        next.tv_nsec += PacedSliceMs * 1000000L;
        if (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        const qint64 due = qMin<qint64>(data.size(), qint64((wallNow() - start) * PacedRate));
        if (due > sent && !line.writeAll(data.constData() + sent, due - sent)) {
            ok = false;
            break;
        }
        sent = qMax(sent, due);
    }
    *cpu = threadCpu() - cpu0;
    return ok;
}

// The paced stream into the window: the CPU the process spends on it, less the writer thread, as a share of a
// core. Negative when the stream did not arrive.
double pacedIntoWindow(MainWindow &window, BoxLine &line, double *guiThreadShare)
{
    const qint64 lines = linesFor(PacedBytes);
    std::atomic<double> writerCpu{0};
    std::atomic<bool> writerOk{true};

    const double wall0 = wallNow();
    const double process0 = processCpu();
    const double gui0 = threadCpu();
    std::thread writer([&] { writerOk = writePaced(line, lines, &writerCpu); });
    const Progress progress = followConsole(window, lines, 60000);
    writer.join();
    const double wall = wallNow() - wall0;
    const double gui = threadCpu() - gui0;
    const double process = processCpu() - process0;
    if (!writerOk || progress.done < 0) {
        failed(window, progress, wall0, lines * LineLength);
        return -1;
    }
    *guiThreadShare = 100.0 * gui / wall;
    return 100.0 * (process - writerCpu) / wall;
}

// Run time of a process so far, seconds: /proc/<pid>/schedstat counts nanoseconds; /proc/<pid>/stat's clock
// ticks (10 ms) are the fallback.
double processRunTime(pid_t pid)
{
    QFile schedstat(QStringLiteral("/proc/%1/schedstat").arg(pid));
    if (schedstat.open(QIODevice::ReadOnly)) {
        bool ok = false;
        const double ns = schedstat.readAll().split(' ').value(0).toDouble(&ok);
        if (ok)
            return ns * 1e-9;
    }
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // Fields after the command name (which may hold blanks): utime and stime are the 12th and 13th.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// picocom on a line of its own, its terminal a second pseudo-terminal that a thread of ours reads and drops.
class Picocom {
public:
    ~Picocom() { stop(); }

    static QString program() { return QStandardPaths::findExecutable(QStringLiteral("picocom")); }

    bool start(const QString &port)
    {
        if (!m_terminal.open())
            return false;
        const QByteArray terminal = m_terminal.slavePath().toLocal8Bit();
        const QByteArray path = program().toLocal8Bit();
        const QByteArray portPath = port.toLocal8Bit();
        // No lock file, no hang-up or reset when it ends, no banner: it only moves bytes from the line to its
        // terminal, as it does for a user who watches the box.
        const char *argv[] = {path.constData(), "--quiet",   "--nolock", "--noreset", "--baud",
                              "921600",        "--flow",    "n",        portPath.constData(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        for (int fd = 0; fd < 3; ++fd)
            posix_spawn_file_actions_addopen(&actions, fd, terminal.constData(), O_RDWR, 0);
        // A session of its own, with that terminal as its controlling one: picocom ends by signalling its whole
        // process group, which must not take us along.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        const int rc =
            posix_spawn(&m_pid, path.constData(), &actions, &attributes, const_cast<char **>(argv), environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            m_pid = -1;
            return false;
        }
        m_draining = true;
        m_drain = std::thread([this] {
            while (m_draining)
                m_shown += m_terminal.read(20).size();
        });
        return true;
    }

    pid_t pid() const { return m_pid; }
    // Bytes picocom has put on its terminal.
    qint64 shown() const { return m_shown; }
    bool running() const { return m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; }

    void stop()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        m_draining = false;
        if (m_drain.joinable())
            m_drain.join();
    }

private:
    BoxLine m_terminal; // the master end stands for the terminal window picocom writes to
    pid_t m_pid = -1;
    std::thread m_drain;
    std::atomic<bool> m_draining{false};
    std::atomic<qint64> m_shown{0};
};

// The same paced stream into picocom: its CPU as a share of a core, negative when it did not run through.
double pacedIntoPicocom()
{
    BoxLine line;
    Picocom picocom;
    if (!line.open() || !picocom.start(line.slavePath())) {
        std::printf("  picocom: could not start it\n");
        return -1;
    }
    // Started, its line set up and waiting: the measurement covers the stream only.
    const double settle = wallNow() + 0.5;
    while (wallNow() < settle)
        QThread::msleep(20);
    if (!picocom.running()) {
        std::printf("  picocom: ended by itself before the stream began\n");
        return -1;
    }
    const qint64 lines = linesFor(PacedBytes);
    const qint64 bytes = lines * LineLength;
    std::atomic<double> writerCpu{0};
    const double wall0 = wallNow();
    const double cpu0 = processRunTime(picocom.pid());
    const bool written = writePaced(line, lines, &writerCpu);
    const double deadline = wallNow() + 10;
    while (written && picocom.shown() < bytes && wallNow() < deadline)
        QThread::msleep(1);
    const double cpu = processRunTime(picocom.pid()) - cpu0;
    const double wall = wallNow() - wall0;
    if (!written || picocom.shown() < bytes) {
        std::printf("  picocom: %lld of %lld bytes reached its terminal\n", picocom.shown(), bytes);
        return -1;
    }
    return 100.0 * cpu / wall;
}

struct Spread {
    double median = -1, low = -1, high = -1;
};

Spread spread(QList<double> values)
{
    if (values.isEmpty())
        return {};
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.first(), values.last()};
}

void reportSpread(const char *what, const Spread &s, const char *goal, bool met)
{
    std::printf("  %-52s %10.2f %-6s (%.2f .. %.2f)", what, s.median, "% core", s.low, s.high);
    if (goal)
        std::printf(" (goal %s)%s", goal, met ? "" : "  ** MISSED **");
    std::printf("\n");
    std::fflush(stdout);
}

// Rounds of the paced stream, the window and picocom taking turns so that both see the same spells of a busy
// machine. Prints medians and ranges.
bool paced(MainWindow &window, BoxLine &line)
{
    heading(qPrintable(QStringLiteral("console, paced at 92,160 bytes/s in 10 ms bursts, window shown: %1 rounds of "
                                      "%2 KiB, median (range)")
                           .arg(PacedRounds)
                           .arg(PacedBytes / 1024)));
    const bool withPicocom = !Picocom::program().isEmpty();
    QList<double> ours, oursThread, theirs;
    for (int round = 0; round < PacedRounds; ++round) {
        double guiThread = 0;
        const double share = pacedIntoWindow(window, line, &guiThread);
        if (share < 0)
            return false;
        ours.append(share);
        oursThread.append(guiThread);
        if (withPicocom) {
            const double picocom = pacedIntoPicocom();
            if (picocom >= 0)
                theirs.append(picocom);
        }
    }
    const Spread our = spread(ours);
    reportSpread("GUI side CPU (process minus writer thread)", our, "< 2", our.median < 2);
    reportSpread("GUI thread alone (its own CPU clock)", spread(oursThread), nullptr, true);
    if (!withPicocom) {
        std::printf("  picocom not installed: no figure to compare with\n");
        return true;
    }
    if (theirs.isEmpty())
        return false;
    const Spread their = spread(theirs);
    reportSpread("picocom, same stream into its terminal", their, nullptr, true);
    const double ratio = our.median / their.median;
    report("GUI side / picocom (medians)", ratio, "x", "<= 2", ratio <= 2);
    return true;
}

bool flood(MainWindow &window, BoxLine &line)
{
    heading("console, 20 MiB as fast as it comes");
    const qint64 lines = linesFor(FloodBytes);
    const double rssBefore = rssMiB();
    std::atomic<bool> writerOk{true};

    const double wall0 = wallNow();
    const double gui0 = threadCpu();
    std::thread writer([&] {
        constexpr qint64 Block = 100; // lines per write
        for (qint64 at = 0; at < lines && writerOk; at += Block) {
            const QByteArray block = hexDump(at, qMin(Block, lines - at));
            if (!line.writeAll(block.constData(), block.size()))
                writerOk = false;
        }
    });

    const Progress progress = followConsole(window, lines, 90000);
    writer.join();
    const double gui = threadCpu() - gui0;
    if (!writerOk || progress.done < 0) {
        failed(window, progress, wall0, lines * LineLength);
        return false;
    }
    const double total = progress.done - wall0;
    const int marks = int(progress.mibTimes.size());
    const double first = progress.mibTimes.value(0) - wall0;
    const double last = progress.mibTimes.value(marks - 1) - progress.mibTimes.value(marks - 2);
    const double rate = double(lines * LineLength) / MiB / total;
    report("throughput, 20 MiB overall", rate, "MiB/s", ">= 20", rate >= 20);
    note("first MiB", first * 1000, "ms");
    note("last MiB", last * 1000, "ms");
    report("last MiB / first MiB", last / first, "x", "<= 1.5", last / first <= 1.5);
    // Every MiB's time, so a cost that grows with the console shows as a slope.
    QString steps;
    for (int i = 0; i < marks; ++i) {
        const double t = progress.mibTimes[i] - (i ? progress.mibTimes[i - 1] : wall0);
        steps += QString::number(t * 1000, 'f', 0) + (i + 1 < marks ? QStringLiteral(" ") : QString());
    }
    std::printf("  ms per MiB: %s\n", qPrintable(steps));
    note("GUI thread CPU, share of the wall time", 100.0 * gui / total, "% core");
    note("resident before the flood", rssBefore, "MiB");
    note("resident after the flood", rssMiB(), "MiB");
    report("process peak resident (ru_maxrss)", peakRssMiB(), "MiB", "< 150", peakRssMiB() < 150);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    BenchWindow bench;
    MainWindow &window = bench.window;
    idle(200);

    BoxLine line;
    if (!line.open()) {
        std::printf("console: no pseudo-terminal available\n");
        return 1;
    }
    if (!connectWindow(window, line)) {
        std::printf("console: the window did not accept the port (status \"%s\")\n", qPrintable(window.statusText()));
        return 1;
    }
    // Let the banner's pause and the prompt's quiet ticks pass before the measured data begin.
    idle(400);

    // "paced" or "flood" runs one part alone (handy under a profiler); no argument runs both.
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    // A run whose port closed by itself is reported and tried again on a reopened port, so the figures still
    // come; the program then ends with a failure status all the same.
    bool ok = true;
    auto attempt = [&](bool (*run)(MainWindow &, BoxLine &), int tries) {
        for (int i = 0; i < tries; ++i) {
            window.BClearMemoClick();
            if (!connectWindow(window, line)) {
                std::printf("console: the window did not accept the port again\n");
                return false;
            }
            idle(400);
            if (run(window, line))
                return true;
            ok = false;
        }
        return false;
    };
    if (only != QLatin1String("flood"))
        attempt(paced, 2);
    if (only != QLatin1String("paced"))
        attempt(flood, 3);
    return ok ? 0 : 1;
}
