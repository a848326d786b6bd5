// tallowin-boxsim: a simulated programmer box on a pseudo-terminal, for trying the program without hardware.
#include "BoxFaults.h"
#include "BoxSimulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <optional>

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Simulated PIC programmer box on a pseudo-terminal.");
    parser.addHelpOption();
    const QCommandLineOption noBanner("no-banner", "Do not answer the probe.");
    const QCommandLineOption bannerDelay("banner-delay", "Answer the probe after <ms>.", "ms", "0");
    const QCommandLineOption silent("silent", "Answer no command.");
    const QCommandLineOption noPrompt("no-prompt", "End replies without the prompt.");
    const QCommandLineOption noEcho("no-echo", "Do not echo command lines.");
    const QCommandLineOption chunk("chunk", "Send replies in chunks of <n> bytes.", "n", "0");
    const QCommandLineOption chunkDelay("chunk-delay", "Pause <ms> between chunks.", "ms", "0");
    const QCommandLineOption replyDelay("reply-delay", "Answer commands after <ms>.", "ms", "0");
    const QCommandLineOption uploadFail("upload-fail", "Reject upload line <n> (0-based).", "n", "-1");
    const QCommandLineOption baud("baud",
                                  "Pace both directions of the line at <rate> baud: every byte takes 10 bit times on "
                                  "the wire, bytes arrive one after another, and the box acts on a byte only once it "
                                  "has arrived. Off by default: the pseudo-terminal moves bytes at once.",
                                  "rate", "0");
    const QCommandLineOption adapterLatency(
        "adapter-latency",
        "Hold what the box sends like an FTDI USB adapter with its latency timer at <ms>: the held bytes go to the "
        "program <ms> after the first of them was held, or at once when 62 are waiting. Off by default.",
        "ms", "0");
    const QCommandLineOption faults(
        "faults",
        "Behave as the fault campaign's scenario <seed> draws (the box's faults only; the other options are "
        "ignored). The scenario is printed: its faults, and the file and commands it was drawn for.",
        "seed");
    parser.addOptions({noBanner, bannerDelay, silent, noPrompt, noEcho, chunk, chunkDelay, replyDelay, uploadFail, baud,
                       adapterLatency, faults});
    parser.process(app);

    BoxBehaviour behaviour;
    behaviour.sendBanner = !parser.isSet(noBanner);
    behaviour.bannerDelayMs = parser.value(bannerDelay).toInt();
    behaviour.silent = parser.isSet(silent);
    behaviour.sendPrompt = !parser.isSet(noPrompt);
    behaviour.echo = !parser.isSet(noEcho);
    behaviour.chunkSize = parser.value(chunk).toInt();
    behaviour.chunkDelayMs = parser.value(chunkDelay).toInt();
    behaviour.replyDelayMs = parser.value(replyDelay).toInt();
    behaviour.uploadFailAfterLines = parser.value(uploadFail).toInt();
    bool baudOk = false;
    bool latencyOk = false;
    behaviour.baudRate = parser.value(baud).toInt(&baudOk);
    behaviour.adapterLatencyMs = parser.value(adapterLatency).toInt(&latencyOk);
    if (!baudOk || behaviour.baudRate < 0 || !latencyOk || behaviour.adapterLatencyMs < 0) {
        std::fprintf(stderr, "--baud and --adapter-latency take a whole number, 0 or more\n");
        return 2;
    }

    std::optional<FaultPlan> plan;
    if (parser.isSet(faults)) {
        bool seedOk = false;
        const quint64 seed = parser.value(faults).toULongLong(&seedOk);
        if (!seedOk) {
            std::fprintf(stderr, "--faults takes a whole number, 0 or more\n");
            return 2;
        }
        plan = drawFaultPlan(seed);
        behaviour = plan->box;
    }

    // Block the stop signals before the box's thread starts, so that only sigwait below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    BoxSimulator box;
    if (!box.start(behaviour)) {
        std::fprintf(stderr, "No pseudo-terminal available\n");
        return 1;
    }
    if (plan && plan->leftInUploadMode)
        box.leaveInUploadMode();
    if (plan)
        std::printf("Scenario: %s\n", qPrintable(describeFaultPlan(*plan)));
    std::printf("Simulated box ready on %s\n", qPrintable(box.portPath()));
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    return 0;
}
