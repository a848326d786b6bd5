// Intel HEX records written out: data, extended address and end-of-file records, each with its checksum.
#pragma once

#include <QByteArray>
#include <QtGlobal>

// The record types this writer makes (INHX32).
enum class HexRecordType {
    Data = 0x00,
    EndOfFile = 0x01,
    ExtendedSegmentAddress = 0x02,
    ExtendedLinearAddress = 0x04,
};

// The checksum of a record's bytes (count, address, type, data): the byte that makes them all add up to zero,
// modulo 256.
quint8 hexChecksum(const QByteArray &bytes);

// One record as a line of a hex file, without a line end: ":", then the byte count, the address, the type, the data
// (at most 255 bytes) and the checksum, as upper-case hex digits. checksumError is added to the right checksum, so
// that a test can ask for a record the file check refuses.
QByteArray hexRecord(HexRecordType type, quint16 address, const QByteArray &data, int checksumError = 0);

// A data record: data at the 16-bit address, within the base the last extended address record set.
QByteArray hexDataRecord(quint16 address, const QByteArray &data);
// The upper 16 bits of the addresses of the data records that follow.
QByteArray hexExtendedLinearAddressRecord(quint16 upper);
// The segment (times 16, the base) of the addresses of the data records that follow.
QByteArray hexExtendedSegmentAddressRecord(quint16 segment);
// The end-of-file record, ":00000001FF".
QByteArray hexEndRecord();
