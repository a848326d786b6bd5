// What program on rebuild costs while the watched file is left alone: the window's idle CPU and its GUI thread's
// wake-ups with "Auto" on, beside the same window with it off, on xcb (a private Xvfb) as users meet it. The watch
// sleeps on the file notices, so the two should be the same.
#include "BenchSupport.h"
#include "XServer.h"

#include "tests/support/WindowQuery.h"
#include "tools/boxsim/BoxSimulator.h"
#include "ui/ControlNames.h"
#include "ui/FileNote.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QWindow>

#include <algorithm>
#include <cstdio>

using namespace Bench;

namespace {

constexpr int IdleMs = 5000;
constexpr int Rounds = 3;

// The calling thread's sleeps so far (each one ends with a wake-up), from /proc/thread-self/status.
long threadWakeups() {
    QFile status(QStringLiteral("/proc/thread-self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("voluntary_ctxt_switches:"))
            return line.mid(24).trimmed().toLong();
    }
    return -1;
}

struct IdleFigures {
    double cpuPercent = 0;
    double wakeupsPerSecond = 0;
};

// The event loop left alone for IdleMs: nothing of the bench's own wakes it in between.
IdleFigures measureIdle() {
    const long wakeups = threadWakeups();
    const double cpu = processCpu();
    const double wall = wallNow();
    QEventLoop loop;
    QTimer::singleShot(IdleMs, &loop, &QEventLoop::quit);
    loop.exec();
    const double took = wallNow() - wall;
    return {100.0 * (processCpu() - cpu) / took, double(threadWakeups() - wakeups) / took};
}

// The measurement itself, in a process whose window is on xcb.
int measure() {
    heading("program on rebuild: the window idle with a chosen file left alone, Auto off and on");
    BoxSimulator box;
    QTemporaryDir dir;
    if (!box.start() || !dir.isValid()) {
        std::printf("  FAILED: no pseudo-terminal or no temporary folder\n");
        return 1;
    }
    BenchWindow bench;
    MainWindow &window = bench.window;
    waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 5000);
    window.openPort(box.portPath());
    if (!waitUntil([&] { return window.connection().state() == ConnectionState::Connected; }, 5000)) {
        std::printf("  FAILED: the window did not connect to the simulated box\n");
        return 1;
    }
    // p16 asks for no part, so switching Auto on opens no dialog.
    findControl<QRadioButton>(window, familyRadioObjectName(Family::p16).toLatin1().constData())->setChecked(true);
    const QString path = dir.filePath(QStringLiteral("blink.hex"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(":0400000001020304F2\r\n:00000001FF\r\n") <= 0) {
        std::printf("  FAILED: cannot write %s\n", qPrintable(path));
        return 1;
    }
    file.close();
    window.openLocalFile(path);
    auto *autoBox = findControl<QCheckBox>(window, "CheckBoxAuto");
    if (!autoBox) {
        std::printf("  FAILED: the window has no Auto check box\n");
        return 1;
    }
    idle(FileNote::ShowMs + 500); // the file's note has gone again

    // Off and on in turns, so that a drift of the machine's load falls on both alike; the best round of each.
    IdleFigures off{1e9, 1e9}, on{1e9, 1e9};
    for (int round = 0; round < Rounds; ++round) {
        for (const bool checked : {false, true}) {
            autoBox->setChecked(checked);
            idle(FileNote::ShowMs + 500); // the note that switching put up has gone again
            const IdleFigures figures = measureIdle();
            IdleFigures &best = checked ? on : off;
            best.cpuPercent = std::min(best.cpuPercent, figures.cpuPercent);
            best.wakeupsPerSecond = std::min(best.wakeupsPerSecond, figures.wakeupsPerSecond);
        }
    }
    std::printf("  (%s, best of %d rounds of %d s each)\n", qPrintable(QGuiApplication::platformName()), Rounds,
                IdleMs / 1000);
    note("CPU, Auto off (whole process)", off.cpuPercent, "%");
    note("GUI thread wake-ups, Auto off", off.wakeupsPerSecond, "/s");
    judge("CPU, Auto on, file left alone", on.cpuPercent, "%", "as off, +0.05", on.cpuPercent <= off.cpuPercent + 0.05);
    judge("GUI thread wake-ups, Auto on, file left alone", on.wakeupsPerSecond, "/s", "as off, +1",
          on.wakeupsPerSecond <= off.wakeupsPerSecond + 1);
    return 0;
}

} // namespace

int main(int argc, char *argv[]) {
    // The window is measured on a private Xvfb; "here" measures on whatever platform this process has.
    QApplication app(argc, argv);
    if (!(argc > 1 && QByteArray(argv[1]) == "here") && QGuiApplication::platformName() != QLatin1String("xcb")) {
        bool started = false;
        const int code = rerunOnPrivateXvfb({QStringLiteral("here")}, &started);
        if (started)
            return code;
        std::printf("program on rebuild: no X server (Xvfb): measured on %s instead\n",
                    qPrintable(QGuiApplication::platformName()));
    }
    return measure();
}
