// The records of a run for --json and --log: one per command on a port, one summary per port.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// What one command did on one port.
struct CommandRecord {
    QString port;
    QJsonObject adapter; // the adapter's identity; left out when unknown (pseudo-terminals)
    int round = 0;       // --watch and --loop: the round it belongs to (from 1); left out otherwise
    QString command;     // how messages name it, e.g. "erase flash" or "program blink.hex"
    QString line;        // the line sent (for an upload, the line on the stored file); empty: none went out
    QByteArray reply;    // the box's reply as standard output shows it
    QString result;      // "ok", or what ended the command: see resultWord()
    int exitCode = 0;
    qint64 ms = 0;
    QString message; // why it failed, as said on standard error
    // An upload: the local file, its line count and its SHA-256.
    QString filePath;
    int fileLines = 0;
    QByteArray sha256;
    QJsonObject image; // the file at a glance (HexSummary::toJson)
    // A stream: the box's answer that ended it (after the end marker, or its refusal); empty when none came.
    QByteArray answer;
    bool hasAnswer = false;
    // --serial: the number written into the image and the streamed image's SHA-256 (raw bytes); the image's file is
    // filePath, its own SHA-256 sha256.
    std::optional<quint64> serial;
    QByteArray imageSha256;
    // A listing: the names.
    QStringList files;
    bool isListing = false;

    QJsonObject toJson() const;
};

// What one port's run came to.
struct PortRecord {
    QString port;
    QJsonObject adapter;
    int round = 0; // --watch and --loop: the round it sums up (from 1); left out otherwise
    QString result;
    int exitCode = 0;
    int commands = 0; // commands that ended with the prompt
    int planned = 0;
    qint64 ms = 0;
    QString message;
    // --serial: the round's number and what became of it ("programmed", "spoiled", "skipped").
    std::optional<quint64> serial;
    QString serialFate;

    QJsonObject toJson() const;
};

// The end of a watch or a loop: the rounds counted (a round cut short by a signal is not), how many passed and
// failed (with several ports each box of a round counts), and the exit code.
struct TotalsRecord {
    int rounds = 0;
    int passed = 0;
    int failed = 0;
    int exitCode = 0;
    // --serial: the numbers the run took and what became of them.
    bool serials = false;
    int programmed = 0;
    int spoiled = 0;
    int skipped = 0;

    QJsonObject toJson() const;
    // "3 rounds: 2 passed, 1 failed"
    QString text() const;
};

// A reply's bytes as the text of a record, nothing lost: well-formed UTF-8 as it stands; every other byte, and ESC,
// NUL and the backslash itself, as \xHH (so a backslash in the text always starts such an escape).
QString replyAsJsonText(const QByteArray &bytes);

// The word a record gives for an exit code: "ok", "no-box", "timeout", "upload-failed", "box-error", "output-failed",
// "interrupted", "terminated".
QString resultWord(int exitCode);
