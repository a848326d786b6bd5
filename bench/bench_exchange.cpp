// What a command exchange costs while it waits, and how promptly its wait ends once the reply has gone quiet.
#include "BenchSupport.h"

#include "serial/SerialPort.h"
#include "tests/support/WindowQuery.h"
#include "tools/boxsim/BoxSimulator.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTimerEvent>

#include <algorithm>
#include <cstdio>

using namespace Bench;

namespace {

constexpr int QuietRuns = 10;

// Records when each 100 ms QTimer of the program ticks, seen before the tick is handled.
class TickRecorder : public QObject {
public:
    struct Tick {
        QObject *timer;
        double at;
    };
    QList<Tick> ticks;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Timer) {
            auto *timer = qobject_cast<QTimer *>(watched);
            if (timer && timer->interval() == 100 && !timer->isSingleShot())
                ticks.append({watched, wallNow()});
        }
        return false;
    }
};

bool connectWindow(MainWindow &window, BoxSimulator &box) {
    window.openPort(box.portPath());
    return waitUntil(
        [&] {
            return statusMessage(window).contains(QStringLiteral("connected")) &&
                   window.connection().state() == ConnectionState::Connected &&
                   findControl<QPushButton>(window, "BOpen")->isEnabled();
        },
        5000);
}

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

// A command the box never answers: the handler waits out the whole time-out.
bool silentBox(MainWindow &window, BoxSimulator &box) {
    heading("exchange, box silent: the ~1 s time-out wait");
    BoxBehaviour silent;
    silent.silent = true;
    box.setBehaviour(silent);
    if (!waitUntil([&] { return window.connection().canStartExchange(); }, 3000)) {
        std::printf("  FAILED: the exchange did not become idle\n");
        return false;
    }
    findControl<QLineEdit>(window, "EditSend")->setText(QStringLiteral("p14 help"));
    const double wall0 = wallNow();
    const double gui0 = threadCpu();
    const double process0 = processCpu();
    findControl<QPushButton>(window, "BtnSend")->click();
    const double wall = wallNow() - wall0;
    const double gui = threadCpu() - gui0;
    const double process = processCpu() - process0;
    if (!box.waitForReceived("p14 help\n", 1000)) {
        std::printf("  FAILED: the command never reached the box\n");
        return false;
    }
    note("wait inside the click handler", wall * 1000, "ms");
    report("GUI thread CPU during the wait", 100.0 * gui / wall, "% core", "< 5", 100.0 * gui / wall < 5);
    note("whole process (simulator thread included)", 100.0 * process / wall, "% core");

    // The box never sent its prompt, so the lamp stays lit; a prompt from the box puts it out.
    box.send("\r\r");
    return waitUntil([&] { return window.connection().canStartExchange(); }, 3000);
}

// A box that answers at once: from the last chunk to the handler's return, and from the second quiet tick after it.
bool answeringBox(MainWindow &window, BoxSimulator &box, TickRecorder &recorder) {
    heading("exchange, box answers at once: end of the wait after the reply");
    box.setBehaviour(BoxBehaviour{});

    // The idle tick is the only 100 ms repeating timer that ticks while no exchange runs.
    recorder.ticks.clear();
    idle(350);
    QObject *timer1 = recorder.ticks.isEmpty() ? nullptr : recorder.ticks.first().timer;
    for (const TickRecorder::Tick &tick : recorder.ticks) {
        if (tick.timer != timer1) {
            std::printf("  FAILED: more than one 100 ms timer ticks while idle\n");
            return false;
        }
    }
    if (!timer1) {
        std::printf("  FAILED: no 100 ms timer ticks while idle\n");
        return false;
    }

    double lastChunk = 0;
    const QMetaObject::Connection hook =
        QObject::connect(&window.connection(), &BoxConnection::textAppended, &window, [&] { lastChunk = wallNow(); });

    QList<double> quietToReturn, tickToReturn, cpuShare;
    for (int run = 0; run < QuietRuns; ++run) {
        if (!waitUntil([&] { return window.connection().canStartExchange(); }, 3000)) {
            std::printf("  FAILED: the exchange did not become idle\n");
            return false;
        }
        // Start at a different point between two ticks each time, so the reply does not always land just after one.
        idle(37 * run % 100);
        findControl<QLineEdit>(window, "EditSend")->setText(QStringLiteral("p14 help"));
        recorder.ticks.clear();
        lastChunk = 0;
        const double wall0 = wallNow();
        const double gui0 = threadCpu();
        findControl<QPushButton>(window, "BtnSend")->click();
        const double returned = wallNow();
        const double gui = threadCpu() - gui0;
        if (lastChunk <= wall0) {
            std::printf("  FAILED: no reply arrived during the wait\n");
            return false;
        }
        // The wait may end at the second idle tick after the last chunk.
        int quietTicks = 0;
        double secondTick = 0;
        for (const TickRecorder::Tick &tick : recorder.ticks) {
            if (tick.timer == timer1 && tick.at > lastChunk && ++quietTicks == 2) {
                secondTick = tick.at;
                break;
            }
        }
        if (secondTick == 0) {
            std::printf("  FAILED: the wait ended before the second quiet tick\n");
            return false;
        }
        quietToReturn << returned - lastChunk;
        tickToReturn << returned - secondTick;
        cpuShare << 100.0 * gui / (returned - wall0);
    }
    QObject::disconnect(hook);
    note("last chunk to return of the handler, median", median(quietToReturn) * 1000, "ms (rule: 100-200)");
    const double worst = *std::max_element(tickToReturn.begin(), tickToReturn.end());
    note("second quiet tick to end of the wait, median", median(tickToReturn) * 1e6, "us");
    note("  worst of the runs", worst * 1e6, "us");
    note("GUI thread CPU over the whole exchange, median", median(cpuShare), "% core");
    return true;
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    BenchWindow bench;
    MainWindow &window = bench.window;
    TickRecorder recorder;
    app.installEventFilter(&recorder);

    BoxSimulator box;
    if (!box.start()) {
        std::printf("exchange: no pseudo-terminal available\n");
        return 1;
    }
    if (!connectWindow(window, box)) {
        std::printf("exchange: the window did not accept the port (status \"%s\")\n",
                    qPrintable(statusMessage(window)));
        return 1;
    }
    idle(300);
    bool ok = silentBox(window, box);
    ok = ok && answeringBox(window, box, recorder);
    return ok ? 0 : 1;
}
