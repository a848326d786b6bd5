// What one run of the command line does, parsed from its arguments: the ports and their line settings, and the
// command lines to send, built by the same catalogue the window uses.
#pragma once

#include "commands/CommandCatalogue.h"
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
    QString what;          // how messages name the step, e.g. "erase flash" or "program blink.hex"
    QString line;          // Line: the line to send
    QString word;          // Upload: program, verify or view
    QString path;          // Upload: the local file
    QList<QByteArray> hex; // Upload: the file's lines
};

struct CliPlan {
    enum class Action { Run, Help, Version, ListPorts };
    Action action = Action::Run;

    QStringList ports;
    std::optional<int> waitForAdapterSecs; // set: wait for a new adapter; 0 means no limit
    LineSettings settings;
    LineInputs inputs;
    int timeoutSecs = 300;
    bool raw = false;
    QString failOn; // regular expression, empty when not given
    QList<CliStep> steps;
};

struct CliParseResult {
    CliPlan plan;
    QString error;        // usage error, empty when the arguments are fine
    bool badFile = false; // the error is an unreadable or empty file, not a usage fault
};

// Parses the arguments (without the program name). Reads every local hex file named, so that a missing or empty
// file is refused before anything goes out.
CliParseResult parseCli(const QStringList &args);

// The text of --help.
QString cliUsage();
