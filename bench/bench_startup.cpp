// Start-up time to a shown main window, and the memory the idle window holds. Runs itself several times as a child.
// Then, when Xvfb and CuteCom are installed, the built program against CuteCom, pair by pair on a private X server:
// the time from starting each to the mapping of its main window.
#include "BenchSupport.h"

#include "ui/MainWindow.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Bench;

namespace {

constexpr int Runs = 5;

// Seconds since this process was created, from the kernel's record (resolution one clock tick, usually 10 ms).
double sinceProcessStart() {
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
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            (watched == m_window || m_window->isAncestorOf(static_cast<QWidget *>(watched))))
            ++paints;
        return false;
    }

private:
    QWidget *m_window;
};

int child(int argc, char *argv[]) {
    const double mainEntry = wallNow();
    QApplication app(argc, argv);
    const double appMade = wallNow();
    // The system's port list and device notices, as the program itself starts with them.
    MainWindow window;
    const double windowMade = wallNow();
    PaintCounter counter(&window);
    app.installEventFilter(&counter);
    window.show();
    waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed() && counter.paints > 0; }, 10000);
    QCoreApplication::processEvents(); // the rest of the first frame
    const double shown = wallNow();
    const double sinceStart = sinceProcessStart();

    idle(1000);
    std::printf("main=%.6f app=%.6f window=%.6f shown=%.6f sinceStart=%.6f rss=%.3f peak=%.3f\n", mainEntry, appMade,
                windowMade, shown, sinceStart, rssMiB(), peakRssMiB());
    return 0;
}

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

constexpr int MappedPairs = 21;
// The goal: the program's window is mapped in at most this share of CuteCom's time.
constexpr double MappedRatioGoal = 0.65;

// A private X server with a free display number.
struct PrivateX {
    QProcess server;
    QString display;

    bool start() {
        server.start(QStringLiteral("Xvfb"),
                     {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                      QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                      QStringLiteral("-noreset")});
        if (!server.waitForStarted(10000))
            return false;
        QByteArray printed;
        const QDeadlineTimer deadline(20000);
        while (!printed.contains('\n') && !deadline.hasExpired() && server.state() == QProcess::Running) {
            server.waitForReadyRead(100);
            printed += server.readAllStandardOutput();
        }
        display = QLatin1Char(':') + QString::fromLatin1(printed.trimmed());
        return printed.contains('\n');
    }
    ~PrivateX() {
        server.terminate();
        server.waitForFinished(5000);
    }
};

// Seconds from starting program until the server maps a top-level window of it wider than 100 pixels (Qt also maps
// a tiny leader window), measured by the server's notice on the root window; negative when none came within 10 s.
// The program is killed afterwards. Each start gets a fresh home and runtime folder: no lock, no saved state.
double secondsToMappedWindow(const QString &display, const QString &program) {
    xcb_connection_t *connection = xcb_connect(display.toLatin1().constData(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return -1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr)); // the mask is in place

    QTemporaryDir home;
    const QByteArray homePath = QFile::encodeName(home.path());
    const QByteArray runtime = homePath + "/runtime";
    ::mkdir(runtime.constData(), 0700);
    const QByteArray programPath = QFile::encodeName(program);
    const QByteArray displayName = display.toLatin1();
    const double started = wallNow();
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("DISPLAY", displayName.constData(), 1);
        ::setenv("HOME", homePath.constData(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.constData(), 1);
        ::setenv("LANG", "C.UTF-8", 1);
        ::unsetenv("QT_QPA_PLATFORM");
        ::unsetenv("WAYLAND_DISPLAY");
        if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr))
            ::_exit(126);
        ::execlp(programPath.constData(), programPath.constData(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    double mapped = -1;
    const QDeadlineTimer deadline(10000);
    while (mapped < 0 && !deadline.hasExpired() && !xcb_connection_has_error(connection)) {
        xcb_generic_event_t *event = xcb_poll_for_event(connection);
        if (!event) {
            ::usleep(200);
            continue;
        }
        if ((event->response_type & 0x7F) == XCB_MAP_NOTIFY) {
            const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
            xcb_get_geometry_reply_t *geometry =
                xcb_get_geometry_reply(connection, xcb_get_geometry(connection, map->window), nullptr);
            if (geometry && geometry->width > 100 && !map->override_redirect)
                mapped = wallNow() - started;
            free(geometry);
        }
        free(event);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    xcb_disconnect(connection);
    return mapped;
}

// The program against CuteCom, in turn, pair by pair: the median ratio holds when the machine's speed drifts.
int compareWithCuteCom(const QString &program) {
    heading("start-up to a mapped window on Xvfb, against CuteCom");
    const QString cutecom = QStandardPaths::findExecutable(QStringLiteral("cutecom"));
    if (cutecom.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
        std::printf("  skipped: Xvfb or CuteCom is not installed\n");
        return 0;
    }
    PrivateX x;
    if (!x.start()) {
        std::printf("  skipped: Xvfb did not start\n");
        return 0;
    }
    QList<double> ours, theirs, ratios;
    for (int pair = 0; pair < MappedPairs; ++pair) {
        const double a = secondsToMappedWindow(x.display, program);
        const double b = secondsToMappedWindow(x.display, cutecom);
        if (a <= 0 || b <= 0) {
            std::printf("  pair %d: a window did not map (%.3f s, %.3f s)\n", pair + 1, a, b);
            continue;
        }
        ours << a;
        theirs << b;
        ratios << a / b;
    }
    if (ratios.isEmpty())
        return 1;
    note("tallowin to a mapped window, median", median(ours) * 1000, "ms");
    note("CuteCom to a mapped window, median", median(theirs) * 1000, "ms");
    note("worst pair", *std::max_element(ratios.begin(), ratios.end()), "x");
    judge("start-up against CuteCom, median of the pairs' ratios", median(ratios), "x", "<= 0.65",
          median(ratios) <= MappedRatioGoal);
    return 0;
}

} // namespace

int main(int argc, char *argv[]) {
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
    return compareWithCuteCom(QStringLiteral(TALLOWIN_PROGRAM));
}
