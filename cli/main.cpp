// tallowin-cli: the box's commands from a shell or a script, over the same connection core as the window.
#include "CliHelp.h"
#include "CliOutput.h"
#include "CliPlan.h"
#include "CliSession.h"
#include "ExitCodes.h"
#include "PortRun.h"
#include "commands/NativeFileName.h"
#include "serial/PortSource.h"
#include "serial/StandardStreams.h"
#include "serial/UdevDeviceNotices.h"

#include <QCoreApplication>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace {

// The first SIGINT, SIGTERM or SIGHUP; every port's run looks at it while it waits and between the lines of an
// upload.
std::atomic<int> stopSignal{0};
// Until the run starts nothing needs closing: the handler itself ends the program, wherever the main thread is
// (reading a large file).
std::atomic<bool> exitInHandler{true};

// Writes text to standard error from a signal handler (write() only).
void writeFromHandler(const char *text) {
    size_t length = 0;
    while (text[length] != '\0')
        ++length;
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text, length);
}

void onStopSignal(int sig) {
    int none = 0;
    if (!stopSignal.compare_exchange_strong(none, sig))
        return; // the first signal decides; its run is already ending
    if (exitInHandler) {
        const int code = ExitCode::forSignal(sig);
        writeFromHandler("tallowin-cli: ");
        writeFromHandler(ExitCode::signalWord(code));
        writeFromHandler("\n");
        ::_exit(code);
    }
}

void catchSignals() {
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigfillset(&action.sa_mask);
    for (const ExitCode::StopSignal &stop : ExitCode::StopSignals) {
        // A hang-up that the starting shell ignores (nohup) stays ignored: the run is meant to outlive the terminal.
        struct sigaction inherited = {};
        if (stop.signal == SIGHUP && sigaction(SIGHUP, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN)
            continue;
        sigaction(stop.signal, &action, nullptr);
    }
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

    // The arguments as given: a file name that is not valid UTF-8 keeps its bytes (Qt's own list would turn them
    // into U+FFFD, naming a file that does not exist).
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << fileNameFromNative(QByteArray(argv[i]));
    const CliParseResult parsed = parseCli(arguments);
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
    CliOutput out(plan, plan.ports.size() > 1, &stopSignal);
    if (!plan.logPath.isEmpty()) {
        QString why;
        if (!out.openLog(plan.logPath, &why)) {
            print(STDERR_FILENO, QStringLiteral("tallowin-cli: %1\n").arg(why));
            return ExitCode::Usage;
        }
    }
    if (!plan.reportPath.isEmpty()) {
        QString why;
        if (!out.openReport(plan.reportPath, &why)) {
            print(STDERR_FILENO, QStringLiteral("tallowin-cli: %1\n").arg(why));
            return ExitCode::Usage;
        }
    }

    // From here on a signal ends the runs, which close their ports.
    exitInHandler = false;

    UdevDeviceNotices notices;
    SystemPortSource ports;
    CliSession session(plan, out, stopSignal, notices, ports, notices.isListening());
    return session.run();
}
