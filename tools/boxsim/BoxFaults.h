// The fault campaign's script: a seed draws a scenario (which face, which file, which faults of the box and the line)
// reproducibly. The kinds of fault live in one table (BoxFaults.cpp); a new kind is one row there.
#pragma once

#include "BoxSimulator.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Draws numbers from a seed (SplitMix64): the same seed gives the same scenario on every machine.
class FaultDraw {
public:
    explicit FaultDraw(quint64 seed) : m_state(seed) {}
    quint64 next();
    // A whole number from lo to hi, both included.
    int range(int lo, int hi);
    bool chance(int percent) { return range(1, 100) <= percent; }

private:
    quint64 m_state;
};

// A change the scenario makes to the user's hex file while the command line runs, atMs after its start.
struct FileChange {
    enum class Way {
        Whole,         // written at once
        InSteps,       // written in three steps, a short pause between them
        PauseMidWrite, // half written, a pause of 300 ms, then the rest
        Rename,        // written beside it and renamed over it
        FolderRemade,  // its folder removed, made again, the file written in it
        Broken,        // written whole with a record that fails the hex check
        SameBytes,     // written whole again with the bytes it holds
        Truncate,      // cut to half its bytes (not a version written whole)
        Delete,        // removed
    };
    int atMs = 0;
    Way way = Way::Whole;
    QList<QByteArray> lines; // what it writes (Whole ... Broken)
};

// How the command line runs the user's words (command line only).
enum class CliMode {
    Once,          // one run
    Loop,          // --loop on the given ports: a round, then one more per Enter, until the end of input
    Watch,         // --watch: a round, then one per settled rewrite of the file, until the signal
    LoopNoAdapter, // --loop --wait-for-adapter 1 where no adapter is ever plugged in
};

// Where the command line's records go besides its messages (command line only).
enum class LogTarget {
    None,
    File,          // --log to a plain file
    FullDevice,    // --log /dev/full: every write fails
    FifoNoReader,  // --log to a FIFO nobody opened for reading
    StalledReader, // --log to a FIFO whose reader stopped reading, full from the start
};

// The serial-number column of a scenario (command line only): --serial with a format and a place inside every
// version of the file, the numbers from the lane's counter or the lane's list, both kept in state files that persist
// across the lane's scenarios.
struct SerialColumn {
    bool on = false;
    QString format;      // the format's name, e.g. "le-2"
    quint32 address = 0; // the byte address, inside the first data record of every version
    quint64 start = 1;   // the counter's start (used while the lane's counter state holds none)
    quint64 step = 1;
    bool fromList = false; // numbers from the lane's list (--serial-list) instead of the counter
};

// One scenario: the box's behaviour and what the user asks for.
struct FaultPlan {
    quint64 seed = 0;
    bool commandLine = true;       // tallowin-cli as a process; else the connection core as the window drives it
    QStringList kinds;             // the names of the faults drawn, in table order
    BoxBehaviour box;              // the box's behaviour for the scenario
    bool leftInUploadMode = false; // the box still waits for the lines of a stream an earlier run cut off
    QString family = QStringLiteral("p14");
    QString device;                                 // the part p12 lines select
    QString fileName = QStringLiteral("blink.hex"); // the local hex file the user chose
    QList<QByteArray> hexLines;                     // its lines
    QStringList words;          // what the user runs: "id", "program", "verify" (program and verify on the file)
    int probeRetries = 0;       // --retries, or the connection's probe retries
    bool closedStreams = false; // command line only: started with standard input, output and error closed
    int interruptAfterMs = -1;  // command line only: the signal below reaches the program this long after its start
    int interruptSignal = 0;    // SIGINT (Ctrl+C) or SIGTERM
    bool lineNoise = false;     // the replies carry bytes that are not the box's words

    // The command line's mode, outputs and the file's changes (command line only).
    CliMode mode = CliMode::Once;
    int gangSize = 1;       // boxes the same words run on at once (the faults are the first box's)
    QList<int> enterAtMs;   // --loop: Enter reaches standard input at these times after the start ...
    int endOfInputAtMs = 0; // ... and then the end of input
    bool json = false;      // --json: records on standard output
    LogTarget log = LogTarget::None;
    bool stdoutStalled = false; // standard output is a pipe whose reader stopped reading, full from the start
    bool stdoutFull = false;    // standard output is /dev/full: every write fails
    bool noCheck = false;       // --no-check
    QString failOn;             // --fail-on
    QList<FileChange> fileChanges;
    // The connection core: after the first press the port is lost and opened again on another box that holds
    // these lines in temp.hex (empty: no such swap).
    QList<QByteArray> otherBoxTempHex;
    int healBoxAtMs = -1; // the box refuses the announcement until this long after the start (the watch's first round)
    // Every version of the file the scenario wrote whole, the first being hexLines: what the box may act on.
    QList<QList<QByteArray>> versions;
    // Drawn from a stream of its own (the seed and a constant): the draws above are the same with or without it.
    SerialColumn serial;

    // What the judge expects of the drawn faults.
    bool endAnswerRefuses = false; // the answer after the end marker is a refusal by the program's rules
    bool passExpected = true;      // every fault drawn is one the program must pass through (a PASS, exit 0)
};

// Which face a kind of fault is drawn for.
enum class Face { Both, CommandLine, Core };

struct FaultKind {
    const char *name;
    Face face;
    // The program must still pass: the box does all it is asked, only in an odd way, or the kind is a way of
    // running (a mode, an output) that works.
    bool passes;
    // Kinds of one group exclude each other in a scenario (the first drawn in table order stays); null: none.
    const char *group;
    void (*apply)(FaultPlan &plan, FaultDraw &draw);
};

// The table of fault kinds.
const QList<FaultKind> &faultKinds();

// The scenario a seed draws: the face, the file and the user's words, then one to three kinds of fault.
FaultPlan drawFaultPlan(quint64 seed);

// The plan in words, one line: seed, face, faults, file, words.
QString describeFaultPlan(const FaultPlan &plan);

// The text of a hex file with these lines (CR LF ends), as the scenario writes it.
QByteArray hexFileText(const QList<QByteArray> &lines);
