// What the benchmark programs share: clocks, CPU and memory readings, a port list without ports, event-loop waits.
#pragma once

#include "serial/DeviceNotices.h"
#include "serial/PortSource.h"
#include "ui/MainWindow.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QString>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <time.h>

namespace Bench {

// The benchmarks open their ports by path; the system's list is not needed and may be slow in containers.
class NoPorts : public PortSource {
public:
    QList<PortInfo> ports() const override { return {}; }
};

// The window every benchmark measures, shown, with no system ports and no hot-plug notices.
struct BenchWindow {
    NoPorts ports;
    DeviceNotices notices;
    MainWindow window{&ports, &notices};
    BenchWindow() { window.show(); }
};

inline double seconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

inline double wallNow() {
    return seconds(CLOCK_MONOTONIC);
}
// CPU time of the whole process, every thread included.
inline double processCpu() {
    return seconds(CLOCK_PROCESS_CPUTIME_ID);
}
// CPU time of the calling thread only; called on the GUI thread it is the program's own share.
inline double threadCpu() {
    return seconds(CLOCK_THREAD_CPUTIME_ID);
}

// Peak resident set of the process so far, MiB.
inline double peakRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // KiB on Linux
}

// Current resident set of the process, MiB (VmRSS of /proc/self/status).
inline double rssMiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// Dispatches events until done() holds or msecs pass; true when done() held. Sleeps between looks, so it costs
// the GUI thread next to nothing.
inline bool waitUntil(const std::function<bool()> &done, int msecs) {
    if (done())
        return true;
    QElapsedTimer timer;
    timer.start();
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || timer.elapsed() > msecs)
            loop.quit();
    });
    poll.start();
    loop.exec();
    return done();
}

// Dispatches events for msecs.
inline void idle(int msecs) {
    waitUntil([] { return false; }, msecs);
}

// One figure with its goal, in the form every benchmark prints.
inline void report(const char *what, double value, const char *unit, const char *goal, bool met) {
    std::printf("  %-52s %10.2f %-6s (goal %s)%s\n", what, value, unit, goal, met ? "" : "  ** MISSED **");
    std::fflush(stdout);
}

// One figure with its goal and the verdict spelled out, MET or MISSED.
inline void judge(const char *what, double value, const char *unit, const char *goal, bool met) {
    std::printf("  %-52s %10.2f %-6s (goal %s) %s\n", what, value, unit, goal, met ? "MET" : "** MISSED **");
    std::fflush(stdout);
}

// A figure without a goal.
inline void note(const char *what, double value, const char *unit) {
    std::printf("  %-52s %10.2f %s\n", what, value, unit);
    std::fflush(stdout);
}

inline void heading(const char *text) {
    std::printf("%s\n", text);
    std::fflush(stdout);
}

} // namespace Bench
