// tallowin-screenshot: draws the main window connected to the simulated box, after "id" and "config" on a p14 part,
// into a PNG file. docs/make-screenshot.sh runs it to keep the README's picture current.
#include "serial/DeviceNotices.h"
#include "serial/PortSource.h"
#include "tests/support/WindowQuery.h"
#include "tools/boxsim/BoxSimulator.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>

#include <cstdio>
#include <functional>

namespace {

// No system ports: the window must not pick up whatever adapter the machine that draws the picture has.
class NoPorts : public PortSource {
public:
    QList<PortInfo> ports() const override { return {}; }
};

bool waitFor(const std::function<bool()> &done, int msecs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > msecs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

int fail(const char *what) {
    std::fprintf(stderr, "tallowin-screenshot: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    if (argc != 2)
        return fail("usage: tallowin-screenshot OUTPUT.png");

    BoxSimulator box;
    if (!box.start())
        return fail("no pseudo-terminal for the simulated box");
    NoPorts ports;
    DeviceNotices notices;
    MainWindow window(&ports, &notices);
    window.show();

    window.openPort(box.portPath());
    // Connected once the box's banner came back and the port controls are usable again.
    if (!waitFor(
            [&] {
                return statusMessage(window).contains(QLatin1String("connected")) && window.connection().bannerSeen() &&
                       findControl<QPushButton>(window, "BOpen")->isEnabled();
            },
            5000))
        return fail("the window did not connect to the simulated box");

    findControl<QRadioButton>(window, "RadioButton4")->setChecked(true); // p14
    findControl<QRadioButton>(window, "RadioButtonLVP")->setChecked(true);
    for (const char *name : {"BtnID", "BtnConfig"}) {
        findControl<QPushButton>(window, name)->click();
        if (!waitFor([&] { return window.connection().canStartExchange(); }, 5000))
            return fail("the simulated box did not answer");
    }
    // Let the console paint what arrived last.
    waitFor([] { return false; }, 200);

    if (!window.grab().save(QString::fromLocal8Bit(argv[1]), "PNG"))
        return fail("cannot write the picture");
    return 0;
}
