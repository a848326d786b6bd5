// Writing Intel HEX records: the layout of a record and its checksum rule.
#include "HexRecords.h"

namespace {

// An address record's data: the value, high byte first.
QByteArray bigEndian(quint16 value) {
    QByteArray bytes;
    bytes += char(value >> 8);
    bytes += char(value & 0xFF);
    return bytes;
}

} // namespace

quint8 hexChecksum(const QByteArray &bytes) {
    unsigned sum = 0;
    for (const char byte : bytes)
        sum += uchar(byte);
    return quint8(-sum & 0xFF);
}

QByteArray hexRecord(HexRecordType type, quint16 address, const QByteArray &data, int checksumError) {
    Q_ASSERT(data.size() <= 0xFF);
    QByteArray bytes;
    bytes += char(data.size());
    bytes += bigEndian(address);
    bytes += char(type);
    bytes += data;
    bytes += char(hexChecksum(bytes) + checksumError);
    return ':' + bytes.toHex().toUpper();
}

QByteArray hexDataRecord(quint16 address, const QByteArray &data) {
    return hexRecord(HexRecordType::Data, address, data);
}

QByteArray hexExtendedLinearAddressRecord(quint16 upper) {
    return hexRecord(HexRecordType::ExtendedLinearAddress, 0, bigEndian(upper));
}

QByteArray hexExtendedSegmentAddressRecord(quint16 segment) {
    return hexRecord(HexRecordType::ExtendedSegmentAddress, 0, bigEndian(segment));
}

QByteArray hexEndRecord() {
    return hexRecord(HexRecordType::EndOfFile, 0, {});
}
