// Runs the built tallowin-cli as a shell would and gathers how it ended: for the command line's test programs.
#pragma once

#include "TestPaths.h"

#include <QByteArray>
#include <QProcess>
#include <QStringList>

#include <optional>

struct CliOutcome {
    int code = -1; // the exit code; -1 when it crashed or did not finish
    QByteArray out;
    QByteArray err;
};

inline QString cliProgram() {
    return binaryDir() + QStringLiteral("/cli/tallowin-cli");
}

// Runs tallowin-cli with args for at most msecs, then kills it. With input, that is its standard input, closed after
// it; without, its standard input stays open and empty.
inline CliOutcome runCli(const QStringList &args, int msecs, const std::optional<QByteArray> &input = std::nullopt) {
    QProcess process;
    process.start(cliProgram(), args);
    if (input) {
        process.write(*input);
        process.closeWriteChannel();
    }
    CliOutcome outcome;
    if (!process.waitForFinished(msecs)) {
        process.kill();
        process.waitForFinished();
        outcome.err = "did not finish: " + process.readAllStandardError();
        return outcome;
    }
    outcome.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    outcome.out = process.readAllStandardOutput();
    outcome.err = process.readAllStandardError();
    return outcome;
}
