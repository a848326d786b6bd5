// The records of a run for --json and --log: one per command on a port, one summary per port.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// What one command did on one port.
struct CommandRecord {
    QString port;
    QJsonObject adapter; // the adapter's identity; left out when unknown (pseudo-terminals)
    QString command;     // how messages name it, e.g. "erase flash" or "program blink.hex"
    QString line;        // the line sent (for an upload, the line on the stored file)
    QByteArray reply;    // the box's reply as standard output shows it
    QString result;      // "ok", or what ended the command: see resultWord()
    int exitCode = 0;
    qint64 ms = 0;
    QString message; // why it failed, as said on standard error
    // An upload: the local file, its line count and its SHA-256.
    QString filePath;
    int fileLines = 0;
    QByteArray sha256;
    // A listing: the names.
    QStringList files;
    bool isListing = false;

    QJsonObject toJson() const;
};

// What one port's run came to.
struct PortRecord {
    QString port;
    QJsonObject adapter;
    QString result;
    int exitCode = 0;
    int commands = 0; // commands that ended with the prompt
    int planned = 0;
    qint64 ms = 0;
    QString message;

    QJsonObject toJson() const;
};

// A reply's bytes as the text of a record, nothing lost: well-formed UTF-8 as it stands; every other byte, and ESC,
// NUL and the backslash itself, as \xHH (so a backslash in the text always starts such an escape).
QString replyAsJsonText(const QByteArray &bytes);

// The word a record gives for an exit code: "ok", "no-box", "timeout", "upload-failed", "box-error", "output-failed",
// "interrupted", "terminated".
QString resultWord(int exitCode);
