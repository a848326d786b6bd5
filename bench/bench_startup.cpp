// Start-up time to a shown main window, and the memory the idle window holds. Runs itself several times as a child.
#include "BenchSupport.h"

#include "ui/MainWindow.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

using namespace Bench;

namespace {

constexpr int Runs = 5;

// Seconds since this process was created, from the kernel's record (resolution one clock tick, usually 10 ms).
double sinceProcessStart()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The command name may hold blanks and parentheses; the fields after it are counted from its closing one.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double startTicks = fields.value(19).toDouble(); // field 22 of the whole line
    return seconds(CLOCK_BOOTTIME) - startTicks / double(sysconf(_SC_CLK_TCK));
}

// Counts paint events of the window and its children.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget *window) : m_window(window) {}
    int paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            (watched == m_window || m_window->isAncestorOf(static_cast<QWidget *>(watched))))
            ++paints;
        return false;
    }

private:
    QWidget *m_window;
};

int child(int argc, char *argv[])
{
    const double mainEntry = wallNow();
    QApplication app(argc, argv);
    const double appMade = wallNow();
    // The system's port list and device notices, as the program itself starts with them.
    MainWindow window;
    const double windowMade = wallNow();
    PaintCounter counter(&window);
    app.installEventFilter(&counter);
    window.show();
    waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed() && counter.paints > 0; },
              10000);
    QCoreApplication::processEvents(); // the rest of the first frame
    const double shown = wallNow();
    const double sinceStart = sinceProcessStart();

    idle(1000);
    std::printf("main=%.6f app=%.6f window=%.6f shown=%.6f sinceStart=%.6f rss=%.3f peak=%.3f\n", mainEntry, appMade,
                windowMade, shown, sinceStart, rssMiB(), peakRssMiB());
    return 0;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0)
        return child(argc, argv);

    QCoreApplication app(argc, argv);
    heading("start-up: process start to main window shown, then 1 s idle");
    QList<double> total, toMain, toApp, toWindow, toShown, kernelView, rss;
    for (int run = 0; run < Runs; ++run) {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const double spawned = wallNow();
        process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child")});
        if (!process.waitForFinished(30000) || process.exitCode() != 0) {
            std::printf("  run %d failed\n", run + 1);
            return 1;
        }
        QHash<QByteArray, double> v;
        for (const QByteArray &pair : process.readAllStandardOutput().trimmed().split(' ')) {
            const QList<QByteArray> kv = pair.split('=');
            v.insert(kv.value(0), kv.value(1).toDouble());
        }
        total << v["shown"] - spawned;
        toMain << v["main"] - spawned;
        toApp << v["app"] - v["main"];
        toWindow << v["window"] - v["app"];
        toShown << v["shown"] - v["window"];
        kernelView << v["sinceStart"];
        rss << v["rss"];
        std::printf("  run %d: %.0f ms (to main %.0f, QApplication %.0f, MainWindow %.0f, show and first paint %.0f;"
                    " kernel start record %.0f ms), resident %.1f MiB\n",
                    run + 1, total.last() * 1000, toMain.last() * 1000, toApp.last() * 1000, toWindow.last() * 1000,
                    toShown.last() * 1000, kernelView.last() * 1000, rss.last());
    }
    report("start-up to window shown, median of 5", median(total), "s", "< 0.25", median(total) < 0.25);
    note("  of which: exec to main()", median(toMain) * 1000, "ms");
    note("  of which: QApplication", median(toApp) * 1000, "ms");
    note("  of which: MainWindow constructor", median(toWindow) * 1000, "ms");
    note("  of which: show to first paint", median(toShown) * 1000, "ms");
    note("same, from the kernel's start record (10 ms steps)", median(kernelView), "s");
    report("resident after 1 s idle (VmRSS), median", median(rss), "MiB", "< 60", median(rss) < 60);
    return 0;
}
