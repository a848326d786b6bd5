// A small Intel HEX image for tests that stream a file: its lines, without line ends.
#pragma once

#include <QByteArray>
#include <QList>

// A small INHX32 image: an extended address record, data records and the end record, checksums included.
inline QList<QByteArray> hexImage(int dataRecords) {
    auto record = [](int type, int address, const QByteArray &data) {
        int sum = int(data.size()) + (address >> 8) + (address & 0xFF) + type;
        QByteArray text = QByteArray(1, ':') + QByteArray::number(data.size(), 16).rightJustified(2, '0') +
                          QByteArray::number(address, 16).rightJustified(4, '0') +
                          QByteArray::number(type, 16).rightJustified(2, '0') + data.toHex();
        for (const char byte : data)
            sum += uchar(byte);
        return (text + QByteArray::number((-sum) & 0xFF, 16).rightJustified(2, '0')).toUpper();
    };
    QList<QByteArray> lines{record(4, 0, QByteArray(2, '\0'))};
    for (int i = 0; i < dataRecords; ++i)
        lines.append(record(0, i * 16, QByteArray::fromHex("FF3F0C30FF3F00008A30FF3FFF3F2528")));
    lines.append(record(1, 0, {}));
    return lines;
}

// The lines as a hex file holds them: each ended with CR LF.
inline QByteArray hexFileText(const QList<QByteArray> &lines) {
    QByteArray text;
    for (const QByteArray &line : lines)
        text += line + "\r\n";
    return text;
}
