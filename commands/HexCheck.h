// The check of a local Intel HEX file before it is streamed to the box: every line a well-formed record, one
// end-of-file record, nothing but blank lines after it.
#pragma once

#include <QByteArray>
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
