// tallowin-campaign: the fault campaign. Lanes run scenarios drawn from consecutive seeds, each lane with its own
// simulated box (and its own long-lived connection core), and the oracle judges each. A broken invariant is printed
// with its seed and the one command that replays it.
#include "Oracle.h"
#include "Scenario.h"
#include "box/HexUpload.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// A figure of /proc/self/status in KiB (VmRSS, VmHWM).
qint64 statusKiB(const QByteArray &field) {
    // Linux only: elsewhere the file cannot be opened and the figure is 0, so the memory line of
    // the summary prints zeros and nothing fails.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // Files under /proc report a size of 0, so the text is read in one go and split, not read line
    // by line until an end that the size would announce at once.
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The colon keeps a field from matching a longer name that starts the same. "VmRSS:
        // 12345 kB" loses the name and colon, is trimmed to "12345 kB", and its first word gives
        // 12345.
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    // A missing field reads as 0 too. The lanes use 0 in rssEarlyKiB as "not taken yet", so a
    // failed reading is simply tried again after the next scenario.
    return 0;
}

// The figures all lanes add to. A lane holds the mutex from its first addition for a scenario to
// its printed report; main reads without the mutex, but only once every lane's thread has ended.
struct Tally {
    std::mutex mutex;
    qint64 scenarios = 0;
    qint64 cliScenarios = 0;
    qint64 violations = 0;
    qint64 boxFellBehind = 0;       // scenarios not judged: their box paused mid-answer for want of CPU
    qint64 signalled = 0;           // command-line runs drawn with a signal
    qint64 endedBeforeBoxHeard = 0; // ... that it ended before any byte reached the box
    // The serial column: scenarios drawn with it, the numbers their boxes were programmed with, and the scenarios
    // that wrote a number twice or passed a round whose number the box never acted on (judged, not fallen behind).
    qint64 serialRows = 0, serialsProgrammed = 0, serialDuplicates = 0, serialUndecodable = 0;
    // A scenario adds one under each kind in its plan, so these counts need not sum to the number
    // of scenarios.
    QMap<QString, qint64> kinds;
    // Both figures and the seed come from one run. The highest share is kept apart because another
    // run may hold it: 900 ms of 1000 is 90 %, while the longer 5000 ms of 20000 is only 25 %.
    qint64 longestMs = 0, longestBoundMs = 0;
    quint64 longestSeed = 0;
    double highestShare = 0;
    quint64 highestShareSeed = 0;
    qint64 rssEarlyKiB = 0; // once a tenth of the scenarios (or of the time) has run
    // A lane's time on scenarios that kept every invariant and on those that broke one: a broken one often waits
    // out its bound, so the rate without the faults found is the lanes over the first figure.
    qint64 keptMs = 0, brokenMs = 0;
};

// Filled in by main before the first lane starts and only read from then on, which is why the
// lanes share it without a lock. A list of seeds takes precedence over firstSeed, count and
// seconds.
struct Settings {
    QString cliProgram;
    QString selfProgram;
    quint64 firstSeed = 1;
    qint64 count = 300;
    qint64 seconds = 0; // run by time instead of count
    int lanes = 12;
    QList<quint64> seeds; // run these seeds instead of consecutive ones
};

// Seeds that drew a fault users met, one per fault: a campaign of these alone must keep every invariant.
struct PinnedSeed {
    quint64 seed;
    // Printed beside the seed for the reader; nothing compares it with what the scenario really
    // draws.
    const char *finds;
};
// Only the number is kept, and drawFaultPlan turns it into the scenario. A change to how plans are
// drawn can therefore leave a seed without the fault its text describes, so the texts have to be
// checked again after one.
const PinnedSeed PinnedSeeds[] = {
    {45, "a late refusal after the end marker (a line end at once, the verdict later): nothing on temp.hex"},
    {300, "the same through the connection core"},
    {117, "--fail-on's words in the answer after the end marker refuse the file"},
    {995, "a box that says \"0 errors\" after the end marker stored the file: the upload passes"},
    {55, "a line count other than the lines sent is a refusal"},
    {113, "the same through the connection core"},
    {83, "a box that chatters on after its verdict: the stream ends within its bound (connection core)"},
    {14, "--loop: no round after the log could not be written"},
    {94, "--watch: no round after the log could not be written"},
    {218, "--watch: no round after standard output could not be written"},
    {395, "--log to a FIFO without reader: the run ends within its bound, not 0"},
    {361, "a log reader that stopped reading: SIGTERM still ends the run within its bound"},
    {2314, "SIGHUP during a stream: the end marker goes out and the run ends with 129"},
    {145, "--watch: the same bytes saved again after a failed round get a round"},
    {648, "--watch: the bytes before a version that failed the check, saved again, get a round"},
    {396, "a record of a refused upload names no line that never went out (--log)"},
    {106, "the same with --json"},
    {63, "--loop --wait-for-adapter with no adapter: zero rounds are no success"},
    {158, "text before the last line's ready mark, then a late refusal: nothing on temp.hex (connection core)"},
    {164, "the same with the verdict's pause and a refusal in the box's own words (connection core)"},
};

QString replayCommand(const Settings &settings, quint64 seed) {
    return QStringLiteral("%1 --replay %2").arg(settings.selfProgram).arg(seed);
}

// A simulated box whose thread got no CPU for as long as the program's quiet after an answer paused where no box
// pauses, in the middle of what it said: the program then rightly took the answer as over. Such a scenario broke no
// promise of the program's and is reported apart, not judged (a machine this busy shows in how many there are).
bool boxFellBehind(const ScenarioLane::Result &result) {
    // The limit itself already counts as fallen behind. The invariants are still worked out for
    // such a scenario; this answer only decides the heading it is reported under and the figures
    // it is added to.
    return result.run.boxLateMs >= HexUpload::AnswerQuietMs;
}

// Called with the tally's mutex held, so the reports of two lanes cannot mix on standard output.
void report(const Settings &settings, const ScenarioLane::Result &result, const QStringList &broken) {
    QString text = boxFellBehind(result) ? QStringLiteral("NOT JUDGED (the box fell %1 ms behind its line) %2\n")
                                               .arg(result.run.boxLateMs)
                                               .arg(describeFaultPlan(result.plan))
                                         : QStringLiteral("VIOLATION %1\n").arg(describeFaultPlan(result.plan));
    // Each line begins with its invariant's number, which completes the words put before it:
    // "invariant 9 ...".
    for (const QString &line : broken)
        text += QStringLiteral("  invariant %1\n").arg(line);
    // The core face leaves the command line empty, as it starts no process.
    if (!result.run.commandLine.isEmpty())
        text += QStringLiteral("  ran: %1\n").arg(result.run.commandLine);
    text += QStringLiteral("  replay: %1\n").arg(replayCommand(settings, result.plan.seed));
    // Written with fputs because the text may hold percent signs, which printf would take for
    // formats.
    std::fputs(qPrintable(text), stdout);
    // Flushed at once so that a violation is readable while the campaign still runs, and is kept
    // if the process ends without flushing.
    std::fflush(stdout);
}

// Runs one scenario on a lane of its own and prints what was seen before the verdict. The lane is
// new, so its list of serial numbers programmed earlier starts empty, unlike that of a lane deep
// in a campaign. Returns 0 when every invariant held, 1 when one broke, 2 when there was no box to
// run on.
int replay(const Settings &settings, quint64 seed) {
    ScenarioLane lane(settings.cliProgram);
    if (!lane.ready()) {
        std::fprintf(stderr, "no pseudo-terminal for the simulated box\n");
        return 2;
    }
    const ScenarioLane::Result result = lane.run(seed);
    const RunSeen &run = result.run;
    std::printf("%s\n", qPrintable(describeFaultPlan(result.plan)));
    // The program's output is percent-encoded except for the listed punctuation, spaces and line
    // ends: control bytes show up as %1B and the like instead of acting on the terminal.
    if (!run.commandLine.isEmpty())
        std::printf("ran: %s\nexit %d%s, %lld ms (bound %lld ms)\nstdout: %s\nstderr: %s\n",
                    qPrintable(run.commandLine), run.exitCode, run.crashed ? " (crashed)" : "", qint64(run.elapsedMs),
                    qint64(run.boundMs), run.out.toPercentEncoding(" :()~.,;\n\"'/").constData(),
                    run.err.toPercentEncoding(" :()~.,;\n\"'/").constData());
    else
        std::printf("connection core: %s, %lld ms (bound %lld ms)\n", run.success ? "success" : "failure reported",
                    qint64(run.elapsedMs), qint64(run.boundMs));
    for (const RunSeen::Press &press : run.presses)
        std::printf("press %s: %s, %lld acts\n", qPrintable(press.word), qPrintable(press.how), qint64(press.actCount));
    // These are the acts of the lane's own box; those of a gang's other boxes are not listed.
    for (const BoxAct &act : run.acts) {
        std::printf("box acted: %s %s %s %s, %lld lines%s%s\n", act.family.constData(), act.device.constData(),
                    act.word.constData(), act.file.constData(), qint64(act.lines.size()),
                    act.succeeded ? "" : ", failed", act.afterBrokenUpload ? ", after a failed stream" : "");
        // Lines are shown only where they differ from the plan's file. Each is marked by whether
        // the file holds it anywhere, not by its position: with the second of three lines lost,
        // two "file" lines appear, and the gap is what to look for. A line changed by a serial
        // number shows as "other".
        if (act.held && act.lines != result.plan.hexLines) {
            for (const QByteArray &line : act.lines)
                std::printf("  %s: %s\n", result.plan.hexLines.contains(line) ? "file " : "other",
                            line.toPercentEncoding(" :()~.,;\"'/").constData());
        }
    }
    // The first outcome that applies is named, and the free text comes last because it describes
    // what happened in none of the other cases.
    std::printf("next run: %s\n", result.next.works                ? "works"
                                  : result.next.saysSwitchOffAndOn ? "says switch the box off and on"
                                  : result.next.portGone           ? "the port is gone"
                                                                   : qPrintable(result.next.detail));
    if (result.run.boxLateMs > 0)
        std::printf("the box fell %lld ms behind its line at most\n", result.run.boxLateMs);
    // Here a box that fell behind is judged all the same and can lead to exit code 1. The lateness
    // printed above is there to weigh the verdict by.
    const QStringList broken = brokenInvariants(result);
    for (const QString &line : broken)
        std::printf("VIOLATION of invariant %s\n", qPrintable(line));
    if (broken.isEmpty())
        std::printf("no invariant broken\n");
    return broken.isEmpty() ? 0 : 1;
}

} // namespace

// Reads the options, serves --replay and --describe and ends there, or else starts the lanes,
// watches them until all have ended and prints the summary. Exit codes: 0 for no violation, 1 for
// a violation, a core that never returned or a kind never drawn, 2 when the campaign could not
// run.
int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "The fault campaign: scenarios of a simulated box with faults, through tallowin-cli and the connection core, "
        "judged by the invariants.");
    parser.addHelpOption();
    const QCommandLineOption countOption("count", "Run <n> scenarios (default 300).", "n", "300");
    const QCommandLineOption secondsOption("seconds", "Run scenarios for <s> seconds instead of a count.", "s");
    const QCommandLineOption lanesOption("lanes", "Run <n> scenarios at once (default 12).", "n", "12");
    const QCommandLineOption seedOption("seed", "The first scenario's seed (default 1); the next ones follow.", "seed",
                                        "1");
    const QCommandLineOption replayOption("replay", "Run the scenario of <seed> alone and show all of it.", "seed");
    const QCommandLineOption cliOption("cli", "The tallowin-cli to run (default: the one built beside).", "path");
    const QCommandLineOption seedsOption("seeds", "Run the scenarios of these seeds (comma-separated) only.", "seeds");
    const QCommandLineOption pinnedOption("replay-all-pinned",
                                          "Run the pinned seeds only, each of which once drew a fault users met.");
    const QCommandLineOption describeOption("describe",
                                            "Print the scenarios --seed and --count draw, one line each, and end.");
    parser.addOptions({countOption, secondsOption, lanesOption, seedOption, replayOption, cliOption, seedsOption,
                       pinnedOption, describeOption});
    // Ends the program here by itself on --help or an option it does not know.
    parser.process(app);

    Settings settings;
    settings.selfProgram = QCoreApplication::applicationFilePath();
    // The default is found from the campaign's own folder, not from the current one:
    // /b/tests/campaign leads to /b/cli/tallowin-cli once cleanPath has folded the "../..".
    settings.cliProgram = parser.isSet(cliOption)
                              ? parser.value(cliOption)
                              : QDir(QCoreApplication::applicationDirPath()).filePath("../../cli/tallowin-cli");
    settings.cliProgram = QDir::cleanPath(settings.cliProgram);
    settings.firstSeed = parser.value(seedOption).toULongLong();
    settings.count = parser.value(countOption).toLongLong();
    // This option has no default, so without it the empty text reads as 0, and 0 is what selects
    // running by count.
    settings.seconds = parser.value(secondsOption).toLongLong();
    // Zero, a negative number or text that is no number still gives one lane.
    settings.lanes = qMax(1, parser.value(lanesOption).toInt());
    // Checked before any mode is chosen, so --describe needs the program in place as well,
    // although it starts none.
    if (!QFile::exists(settings.cliProgram)) {
        std::fprintf(stderr, "tallowin-cli not found at %s\n", qPrintable(settings.cliProgram));
        return 2;
    }
    if (parser.isSet(replayOption))
        return replay(settings, parser.value(replayOption).toULongLong());
    // Draws plans without making a box or a lane. --seed 5 --count 3 prints the plans of 5, 6 and
    // 7; a list given by --seeds is not looked at yet.
    if (parser.isSet(describeOption)) {
        for (qint64 i = 0; i < settings.count; ++i)
            std::printf("%s\n", qPrintable(describeFaultPlan(drawFaultPlan(settings.firstSeed + quint64(i)))));
        return 0;
    }
    if (parser.isSet(seedsOption)) {
        for (const QString &seed : parser.value(seedsOption).split(QLatin1Char(','), Qt::SkipEmptyParts))
            settings.seeds << seed.trimmed().toULongLong();
    }
    // Appended to the seeds of --seeds, so both options together run both lists.
    if (parser.isSet(pinnedOption)) {
        for (const PinnedSeed &pinned : PinnedSeeds) {
            settings.seeds << pinned.seed;
            std::printf("pinned seed %llu: %s\n", static_cast<unsigned long long>(pinned.seed), pinned.finds);
        }
    }
    // The count must equal the list's length and the time must be 0: a lane indexes the list with
    // the number it draws, and a campaign run by time would go past the list's end.
    if (!settings.seeds.isEmpty()) {
        settings.count = settings.seeds.size();
        settings.seconds = 0;
    }

    Tally tally;
    // Hands out each index exactly once. Lanes take the next one when they are free, so a lane
    // held up by long scenarios simply runs fewer, and which lane gets which seed differs between
    // campaigns.
    std::atomic<qint64> nextIndex{0};
    QElapsedTimer clock;
    clock.start();
    // Asked before a scenario starts, never during one: in a campaign by time, scenarios already
    // running at the end are still finished and counted. The index plays no part in that mode.
    const auto more = [&](qint64 index) {
        return settings.seconds > 0 ? clock.elapsed() < settings.seconds * 1000 : index < settings.count;
    };
    // What each lane is doing, for the watch on a core that never returns.
    struct LaneWatch {
        std::atomic<quint64> seed{0};
        // Start of the running scenario on the campaign's clock, or -1 between scenarios.
        std::atomic<qint64> since{-1};
        // 0 means the watch leaves the scenario alone, as it does for command-line runs.
        std::atomic<qint64> boundMs{0};
    };
    // Held by pointer because atomics cannot be moved and because a lane keeps the address of its
    // watch while the vector still grows.
    std::vector<std::unique_ptr<LaneWatch>> watches;
    std::vector<std::unique_ptr<QThread>> threads;
    std::atomic<bool> laneFailed{false};
    for (int i = 0; i < settings.lanes; ++i) {
        watches.push_back(std::make_unique<LaneWatch>());
        LaneWatch *watch = watches.back().get();
        // The watch is captured by value, since the loop's variable is gone by the time the thread
        // runs; everything else is captured by reference and outlives the threads.
        threads.emplace_back(QThread::create([&, watch] {
            ScenarioLane lane(settings.cliProgram);
            // This lane gives up while the others run to their end; main then returns 2 without a
            // summary.
            if (!lane.ready()) {
                laneFailed = true;
                return;
            }
            for (qint64 index = nextIndex++; more(index); index = nextIndex++) {
                const quint64 seed =
                    settings.seeds.isEmpty() ? settings.firstSeed + quint64(index) : settings.seeds.at(index);
                // The lane is given only the seed, so the plan is drawn here as well: the watch
                // needs its bound before the run, the tally its kinds afterwards.
                const FaultPlan plan = drawFaultPlan(seed);
                // Seed and bound are stored before since, because since is what tells the watch
                // that a scenario is running. In the other order it could measure a new scenario
                // against the previous one's bound.
                watch->seed = seed;
                watch->boundMs = plan.commandLine ? 0 : ScenarioLane::coreBoundMs(plan);
                watch->since = clock.elapsed();
                const ScenarioLane::Result result = lane.run(seed);
                // Must be read before since goes back to -1. It covers all of lane.run, the plain
                // run afterwards included, and so is longer than the run's own elapsedMs.
                const qint64 laneMs = clock.elapsed() - watch->since;
                watch->since = -1;
                // Judged before the lock is taken, so the other lanes need not wait for the
                // oracle.
                const QStringList broken = brokenInvariants(result);
                std::lock_guard lock(tally.mutex);
                ++tally.scenarios;
                tally.cliScenarios += plan.commandLine ? 1 : 0;
                for (const QString &kind : plan.kinds)
                    ++tally.kinds[kind];
                if (plan.serial.on) {
                    ++tally.serialRows;
                    // The lane's own box goes first and the gang's boxes follow, so a number
                    // counts whichever box it was written on.
                    tally.serialsProgrammed +=
                        serialNumbersProgrammed(plan, QList<QList<BoxAct>>{result.run.acts} + result.run.gangActs)
                            .size();
                    if (!boxFellBehind(result)) {
                        // Looks for the invariant's number at the start of a line. The space
                        // belongs to it, so that one number is not taken for the beginning of a
                        // longer one. Several lines of one invariant count the scenario once.
                        const auto judged = [&](const char *start) {
                            return std::any_of(broken.begin(), broken.end(), [&](const QString &line) {
                                return line.startsWith(QLatin1String(start));
                            });
                        };
                        tally.serialDuplicates += judged("9 ") ? 1 : 0;
                        tally.serialUndecodable += judged("10 ") ? 1 : 0;
                    }
                }
                if (plan.commandLine && plan.interruptAfterMs >= 0) {
                    ++tally.signalled;
                    tally.endedBeforeBoxHeard += result.run.crashed && !result.run.boxHeard ? 1 : 0;
                }
                if (result.run.elapsedMs > tally.longestMs) {
                    tally.longestMs = result.run.elapsedMs;
                    tally.longestBoundMs = result.run.boundMs;
                    tally.longestSeed = seed;
                }
                // A bound of 0 is taken as 1 ms to avoid dividing by zero.
                const double share = double(result.run.elapsedMs) / double(qMax<qint64>(1, result.run.boundMs));
                if (share > tally.highestShare) {
                    tally.highestShare = share;
                    tally.highestShareSeed = seed;
                }
                // seconds * 100 is a tenth of the time in milliseconds: 600 s gives 60000 ms. By
                // count, 300 scenarios reach it at the 30th.
                const bool tenth = settings.seconds > 0 ? clock.elapsed() >= settings.seconds * 100
                                                        : tally.scenarios * 10 >= settings.count;
                if (tenth && tally.rssEarlyKiB == 0)
                    tally.rssEarlyKiB = statusKiB("VmRSS");
                (broken.isEmpty() || boxFellBehind(result) ? tally.keptMs : tally.brokenMs) += laneMs;
                if (!broken.isEmpty()) {
                    // A fallen-behind scenario is counted only if an invariant broke as well; one
                    // that kept them all passes as an ordinary scenario.
                    ++(boxFellBehind(result) ? tally.boxFellBehind : tally.violations);
                    report(settings, result, broken);
                }
            }
        }));
        threads.back()->start();
    }
    // A core that never returns cannot be killed like a process: past its bound and a minute the campaign ends.
    for (bool running = true; running;) {
        running = false;
        // A deadline of 0 makes wait a mere question. Once one thread is found running, the rest
        // are not asked.
        for (const auto &thread : threads)
            running = running || !thread->wait(QDeadlineTimer(0));
        for (const auto &watch : watches) {
            const qint64 since = watch->since;
            // With a bound of 20000 ms, the campaign gives up 80000 ms after the scenario started.
            if (since >= 0 && watch->boundMs > 0 && clock.elapsed() - since > watch->boundMs + 60000) {
                std::printf("VIOLATION invariant 3: the connection core did not return (seed %llu)\n  replay: %s\n",
                            static_cast<unsigned long long>(watch->seed.load()),
                            qPrintable(replayCommand(settings, watch->seed)));
                // _Exit need not write out buffered output, so the message has to be flushed
                // first.
                std::fflush(stdout);
                // An ordinary return would destroy a QThread that is still running, which Qt
                // answers by aborting. _Exit leaves without running destructors, and without the
                // summary.
                std::_Exit(1);
            }
        }
        if (running)
            QThread::msleep(200);
    }
    if (laneFailed) {
        std::fprintf(stderr, "a lane got no pseudo-terminal\n");
        return 2;
    }

    const double seconds = double(clock.elapsed()) / 1000.0;
    std::printf("\nfault campaign: %lld scenarios (%lld through tallowin-cli, %lld through the connection core), "
                "%d lanes, %.1f s, %.2f scenarios/s\n",
                tally.scenarios, tally.cliScenarios, tally.scenarios - tally.cliScenarios, settings.lanes, seconds,
                double(tally.scenarios) / qMax(seconds, 0.001));
    std::printf("faults injected by kind:\n");
    // Collected while the table is printed; a kind absent from the tally reads as 0 there.
    QStringList neverDrawn;
    for (const FaultKind &kind : faultKinds()) {
        const qint64 times = tally.kinds.value(QString::fromLatin1(kind.name));
        std::printf("  %-26s %lld\n", kind.name, times);
        if (times == 0)
            neverDrawn << QString::fromLatin1(kind.name);
    }
    std::printf("runs drawn with a signal: %lld; ended by it before the box heard from them: %lld\n", tally.signalled,
                tally.endedBeforeBoxHeard);
    std::printf("serial row: %lld scenarios, %lld numbers programmed; duplicates %lld, undecodable %lld\n",
                tally.serialRows, tally.serialsProgrammed, tally.serialDuplicates, tally.serialUndecodable);
    std::printf("longest run: %lld ms against its bound of %lld ms (seed %llu); the largest share of its bound: "
                "%.0f%% (seed %llu)\n",
                tally.longestMs, tally.longestBoundMs, static_cast<unsigned long long>(tally.longestSeed),
                tally.highestShare * 100.0, static_cast<unsigned long long>(tally.highestShareSeed));
    std::printf("memory of the campaign process with its %d long-lived connection cores: RSS %lld KiB after a tenth, "
                "%lld KiB at the end, peak %lld KiB\n",
                settings.lanes, tally.rssEarlyKiB, statusKiB("VmRSS"), statusKiB("VmHWM"));
    // Scenarios that were not judged count as kept, matching the way the lanes add their time to
    // keptMs.
    const qint64 kept = tally.scenarios - tally.violations;
    // Example: 90 kept scenarios in 180000 ms of lane time are 2.00 s each, and 12 lanes would run
    // 3600 * 12 / 2 = 21600 an hour. Without a violation nothing has to be taken out of the rate,
    // so the line is left out.
    if (kept > 0 && tally.violations > 0)
        std::printf("a lane's time per scenario: %.2f s when every invariant held, %.2f s when one broke; with every "
                    "scenario as long as the first, %d lanes would run %.0f scenarios an hour\n",
                    double(tally.keptMs) / 1000.0 / double(kept),
                    double(tally.brokenMs) / 1000.0 / double(tally.violations), settings.lanes,
                    3600.0 * settings.lanes * double(kept) * 1000.0 / double(qMax<qint64>(1, tally.keptMs)));
    std::printf("not judged, their box having fallen behind its line for want of CPU: %lld\n", tally.boxFellBehind);
    std::printf("violations: %lld\n", tally.violations);
    // A short campaign must have drawn every kind at least once, or it tested less than it says.
    if (settings.seconds == 0 && settings.seeds.isEmpty() && settings.count >= 200 && !neverDrawn.isEmpty()) {
        // Fails the campaign even if no invariant broke. Campaigns by time, by listed seeds or of
        // fewer than 200 scenarios are exempt, as they may miss a kind by chance.
        std::printf("never drawn: %s\n", qPrintable(neverDrawn.join(QStringLiteral(", "))));
        return 1;
    }
    // Scenarios that were not judged do not change the exit code.
    return tally.violations == 0 ? 0 : 1;
}
