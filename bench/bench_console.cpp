// Console intake and cost with the main window shown: a flood of box output as fast as the window takes it, beside
// GTKTerm on the same kind of line; and a stream paced like a 921,600 baud line, the window's CPU beside picocom's.
#include "BenchSupport.h"
#include "XServer.h"

#include "serial/SerialPort.h"
#include "tests/support/BoxConnectionPeer.h"
#include "tests/support/WindowQuery.h"
#include "tools/boxsim/Pty.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace Bench;

namespace {

constexpr qint64 MB = 1000 * 1000;
constexpr qint64 FloodBytes = 5 * MB;
constexpr int FloodRuns = 3;
constexpr qint64 PacedBytes = 384 * 1024; // per round and reader
constexpr int PacedRounds = 9;
constexpr double PacedRate = 92160; // bytes per second: a 921,600 baud line at ten bits a byte
constexpr int PacedSliceMs = 10;    // an adapter that hands its bytes over every 10 ms
constexpr int LineLength = 45;      // ":10AAAA00" + 32 data digits + checksum + CR LF
// The console turns the box's CR LF into CR CR LF, so every line grows by one byte on its way in.
constexpr int ShownLineLength = LineLength + 1;
// The feeder's descriptor in the feeding process: the line's master end.
constexpr int FeederFd = 3;

// A pseudo-terminal whose master plays the box; the reader opens the slave as its port.
class BoxLine {
public:
    bool open() { return m_pty.open(); }
    QString slavePath() const { return m_pty.slavePath(); }
    int masterFd() const { return m_pty.masterFd(); }

    // What the other end wrote, waiting at most msecs for the first byte.
    QByteArray read(int msecs) { return m_pty.read(msecs); }

    // Writes every byte, waiting while the line's queue is full; false when the reader stalls for 10 s.
    bool writeAll(const char *data, qint64 size) { return m_pty.write(QByteArray::fromRawData(data, size), 10000); }

    // Waits up to msecs for the window's probe and answers it with the banner.
    bool answerProbe(int msecs) {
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

// Hex-dump-like box output: `lines` lines of LineLength bytes with running addresses, from line number `first`.
QByteArray hexDump(qint64 first, qint64 lines) {
    QByteArray out;
    out.reserve(lines * LineLength + 1);
    for (qint64 i = first; i < first + lines; ++i) {
        const quint32 address = quint32(i * 16);
        char line[LineLength + 1];
        std::snprintf(line, sizeof line, ":10%04X00%08X%08X%08X%08X%02X\r\n", address & 0xffff, address, ~address,
                      address * 2654435761u, address ^ 0x5a5a5a5au, (address * 7) & 0xff);
        out.append(line, LineLength);
    }
    return out;
}

// Whole lines that make at least bytes.
qint64 linesFor(qint64 bytes) {
    return (bytes + LineLength - 1) / LineLength;
}

// Run time of a process so far, seconds, every thread of it: the sum of /proc/<pid>/task/*/schedstat, which
// count nanoseconds (the clock ticks of /proc/<pid>/stat are 10 ms, too coarse for a few per cent of a core).
double processRunTime(pid_t pid) {
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    double total = 0;
    bool any = false;
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(tasks.filePath(task) + QStringLiteral("/schedstat"));
        if (!schedstat.open(QIODevice::ReadOnly))
            continue;
        bool ok = false;
        const double ns = schedstat.readAll().split(' ').value(0).toDouble(&ok);
        if (ok) {
            total += ns * 1e-9;
            any = true;
        }
    }
    return any ? total : -1;
}

// The paced stream, written by a process of its own so that neither reader's CPU figure carries the writing:
// this same program, started with "feed", writes into the master end it inherits as FeederFd.
int feed(qint64 lines) {
    const QByteArray data = hexDump(0, lines); // made before the clock starts
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    const double start = wallNow();
    qint64 sent = 0;
    while (sent < data.size()) {
        next.tv_nsec += PacedSliceMs * 1000000L;
        if (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        const qint64 due = qMin<qint64>(data.size(), qint64((wallNow() - start) * PacedRate));
        const double giveUp = wallNow() + 10;
        while (sent < due) {
            const ssize_t n = ::write(FeederFd, data.constData() + sent, size_t(due - sent));
            if (n > 0) {
                sent += n;
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                return 1;
            } else {
                if (wallNow() > giveUp)
                    return 1; // the reader stalled
                pollfd p{FeederFd, POLLOUT, 0};
                ::poll(&p, 1, 10);
            }
        }
    }
    return 0;
}

// A feeding process for one paced round on `line`.
class Feeder {
public:
    ~Feeder() { wait(); }

    bool start(const BoxLine &line, qint64 lines) {
        const QByteArray self = QCoreApplication::applicationFilePath().toLocal8Bit();
        const QByteArray count = QByteArray::number(lines);
        const char *argv[] = {self.constData(), "feed", count.constData(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, line.masterFd(), FeederFd);
        const int rc = posix_spawn(&m_pid, self.constData(), &actions, nullptr, const_cast<char **>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            m_pid = -1;
        return rc == 0;
    }

    // Waits for the process to end; true when it wrote everything.
    bool wait() {
        if (m_pid <= 0)
            return m_ok;
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        m_ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        return m_ok;
    }

private:
    pid_t m_pid = -1;
    bool m_ok = false;
};

// What one run into the window showed: when the console passed each MB, and when it held everything.
struct Progress {
    QList<double> mbTimes; // mbTimes[i]: when MB i+1 was in the console
    double done = -1;
    qint64 reached = 0;
    double portClosed = -1; // when the window's port closed during the run
};

// Runs the event loop until the console holds `lines` more lines of box output than at the start.
Progress followConsole(MainWindow &window, qint64 lines, int limitMs) {
    const qint64 bytes = lines * LineLength;
    const qint64 growth = lines * ShownLineLength; // what the console will have gained at the end
    Progress progress;
    const qsizetype base = window.connection().console().text().size();
    QEventLoop loop;
    // Connected after the window's own handler, so it runs once the chunk is in the console.
    const QMetaObject::Connection hook =
        QObject::connect(&window.connection(), &BoxConnection::textAppended, &loop, [&] {
            const qint64 grown = window.connection().console().text().size() - base;
            const qint64 shown = grown * LineLength / ShownLineLength;
            progress.reached = grown >= growth ? bytes : qMin(shown, bytes - 1);
            while (progress.mbTimes.size() < progress.reached / MB)
                progress.mbTimes.append(wallNow());
            if (grown >= growth)
                loop.quit();
        });
    const QMetaObject::Connection closeHook =
        QObject::connect(&window.connection(), &BoxConnection::stateChanged, &loop, [&](ConnectionState state) {
            if (state == ConnectionState::Closed || state == ConnectionState::Lost) {
                progress.portClosed = wallNow();
                loop.quit();
            }
        });
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(hook);
    QObject::disconnect(closeHook);
    if (progress.reached >= bytes) {
        // The view takes what the last chunks brought on the next pass of the loop; count that too.
        QCoreApplication::processEvents();
        progress.done = wallNow();
    }
    return progress;
}

void failed(MainWindow &window, const Progress &progress, double wall0, qint64 bytes) {
    const double end = progress.portClosed > 0 ? progress.portClosed : wallNow();
    std::printf("  FAILED: %lld of %lld bytes reached the console in %.2f s", progress.reached, bytes, end - wall0);
    if (progress.portClosed > 0)
        std::printf(", then the window's port closed by itself (status \"%s\")", qPrintable(statusMessage(window)));
    std::printf("\n");
    std::fflush(stdout);
}

bool connectWindow(MainWindow &window, BoxLine &line) {
    if (statusMessage(window).contains(QStringLiteral("connected")))
        return true;
    std::atomic<bool> answered{false};
    std::thread responder([&] { answered = line.answerProbe(5000); });
    window.openPort(line.slavePath());
    const bool ok =
        waitUntil([&] { return answered && window.connection().state() == ConnectionState::Connected; }, 5000);
    responder.join();
    // The watchdog has to fire before the port counts as fully up, and the banner's 100 ms must pass.
    return ok && waitUntil(
                     [&] {
                         return statusMessage(window).contains(QStringLiteral("connected")) &&
                                findControl<QPushButton>(window, "BOpen")->isEnabled();
                     },
                     3000);
}

// ---- the paced stream: CPU per reader ----

// The paced stream into the window: the CPU the whole process spends from the first byte until the console holds
// the last, as a share of a core. Negative when the stream did not arrive.
double pacedIntoWindow(MainWindow &window, BoxLine &line) {
    const qint64 lines = linesFor(PacedBytes);
    Feeder feeder;
    if (!feeder.start(line, lines)) {
        std::printf("  the feeding process did not start\n");
        return -1;
    }
    const double wall0 = wallNow();
    const double cpu0 = processRunTime(getpid());
    const Progress progress = followConsole(window, lines, 60000);
    const double cpu = processRunTime(getpid()) - cpu0;
    const double wall = wallNow() - wall0;
    if (!feeder.wait() || progress.done < 0) {
        failed(window, progress, wall0, lines * LineLength);
        return -1;
    }
    return 100.0 * cpu / wall;
}

// picocom on a line of its own, its terminal a second pseudo-terminal that a thread of ours reads and drops.
class Picocom {
public:
    ~Picocom() { stop(); }

    static QString program() { return QStandardPaths::findExecutable(QStringLiteral("picocom")); }

    bool start(const QString &port) {
        if (!m_terminal.open())
            return false;
        const QByteArray terminal = m_terminal.slavePath().toLocal8Bit();
        const QByteArray path = program().toLocal8Bit();
        const QByteArray portPath = port.toLocal8Bit();
        // No lock file, no hang-up or reset when it ends, no banner: it only moves bytes from the line to its
        // terminal, as it does for a user who watches the box.
        const char *argv[] = {path.constData(), "--quiet", "--nolock", "--noreset",          "--baud",
                              "921600",         "--flow",  "n",        portPath.constData(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        for (int fd = 0; fd < 3; ++fd)
            posix_spawn_file_actions_addopen(&actions, fd, terminal.constData(), O_RDWR, 0);
        // A session of its own, with that terminal as its controlling one: picocom ends by signalling its whole
        // process group, which must not take us along.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        const int rc = posix_spawn(&m_pid, path.constData(), &actions, &attributes, const_cast<char **>(argv), environ);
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

    void stop() {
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
double pacedIntoPicocom() {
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
    Feeder feeder;
    if (!feeder.start(line, lines)) {
        std::printf("  the feeding process did not start\n");
        return -1;
    }
    const double wall0 = wallNow();
    const double cpu0 = processRunTime(picocom.pid());
    const double deadline = wall0 + 60;
    while (picocom.shown() < bytes && wallNow() < deadline)
        QThread::msleep(1);
    const double cpu = processRunTime(picocom.pid()) - cpu0;
    const double wall = wallNow() - wall0;
    if (!feeder.wait() || picocom.shown() < bytes) {
        std::printf("  picocom: %lld of %lld bytes reached its terminal\n", picocom.shown(), bytes);
        return -1;
    }
    return 100.0 * cpu / wall;
}

struct Spread {
    double median = -1, low = -1, high = -1;
};

Spread spread(QList<double> values) {
    if (values.isEmpty())
        return {};
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.first(), values.last()};
}

void reportSpread(const char *what, const Spread &s, const char *unit) {
    std::printf("  %-52s %10.2f %-6s (%.2f .. %.2f)\n", what, s.median, unit, s.low, s.high);
    std::fflush(stdout);
}

// Pairs of rounds, the window and picocom taking turns so that both see the same spells of a busy machine.
int pacedRounds = PacedRounds; // "paced N" asks for N pairs (handy while profiling)

bool paced(MainWindow &window, BoxLine &line) {
    heading(qPrintable(QStringLiteral("console, paced at 92,160 bytes/s in 10 ms bursts, window shown on %3: %1 "
                                      "pairs of %2 KiB, process CPU from /proc, median (range)")
                           .arg(pacedRounds)
                           .arg(PacedBytes / 1024)
                           .arg(QGuiApplication::platformName())));
    const bool withPicocom = !Picocom::program().isEmpty();
    // Each round: the window as shipped, the window with the serial layer's hold switched off, picocom.
    QList<double> ours, theirs, ratios, unheld;
    for (int round = 0; round < pacedRounds; ++round) {
        const double share = pacedIntoWindow(window, line);
        if (share < 0)
            return false;
        ours.append(share);
        BoxConnectionPeer::setReceiveHold(*window.findChild<BoxConnection *>(QStringLiteral("connection")), false);
        const double unheldShare = pacedIntoWindow(window, line);
        BoxConnectionPeer::setReceiveHold(*window.findChild<BoxConnection *>(QStringLiteral("connection")), true);
        if (unheldShare < 0)
            return false;
        unheld.append(unheldShare);
        if (!withPicocom)
            continue;
        const double picocom = pacedIntoPicocom();
        if (picocom <= 0)
            return false;
        theirs.append(picocom);
        ratios.append(share / picocom);
    }
    const Spread our = spread(ours);
    reportSpread("Tallowin window, whole process", our, "% core");
    const Spread withoutHold = spread(unheld);
    reportSpread("Tallowin window, hold switched off", withoutHold, "% core");
    note("CPU the hold saves at line rate (medians)", 100.0 * (1 - our.median / withoutHold.median), "%");
    if (!withPicocom) {
        std::printf("  picocom is not installed: no figure to compare with, goal not judged\n");
        return true;
    }
    reportSpread("picocom, same stream into its terminal", spread(theirs), "% core");
    QString pairs;
    for (double r : ratios)
        pairs += QString::number(r, 'f', 2) + QLatin1Char(' ');
    std::printf("  window / picocom, each pair: %s\n", qPrintable(pairs.trimmed()));
    const Spread ratio = spread(ratios);
    judge("window / picocom, median of the pairs", ratio.median, "x", "<= 1.5", ratio.median <= 1.5);
    judge("window / picocom, worst pair", ratio.high, "x", "<= 2", ratio.high <= 2);
    return true;
}

// ---- the flood: intake rate ----

// What one flood run measured.
struct FloodRun {
    double seconds = -1;
    double firstMb = -1, lastMb = -1; // time the first and the last MB took
};

double mbPerSecond(const FloodRun &run) {
    return double(linesFor(FloodBytes) * LineLength) / MB / run.seconds;
}

// Writes the flood into the line on a thread of its own, as fast as the reader takes it, noting when each MB was
// taken from the writer.
class FloodWriter {
public:
    FloodWriter(BoxLine &line)
        : m_thread([this, &line] {
              const qint64 lines = linesFor(FloodBytes);
              constexpr qint64 Block = 100; // lines per write
              qint64 written = 0;
              for (qint64 at = 0; at < lines && m_ok; at += Block) {
                  const QByteArray block = hexDump(at, qMin(Block, lines - at));
                  if (!line.writeAll(block.constData(), block.size()))
                      m_ok = false;
                  written += block.size();
                  while (m_mbTimes.size() < written / MB)
                      m_mbTimes.append(wallNow());
              }
              m_end = wallNow();
          }) {}
    ~FloodWriter() { join(); }
    void join() {
        if (m_thread.joinable())
            m_thread.join();
    }
    // Valid after join().
    bool ok() const { return m_ok; }
    const QList<double> &mbTimes() const { return m_mbTimes; }
    double end() const { return m_end; }

private:
    std::atomic<bool> m_ok{true};
    QList<double> m_mbTimes;
    double m_end = -1;
    std::thread m_thread;
};

FloodRun timesOf(const QList<double> &mbTimes, double wall0, double end) {
    FloodRun run;
    run.seconds = end - wall0;
    const qsizetype marks = mbTimes.size();
    if (marks >= 2) {
        run.firstMb = mbTimes[0] - wall0;
        run.lastMb = mbTimes[marks - 1] - mbTimes[marks - 2];
    }
    return run;
}

FloodRun floodIntoWindow(MainWindow &window, BoxLine &line) {
    const double wall0 = wallNow();
    FloodWriter writer(line);
    const qint64 lines = linesFor(FloodBytes);
    const Progress progress = followConsole(window, lines, 90000);
    writer.join();
    if (!writer.ok() || progress.done < 0) {
        failed(window, progress, wall0, lines * LineLength);
        return {};
    }
    return timesOf(progress.mbTimes, wall0, progress.done);
}

// The flood into a bare SerialPort whose reader only counts the bytes: what the serial layer takes without the
// window's console behind it.
FloodRun floodIntoPort(bool held) {
    BoxLine line;
    SerialPort port;
    if (!line.open())
        return {};
    port.setDevice(line.slavePath());
    port.setReceiveHold(held);
    if (!port.open())
        return {};
    const qint64 bytes = linesFor(FloodBytes) * LineLength;
    qint64 got = 0;
    QList<double> mbTimes;
    QEventLoop loop;
    QObject::connect(&port, &SerialPort::rxData, &loop, [&] {
        got += port.read().size();
        while (mbTimes.size() < got / MB)
            mbTimes.append(wallNow());
        if (got >= bytes)
            loop.quit();
    });
    QTimer::singleShot(90000, &loop, &QEventLoop::quit);
    const double wall0 = wallNow();
    FloodWriter writer(line);
    loop.exec();
    const double end = wallNow();
    writer.join();
    if (!writer.ok() || got < bytes)
        return {};
    return timesOf(mbTimes, wall0, end);
}

// The flood read by a plain poll-and-read loop on the line: the most this machine's pseudo-terminals hand over now.
FloodRun floodIntoReadLoop() {
    BoxLine line;
    if (!line.open())
        return {};
    const int fd = ::open(qPrintable(line.slavePath()), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    const auto closeLine = qScopeGuard([&] { ::close(fd); });
    termios raw{};
    ::tcgetattr(fd, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(fd, TCSANOW, &raw);
    const qint64 bytes = linesFor(FloodBytes) * LineLength;
    qint64 got = 0;
    QList<double> mbTimes;
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    const double wall0 = wallNow();
    FloodWriter writer(line);
    while (got < bytes && wallNow() < wall0 + 90) {
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 100);
        const ssize_t n = ::read(fd, buffer.data(), size_t(buffer.size()));
        got += qMax<ssize_t>(n, 0);
        while (mbTimes.size() < got / MB)
            mbTimes.append(wallNow());
    }
    const double end = wallNow();
    writer.join();
    if (!writer.ok() || got < bytes)
        return {};
    return timesOf(mbTimes, wall0, end);
}

// Whether process pid has the file at path open.
bool holdsOpen(qint64 pid, const QString &path) {
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString &fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        if (QFile::symLinkTarget(fds.filePath(fd)) == path)
            return true;
    }
    return false;
}

// Received bytes the line holds for its reader, not yet taken.
int waitingFor(int slaveFd) {
    int waiting = 0;
    return ::ioctl(slaveFd, FIONREAD, &waiting) == 0 ? waiting : -1;
}

// The flood into GTKTerm on the X server `display`. The run ends when the writer is done and the line holds
// nothing for GTKTerm any more. Empty with *why set when GTKTerm cannot run here.
FloodRun floodIntoGtkTerm(const QString &display, QString *why) {
    BoxLine line;
    if (!line.open()) {
        *why = QStringLiteral("no pseudo-terminal");
        return {};
    }
    // GTKTerm looks its port up in udev's device tree and closes it again when the device is not there, which is
    // the case for pseudo-terminals wherever /sys lacks their character device entries (containers).
    struct stat info {};
    const QString entry = ::stat(qPrintable(line.slavePath()), &info) == 0
                              ? QStringLiteral("/sys/dev/char/%1:%2").arg(major(info.st_rdev)).arg(minor(info.st_rdev))
                              : QString();
    if (entry.isEmpty() || !QFileInfo::exists(entry)) {
        *why = QStringLiteral("gtkterm closes a port that udev does not list, and this system has no %1 for the "
                              "pseudo-terminal")
                   .arg(entry.isEmpty() ? QStringLiteral("/sys/dev/char entry") : entry);
        return {};
    }
    // A settings file of its own: no first-run notice in front of the window, the user's settings untouched.
    QTemporaryDir config;
    QFile rc(config.filePath(QStringLiteral(".gtktermrc")));
    if (!config.isValid() || !rc.open(QIODevice::WriteOnly)) {
        *why = QStringLiteral("no folder for its settings");
        return {};
    }
    rc.write(QStringLiteral("[default]\nport\t= %1\nspeed\t= 115200\nbits\t= 8\nstopbits\t= 1\nparity\t= none\n"
                            "flow\t= none\n")
                 .arg(line.slavePath())
                 .toLocal8Bit());
    rc.close();
    QProcess gtkterm;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
    environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    gtkterm.setProcessEnvironment(environment);
    gtkterm.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    gtkterm.setStandardOutputFile(QProcess::nullDevice());
    // No lock file: the line is ours alone anyway.
    gtkterm.start(QStringLiteral("gtkterm"), {QStringLiteral("--port"), line.slavePath(), QStringLiteral("--speed"),
                                              QStringLiteral("115200"), QStringLiteral("--disable-port-lock")});
    if (!gtkterm.waitForStarted(10000)) {
        *why = QStringLiteral("gtkterm does not start");
        return {};
    }
    const auto stop = qScopeGuard([&] {
        gtkterm.terminate();
        if (!gtkterm.waitForFinished(5000))
            gtkterm.kill();
        gtkterm.waitForFinished(5000);
    });
    double deadline = wallNow() + 15;
    while (!holdsOpen(gtkterm.processId(), line.slavePath()) && wallNow() < deadline &&
           gtkterm.state() == QProcess::Running)
        QThread::msleep(20);
    if (!holdsOpen(gtkterm.processId(), line.slavePath())) {
        *why = QStringLiteral("gtkterm did not open the line within 15 s");
        return {};
    }
    QThread::msleep(500); // its window up and idle
    const int slave = ::open(qPrintable(line.slavePath()), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    const auto closeSlave = qScopeGuard([&] { ::close(slave); });

    const double wall0 = wallNow();
    FloodWriter writer(line);
    writer.join();
    deadline = wallNow() + 30;
    while (waitingFor(slave) > 0 && wallNow() < deadline)
        QThread::usleep(200);
    const double end = wallNow();
    if (!writer.ok() || waitingFor(slave) != 0) {
        *why = QStringLiteral("gtkterm stopped taking the flood");
        return {};
    }
    return timesOf(writer.mbTimes(), wall0, end);
}

// Prints the runs' figures; returns the median rate.
double reportFlood(const char *who, const QList<FloodRun> &runs, bool judged) {
    QList<double> rates, flatness;
    for (const FloodRun &run : runs) {
        rates.append(mbPerSecond(run));
        flatness.append(run.lastMb / run.firstMb);
    }
    const Spread rate = spread(rates);
    const Spread flat = spread(flatness);
    const QByteArray rateLine = QByteArray(who) + ", MB/s (median of runs)";
    const QByteArray flatLine = QByteArray(who) + ", last MB / first MB";
    if (judged) {
        judge(rateLine.constData(), rate.median, "MB/s", ">= 50", rate.median >= 50);
        judge(flatLine.constData(), flat.median, "x", "<= 1.5", flat.median <= 1.5);
    } else {
        note(rateLine.constData(), rate.median, "MB/s");
        note(flatLine.constData(), flat.median, "x");
    }
    QString each;
    for (const FloodRun &run : runs)
        each += QStringLiteral("%1 s (%2 MB/s)  ").arg(run.seconds, 0, 'f', 3).arg(mbPerSecond(run), 0, 'f', 1);
    std::printf("    each run: %s\n", qPrintable(each.trimmed()));
    std::fflush(stdout);
    return rate.median;
}

bool flood(MainWindow &window, BoxLine &line) {
    heading(qPrintable(QStringLiteral("console, %1 MB of hex text as fast as it is taken, window shown, %2 runs")
                           .arg(FloodBytes / MB)
                           .arg(FloodRuns)));
    // As shipped, then with the serial layer's hold of received data switched off, runs taking turns.
    QList<FloodRun> ours, unheld;
    for (int run = 0; run < 2 * FloodRuns; ++run) {
        const bool held = run % 2 == 0;
        BoxConnectionPeer::setReceiveHold(*window.findChild<BoxConnection *>(QStringLiteral("connection")), held);
        findControl<QPushButton>(window, "BClearMemo")->click();
        idle(200);
        const FloodRun one = floodIntoWindow(window, line);
        BoxConnectionPeer::setReceiveHold(*window.findChild<BoxConnection *>(QStringLiteral("connection")), true);
        if (one.seconds < 0)
            return false;
        (held ? ours : unheld).append(one);
    }
    const double ourRate = reportFlood("Tallowin window", ours, true);
    reportFlood("Tallowin window, hold switched off", unheld, false);
    QList<FloodRun> bare;
    for (int run = 0; run < FloodRuns; ++run) {
        const FloodRun one = floodIntoPort(true);
        if (one.seconds < 0)
            return false;
        bare.append(one);
    }
    reportFlood("serial layer alone, reader only counting", bare, false);
    QList<FloodRun> plain;
    for (int run = 0; run < FloodRuns; ++run) {
        const FloodRun one = floodIntoReadLoop();
        if (one.seconds < 0)
            return false;
        plain.append(one);
    }
    const double limit = reportFlood("plain read loop on the line (the limit here)", plain, false);
    note("Tallowin window / plain read loop, MB/s medians", ourRate / limit, "x");
    judge("process peak resident (ru_maxrss)", peakRssMiB(), "MiB", "< 150", peakRssMiB() < 150);

    // GTKTerm reads the same flood on a line of its own, its window on a private X server.
    QString why;
    QList<FloodRun> theirs;
    XServer x;
    QString display;
    if (QStandardPaths::findExecutable(QStringLiteral("gtkterm")).isEmpty())
        why = QStringLiteral("gtkterm is not installed (bench/run-benchmarks.sh installs it)");
    else if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() || (display = x.start()).isEmpty())
        why = QStringLiteral("no X server for its window (Xvfb)");
    for (int run = 0; run < FloodRuns && why.isEmpty(); ++run) {
        const FloodRun one = floodIntoGtkTerm(display, &why);
        if (one.seconds > 0)
            theirs.append(one);
    }
    if (!why.isEmpty() || theirs.isEmpty()) {
        std::printf("  GTKTerm: no figure: %s\n", qPrintable(why));
        return true;
    }
    const double theirRate = reportFlood("GTKTerm (taken from the line; on Xvfb)", theirs, false);
    const double ratio = ourRate / theirRate;
    note("Tallowin / GTKTerm, MB/s medians", ratio, "x");
    return true;
}

// The paced stream is judged where users meet the console: on a real X server (xcb), whose painting costs more
// than the offscreen platform's. Runs this program's paced part on a private Xvfb; false when it failed.
// *started is false when no X server could be had.
bool pacedOnXvfb(bool *started) {
    return rerunOnPrivateXvfb({QStringLiteral("paced"), QString::number(pacedRounds)}, started) == 0;
}

} // namespace

int main(int argc, char *argv[]) {
    // The feeding process of the paced stream: no window, no Qt application.
    if (argc == 3 && QByteArray(argv[1]) == "feed")
        return feed(QByteArray(argv[2]).toLongLong());

    // "paced" or "flood" runs one part alone (handy under a profiler); no argument runs both. "paced N" runs N pairs.
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (only == QLatin1String("paced") && argc > 2)
        pacedRounds = qMax(1, QByteArray(argv[2]).toInt());

    QApplication app(argc, argv);
    bool ok = true;
    bool pacedHere = only != QLatin1String("flood");
    if (pacedHere && QGuiApplication::platformName() != QLatin1String("xcb")) {
        bool started = false;
        ok = pacedOnXvfb(&started);
        if (started) {
            pacedHere = false;
        } else {
            std::printf("console, paced: no X server (Xvfb) to show the window on: measured on %s instead, which "
                        "paints for less than a real X server\n",
                        qPrintable(QGuiApplication::platformName()));
        }
        if (only == QLatin1String("paced") && !pacedHere)
            return ok ? 0 : 1;
    }

    BenchWindow bench;
    MainWindow &window = bench.window;
    idle(200);
    // On a real X server the window must be mapped and exposed before its painting counts.
    waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 5000);

    BoxLine line;
    if (!line.open()) {
        std::printf("console: no pseudo-terminal available\n");
        return 1;
    }
    if (!connectWindow(window, line)) {
        std::printf("console: the window did not accept the port (status \"%s\")\n", qPrintable(statusMessage(window)));
        return 1;
    }
    // Let the banner's pause and the prompt's quiet ticks pass before the measured data begin.
    idle(400);

    // A run whose port closed by itself is reported and tried again on a reopened port, so the figures still
    // come; the program then ends with a failure status all the same.
    auto attempt = [&](bool (*run)(MainWindow &, BoxLine &), int tries) {
        for (int i = 0; i < tries; ++i) {
            findControl<QPushButton>(window, "BClearMemo")->click();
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
    if (pacedHere)
        attempt(paced, 2);
    if (only != QLatin1String("paced"))
        attempt(flood, 2);
    return ok ? 0 : 1;
}
