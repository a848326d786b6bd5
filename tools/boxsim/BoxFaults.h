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
};

struct FaultKind {
    const char *name;
    bool commandLineOnly;
    void (*apply)(FaultPlan &plan, FaultDraw &draw);
};

// The table of fault kinds.
const QList<FaultKind> &faultKinds();

// The scenario a seed draws: the face, the file and the user's words, then one to three kinds of fault.
FaultPlan drawFaultPlan(quint64 seed);

// The plan in words, one line: seed, face, faults, file, words.
QString describeFaultPlan(const FaultPlan &plan);
