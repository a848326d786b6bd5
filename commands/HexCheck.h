// The check of a local Intel HEX file before it is streamed to the box: every line a well-formed record, one
// end-of-file record, nothing but blank lines after it.
#pragma once

#include "HexFile.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The first thing wrong with a file: its line (from 1) and what is wrong there.
struct HexFault {
    int line = 0;
    QString what;
};

// Checks a whole file's bytes. Lines end with CR LF or LF (the last may have none); each line up to the end-of-file
// record is a record: ":" then pairs of hex digits holding the byte count, the address, the record type (00 to 05),
// as many data bytes as the count says and a checksum that makes the bytes add up to zero. Exactly one end-of-file
// record (type 01), followed only by blank lines. Returns the first fault, or nothing for a good file.
std::optional<HexFault> checkHexFile(const QByteArray &bytes);

// A local file as both faces take it before anything is sent: read with readLocalHexFile (a regular file, links
// followed, of at most HexFileMaxBytes), checked with checkHexFile when checkContent, then split into lines.
struct TakenHexFile {
    enum class Verdict {
        Taken,      // lines and sha256 hold the file
        Unreadable, // no such file, not a regular file, too large, or the system could not read it
        NotHex,     // the content check found a fault
        Empty,      // no line at all (only when the content was not checked: the check reports it as a fault)
    };
    Verdict verdict = Verdict::Taken;
    // Why it was not taken, worded alike for both faces: "FILE: why", or "FILE:LINE: what" for a fault of the
    // content, FILE as the caller gave it.
    QString problem;
    QList<QByteArray> lines;
    QByteArray sha256;
};
TakenHexFile takeLocalHexFile(const QString &path, bool checkContent = true);
// The same judgement of content already read whole (a watched file's content as it settled), named path in problem.
TakenHexFile takeHexContent(const QString &path, const LocalHexFile &file, bool checkContent = true);

// The one rule for a file handed to the window from outside (given at start, handed over by a second start,
// dropped): it is taken when it is a regular file (links followed); its content is judged at the press. Returns why
// not ("no such file", "not a regular file"), empty when it is taken.
QString handedFileProblem(const QString &path);
