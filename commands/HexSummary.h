// A local hex file at a glance: how many data bytes it holds, the address ranges they fill and a short identity.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

// One run of consecutive addresses, both ends included.
struct AddressRange {
    quint32 first = 0;
    quint32 last = 0;
    bool operator==(const AddressRange &) const = default;
};

struct HexSummary {
    qint64 dataBytes = 0;       // the data bytes of all data records, counted once per address
    QList<AddressRange> ranges; // ascending, neither touching nor overlapping
    QString shortSha;           // the first 12 hex digits of the file's SHA-256, the identity records and logs carry

    // "1,234 data bytes in 0x0000-0x03FF, 0x2000-0x2007; sha256 0123456789ab"
    QString text() const;
    // "0x0000-0x03FF, 0x2000-0x2007"
    QString rangeList() const;
    // {"bytes": N, "ranges": ["0x0000-0x03FF", ...], "sha256": "0123456789ab"}
    QJsonObject toJson() const;
};

// The number of leading hex digits of a SHA-256 that name an image.
constexpr int ShortShaDigits = 12;

// Sums up a file's Intel HEX records (its lines without their line ends): data records (type 00) at their address plus
// the latest extended segment (type 02, value x 16) or extended linear (type 04, value x 65536) address. Lines that are
// not well-formed records are skipped (the file check reports them); the summary stops at the end-of-file record.
// sha256 is the file's hash (raw 32 bytes), as readLocalHexFile gives it.
HexSummary summarizeHex(const QList<QByteArray> &lines, const QByteArray &sha256);
