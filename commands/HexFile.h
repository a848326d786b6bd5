// Reading a local hex file: its lines without their line ends, and the bounded read the command line uses, which
// takes regular files only, below a size cap, and hashes the bytes as they come.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The largest local hex file taken. The biggest parts the box programs are PIC32s with 2 MiB of program flash and
// 160 KiB of boot flash: as Intel HEX at the usual 16 data bytes a record (45 characters with CR LF) that is about
// 6.4 MB, or 12 MB at 4 bytes a record. 32 MiB is five times the usual size, so no real file comes near it, and a
// run never holds more than that (and its lines) in memory.
constexpr qint64 HexFileMaxBytes = qint64(32) * 1024 * 1024;

// Whether a line (without its line end) is empty or holds only blanks and tabs.
bool isBlankLine(const QByteArray &line);

// Splits text into lines without their line ends (CR LF, LF or CR alone); a final line end starts no new line, and
// the blank lines that end the file are left out: the lines of a hex file end with its end-of-file record.
QList<QByteArray> splitHexLines(const QByteArray &data);

// Reads a local hex file as text lines without their line ends (CR LF, LF or CR alone), as splitHexLines() does.
// Returns false with a reason when the file cannot be read.
bool readHexLines(const QString &path, QList<QByteArray> &lines, QString *error = nullptr);

// A local file read whole by readLocalHexFile.
struct LocalHexFile {
    QByteArray bytes;  // the file as it stands
    QByteArray sha256; // SHA-256 of bytes (raw, 32 bytes)
};

// Reads a local file for streaming, refusing what could hang the run or exhaust memory: the path (links followed)
// must name a regular file of at most maxBytes. The type and size are checked before the file is opened, so a FIFO
// or a device is never opened; the read stops after maxBytes + 1 bytes should the file grow meanwhile.
// Returns false with a reason ("no such file", "is a folder", "is not a regular file", "is larger than ...", or the
// system's reason it cannot be read).
bool readLocalHexFile(const QString &path, LocalHexFile &file, QString *error = nullptr,
                      qint64 maxBytes = HexFileMaxBytes);
