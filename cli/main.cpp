// tallowin-cli: the box's commands from a shell or a script, over the same connection core as the window.
#include "CliOutput.h"
#include "CliPlan.h"
#include "ExitCodes.h"
#include "PortRun.h"
#include "box/AdapterWait.h"
#include "serial/PortSource.h"
#include "serial/UdevDeviceNotices.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Set by Ctrl+C; every port's run looks at it while it waits and between the lines of an upload.
std::atomic<bool> interrupted{false};

void onInterrupt(int) {
    interrupted = true;
}

void catchInterrupt() {
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // A second Ctrl+C ends the program at once, should a run not come back.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void print(std::FILE *to, const QString &text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
}

} // namespace

int main(int argc, char *argv[]) {
    catchInterrupt();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tallowin-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TALLOWIN_VERSION));

    const CliParseResult parsed = parseCli(app.arguments().mid(1));
    if (!parsed.error.isEmpty()) {
        print(stderr, QStringLiteral("tallowin-cli: %1\n").arg(parsed.error));
        print(stderr, QStringLiteral("Try 'tallowin-cli --help'.\n"));
        return ExitCode::Usage;
    }
    CliPlan plan = parsed.plan;
    switch (plan.action) {
    case CliPlan::Action::Help:
        print(stdout, cliUsage());
        return ExitCode::Ok;
    case CliPlan::Action::Version:
        print(stdout, QStringLiteral("tallowin-cli %1\n").arg(QCoreApplication::applicationVersion()));
        return ExitCode::Ok;
    case CliPlan::Action::ListPorts:
        // The entries of the port settings dialog's list.
        for (const QString &entry : BuildPortList(SystemPortSource()))
            print(stdout, entry + QLatin1Char('\n'));
        return ExitCode::Ok;
    case CliPlan::Action::Run:
        break;
    }

    if (plan.waitForAdapterSecs) {
        UdevDeviceNotices notices;
        SystemPortSource ports;
        AdapterWait waiter(notices, ports, PortBook::ArrivalPauseMs);
        if (!notices.isListening())
            print(stderr, QStringLiteral("tallowin-cli: udev is not available: no adapter can be seen arriving\n"));
        print(stderr, QStringLiteral("tallowin-cli: waiting for an adapter to be plugged in\n"));
        const QString port = waiter.wait(*plan.waitForAdapterSecs * 1000, interrupted);
        if (interrupted) {
            print(stderr, QStringLiteral("tallowin-cli: interrupted\n"));
            return ExitCode::Interrupted;
        }
        if (port.isEmpty()) {
            print(
                stderr,
                QStringLiteral("tallowin-cli: no adapter was plugged in within %1 s\n").arg(*plan.waitForAdapterSecs));
            return ExitCode::NoBox;
        }
        print(stderr, QStringLiteral("tallowin-cli: adapter on %1\n").arg(port));
        plan.ports << port;
    }

    // Each port runs on a thread of its own: an upload blocks its thread while it streams, and the boxes of a gang
    // are programmed at the same time.
    CliOutput out(plan.raw, plan.ports.size() > 1);
    const qsizetype count = plan.ports.size();
    std::vector<int> codes(size_t(count), ExitCode::Ok);
    QStringList summaries(count);
    std::vector<std::unique_ptr<QThread>> threads;
    for (qsizetype i = 0; i < count; ++i) {
        threads.emplace_back(QThread::create([&, i] {
            PortRun run(plan, plan.ports.at(i), out, interrupted);
            codes[size_t(i)] = run.run();
            summaries[i] = run.summary();
        }));
        threads.back()->start();
    }
    for (const auto &thread : threads)
        thread->wait();

    int code = ExitCode::Ok;
    for (qsizetype i = 0; i < count; ++i) {
        if (code == ExitCode::Ok)
            code = codes[size_t(i)];
    }
    if (count > 1) {
        for (const QString &summary : summaries)
            out.errLine(summary);
    }
    return code;
}
