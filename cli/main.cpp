// tallowin-cli: the box's commands from a shell or a script, over the same connection core as the window.
#include "CliOutput.h"
#include "CliPlan.h"
#include "ExitCodes.h"
#include "PortRun.h"
#include "box/AdapterWait.h"
#include "serial/PortSource.h"
#include "serial/StandardStreams.h"
#include "serial/UdevDeviceNotices.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace {

// The first SIGINT or SIGTERM; every port's run looks at it while it waits and between the lines of an upload.
std::atomic<int> stopSignal{0};
// Until the ports are opened nothing needs closing: the handler itself ends the program, wherever the main thread
// is (reading a large file, waiting for an adapter).
std::atomic<bool> exitInHandler{true};

void onStopSignal(int sig) {
    int none = 0;
    if (!stopSignal.compare_exchange_strong(none, sig))
        return; // the first signal decides; its run is already ending
    if (exitInHandler) {
        static const char Interrupted[] = "tallowin-cli: interrupted\n";
        static const char Terminated[] = "tallowin-cli: terminated\n";
        if (sig == SIGTERM) [[maybe_unused]]
            const ssize_t n = ::write(STDERR_FILENO, Terminated, sizeof Terminated - 1);
        else [[maybe_unused]]
            const ssize_t n = ::write(STDERR_FILENO, Interrupted, sizeof Interrupted - 1);
        ::_exit(ExitCode::forSignal(sig));
    }
}

void catchSignals() {
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigfillset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A reader that goes away (| head -1) must not end the run half way: writes to it fail with EPIPE instead.
    std::signal(SIGPIPE, SIG_IGN);
}

// Writes text whole; false when it could not be written (errno tells why).
bool print(int fd, const QString &text) {
    const QByteArray bytes = text.toUtf8();
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += n;
    }
    return true;
}

// The exit code for text meant for standard output: Ok, or OutputFailed with a message when it could not be
// written (a reader that went away is no failure).
int printOut(const QString &text) {
    if (print(STDOUT_FILENO, text) || errno == EPIPE)
        return ExitCode::Ok;
    print(STDERR_FILENO, QStringLiteral("tallowin-cli: cannot write standard output: %1\n")
                             .arg(QString::fromLocal8Bit(std::strerror(errno))));
    return ExitCode::OutputFailed;
}

} // namespace

int main(int argc, char *argv[]) {
    // Before anything is opened: the port must never become standard input, output or error.
    openClosedStandardStreams();
    catchSignals();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tallowin-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TALLOWIN_VERSION));

    const CliParseResult parsed = parseCli(app.arguments().mid(1));
    if (!parsed.error.isEmpty()) {
        print(STDERR_FILENO, QStringLiteral("tallowin-cli: %1\n").arg(parsed.error));
        print(STDERR_FILENO, QStringLiteral("Try 'tallowin-cli --help'.\n"));
        return ExitCode::Usage;
    }
    CliPlan plan = parsed.plan;
    switch (plan.action) {
    case CliPlan::Action::Help:
        return printOut(cliUsage());
    case CliPlan::Action::Version:
        return printOut(QStringLiteral("tallowin-cli %1\n").arg(QCoreApplication::applicationVersion()));
    case CliPlan::Action::ListPorts: {
        // The entries of the port settings dialog's list.
        QString entries;
        for (const QString &entry : BuildPortList(SystemPortSource()))
            entries += entry + QLatin1Char('\n');
        return printOut(entries);
    }
    case CliPlan::Action::Run:
        break;
    }

    const bool quiet = plan.verbosity == CliPlan::Verbosity::Quiet;
    if (!quiet) {
        for (const QString &note : parsed.notes)
            print(STDERR_FILENO, QStringLiteral("tallowin-cli: %1\n").arg(note));
    }
    if (plan.waitForAdapterSecs) {
        UdevDeviceNotices notices;
        SystemPortSource ports;
        AdapterWait waiter(notices, ports, PortBook::ArrivalPauseMs);
        if (!notices.isListening())
            print(STDERR_FILENO,
                  QStringLiteral("tallowin-cli: udev is not available: no adapter can be seen arriving\n"));
        if (!quiet)
            print(STDERR_FILENO, QStringLiteral("tallowin-cli: waiting for an adapter to be plugged in\n"));
        const QString port = waiter.wait(*plan.waitForAdapterSecs * 1000);
        if (port.isEmpty()) {
            print(
                STDERR_FILENO,
                QStringLiteral("tallowin-cli: no adapter was plugged in within %1 s\n").arg(*plan.waitForAdapterSecs));
            return ExitCode::NoBox;
        }
        if (!quiet)
            print(STDERR_FILENO, QStringLiteral("tallowin-cli: adapter on %1\n").arg(port));
        plan.ports << port;
    }

    CliOutput out(plan, plan.ports.size() > 1, &stopSignal);
    if (!plan.logPath.isEmpty()) {
        QString why;
        if (!out.openLog(plan.logPath, &why)) {
            print(STDERR_FILENO, QStringLiteral("tallowin-cli: %1\n").arg(why));
            return ExitCode::Usage;
        }
    }

    // From here on a signal ends the runs, which close their ports.
    exitInHandler = false;

    // Each port runs on a thread of its own: an upload blocks its thread while it streams, and the boxes of a gang
    // are programmed at the same time.
    const qsizetype count = plan.ports.size();
    struct Outcome {
        int code = ExitCode::Ok;
        QString summary;
    };
    // Handed back under a std::mutex, an ordering ThreadSanitizer sees; QThread::wait() orders through Qt's own
    // futex-based mutex, which it does not.
    std::mutex outcomesMutex;
    std::vector<Outcome> outcomes(static_cast<size_t>(count));
    std::vector<std::unique_ptr<QThread>> threads;
    for (qsizetype i = 0; i < count; ++i) {
        threads.emplace_back(QThread::create([&, i] {
            PortRun run(plan, plan.ports.at(i), out, stopSignal);
            Outcome outcome{run.run(), run.summary()};
            const std::lock_guard lock(outcomesMutex);
            outcomes[size_t(i)] = std::move(outcome);
        }));
        threads.back()->start();
    }
    for (const auto &thread : threads)
        thread->wait();

    const std::lock_guard lock(outcomesMutex);
    int code = ExitCode::Ok;
    for (const Outcome &outcome : outcomes) {
        if (code == ExitCode::Ok)
            code = outcome.code;
    }
    if (count > 1) {
        for (const Outcome &outcome : outcomes)
            out.errLine(outcome.summary);
    }
    // The last records (the ports' summaries) may be the first that cannot be written.
    if (code == ExitCode::Ok && out.outputFailed())
        code = ExitCode::OutputFailed;
    return code;
}
