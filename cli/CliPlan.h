// What one run of the command line does, parsed from its arguments: the ports and their line settings, and a request
// for each step (what its line is for); the connection builds the lines, as it does for the window.
#pragma once

#include "box/BoxRequests.h"
#include "commands/CommandCatalogue.h"
#include "commands/HexSummary.h"
#include "commands/SerialNumberFormat.h"
#include "serial/LineSettings.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One step of a run.
struct CliStep {
    enum class Kind {
        Line,   // send a line and wait for the prompt
        Upload, // stream a local hex file as temp.hex, then the line on temp.hex
        List,   // the box's file listing, printed as names
    };
    Kind kind = Kind::Line;
    QString what;             // how messages name the step, e.g. "erase flash" or "program blink.hex"
    LineRequest request;      // Line and List: what the line is for (the connection builds it)
    QString word;             // Upload: program, verify or view
    QString path;             // Upload: the local file
    QList<QByteArray> hex;    // Upload: the file's lines
    QByteArray sha256;        // Upload: the file's SHA-256 (raw bytes), for records and the log
    HexSummary image;         // Upload: the file at a glance, for -v and the records
    bool changesChip = false; // erase, blank, osccal write, program, a free line: --expect-device checks before
    QString expectDevice;     // Line: the id whose reply must name this part (the --expect-device check)
    // Upload with --serial: the number written into hex, and the SHA-256 of the lines streamed (each ended with LF).
    std::optional<quint64> serial;
    QByteArray imageSha256;
};

struct CliPlan {
    enum class Action { Run, Help, Version, ListPorts };
    Action action = Action::Run;

    QStringList ports;
    std::optional<int> waitForAdapterSecs; // set: wait for a new adapter; 0 means no limit
    LineSettings settings;
    LineInputs inputs;
    int timeoutSecs = 300;
    int probeTimeoutMs = 100; // --probe-timeout: how long the banner may take after the probe
    int retries = 0;          // --retries: further probes after one went unanswered
    bool raw = false;
    bool checkHex = true; // --no-check clears it: local files are streamed as they stand
    // Which reply lines fail the run: the documented error words by default, a regular expression of the user's
    // (--fail-on), or none (--no-fail-on).
    enum class FailOn { ErrorWords, Pattern, Off };
    FailOn failOnMode = FailOn::ErrorWords;
    QString failOn; // FailOn::Pattern: the regular expression
    enum class Verbosity { Quiet, Normal, Verbose };
    Verbosity verbosity = Verbosity::Normal; // -q / -v
    bool json = false;  // --json: one JSON record per command and a summary per port on standard output
    QString logPath;    // --log FILE: the same records, timestamped, appended to FILE
    QString reportPath; // --report FILE: a CSV row per round on each port, rendered from the same records
    // --watch: the commands run again after every settled rewrite of the local files, until a signal ends it.
    bool watch = false;
    // --loop: the commands run round after round, box after box: the next round on a new adapter (with
    // --wait-for-adapter, once the last one is unplugged) or on the same ports after Enter or loopDelaySecs.
    bool loop = false;
    std::optional<int> loopDelaySecs; // --loop-delay SECONDS
    // --serial: a number written into every local file's image before each round, taken from the state file
    // (--serial-state), from the counter or a list (--serial-list).
    std::optional<SerialOption> serial;
    // --expect-device: the part the job is for; before the first step that changes the chip the box's id reply
    // must name it.
    QString expectDevice;
    QString serialStatePath;
    QString serialListPath;
    QList<CliStep> steps;
};

struct CliParseResult {
    CliPlan plan;
    QString error;     // usage error, empty when the arguments are fine
    QStringList notes; // what the run leaves aside (an option that does not apply), said unless -q
};

// The path a --port name means: a name with a "/" is a path (relative to the working folder), any other name is
// looked up under /dev (see devicePathForName()).
QString cliPortPath(const QString &name);

struct CliOption;

// Parses the arguments (without the program name) by the options of cliOptions(), or of the table given. Reads every
// local hex file named (regular files up to HexFileMaxBytes) and, unless --no-check, checks it as Intel HEX, so that
// a bad file is refused before anything goes out.
CliParseResult parseCli(const QStringList &args);
CliParseResult parseCli(const QStringList &args, const QList<CliOption> &options);

// Reads a local hex file into an upload step (its lines, hash and summary) and, when check is set, checks it as
// Intel HEX. False with the message ("FILE: why" or "FILE:LINE: what") when the file cannot be taken.
bool readUploadFile(const QString &path, bool check, CliStep &step, QString *error);
