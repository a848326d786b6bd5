// A small Intel HEX image for tests that stream a file: its lines, without line ends.
#pragma once

#include "commands/HexRecords.h"

#include <QByteArray>
#include <QList>

#include <optional>

// A small INHX32 image: an extended address record, data records and the end record.
inline QList<QByteArray> hexImage(int dataRecords) {
    QList<QByteArray> lines{hexExtendedLinearAddressRecord(0)};
    for (int i = 0; i < dataRecords; ++i)
        lines.append(hexDataRecord(quint16(i * 16), QByteArray::fromHex("FF3F0C30FF3F00008A30FF3FFF3F2528")));
    lines.append(hexEndRecord());
    return lines;
}

// count data records of four bytes at 0, 4, 8 and on, then the end record: each holds 01 02 03 04, or with a seed
// the bytes seed + i, seed + i + 1, seed + i + 2, seed + i + 3 of record i, so that files of different seeds differ.
inline QList<QByteArray> fourByteRecords(int count, std::optional<int> seed = {}) {
    QList<QByteArray> lines;
    for (int i = 0; i < count; ++i) {
        QByteArray data = QByteArray::fromHex("01020304");
        if (seed) {
            for (int b = 0; b < 4; ++b)
                data[b] = char(*seed + i + b);
        }
        lines.append(hexDataRecord(quint16(i * 4), data));
    }
    lines.append(hexEndRecord());
    return lines;
}

// The lines as a hex file holds them: each ended with CR LF.
inline QByteArray hexFileText(const QList<QByteArray> &lines) {
    QByteArray text;
    for (const QByteArray &line : lines)
        text += line + "\r\n";
    return text;
}
