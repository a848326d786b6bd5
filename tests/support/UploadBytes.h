// What the box receives for one upload, written out byte by byte as the tests expect it.
#pragma once

#include "commands/Families.h"

#include <QByteArray>
#include <QList>

// The announcement (0x80 + family number, 0x10, then 0x00 0x00), each line with its LF, and the end marker "~".
inline QByteArray streamed(int familyNumber, const QList<QByteArray> &lines) {
    QByteArray bytes;
    bytes += char(0x80 + familyNumber);
    bytes += char(0x10);
    bytes += QByteArray(2, '\0');
    for (const QByteArray &line : lines)
        bytes += line + '\n';
    return bytes + '~';
}

inline QByteArray streamed(Family family, const QList<QByteArray> &lines) {
    return streamed(familyInfo(family).number, lines);
}
