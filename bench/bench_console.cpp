// Console throughput and cost: box output pushed through a pseudo-terminal into the running main window.
#include "BenchSupport.h"

#include "serial/SerialPort.h"
#include "tools/boxsim/Pty.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QByteArray>
#include <QPushButton>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace Bench;

namespace {

constexpr qint64 MiB = 1024 * 1024;
constexpr qint64 FloodBytes = 20 * MiB;
constexpr qint64 PacedBytes = 1 * MiB;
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

    // Writes every byte, waiting while the line's queue is full; false when the reader stalls for 10 s.
    bool writeAll(const char *data, qint64 size) { return m_pty.write(QByteArray::fromRawData(data, size), 10000); }

    // Waits up to msecs for the window's probe and answers it with the banner.
    bool answerProbe(int msecs)
    {
        QByteArray seen;
        const double deadline = wallNow() + msecs / 1000.0;
        while (wallNow() < deadline) {
            seen += m_pty.read(20);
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

bool paced(MainWindow &window, BoxLine &line)
{
    heading("console, 1 MiB paced at 92,160 bytes/s");
    const qint64 lines = linesFor(PacedBytes);
    std::atomic<double> writerCpu{0};
    std::atomic<bool> writerOk{true};

    const double wall0 = wallNow();
    const double process0 = processCpu();
    const double gui0 = threadCpu();
    std::thread writer([&] {
        const double cpu0 = threadCpu();
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        const QByteArray data = hexDump(0, lines); // 1 MiB: made before the clock starts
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
            if (due > sent && !line.writeAll(data.constData() + sent, due - sent)) {
                writerOk = false;
                break;
            }
            sent = qMax(sent, due);
        }
        writerCpu = threadCpu() - cpu0;
    });

    const Progress progress = followConsole(window, lines, 60000);
    writer.join();
    const double wall = wallNow() - wall0;
    const double gui = threadCpu() - gui0;
    const double process = processCpu() - process0;
    if (!writerOk || progress.done < 0) {
        failed(window, progress, wall0, lines * LineLength);
        return false;
    }
    const double guiSide = process - writerCpu;
    note("duration", wall, "s");
    report("GUI side CPU (process minus writer thread)", 100.0 * guiSide / wall, "% core", "< 2", 100.0 * guiSide / wall < 2);
    note("GUI thread alone (its own CPU clock)", 100.0 * gui / wall, "% core");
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
