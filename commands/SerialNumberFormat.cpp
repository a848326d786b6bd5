// Serial number formats, the --serial value, and the patch of an image's data records.
#include "SerialNumberFormat.h"

#include "HexRecords.h"

#include <QRegularExpression>

#include <functional>

namespace {

using Kind = SerialNumberFormat::Kind;

struct FormatRow {
    Kind kind;
    const char *name;
    int maxLength;
    quint16 opcode; // the RETLW formats: the instruction word without its literal
};
// One row per format: its name and the longest length it takes (a number is 64 bits: 8 bytes, 20 digits).
constexpr FormatRow FormatRows[] = {
    {Kind::LittleEndian, "le", 8, 0},      {Kind::BigEndian, "be", 8, 0},
    {Kind::Ascii, "ascii", 20, 0},         {Kind::Bcd, "bcd", 10, 0},
    {Kind::Retlw12, "retlw12", 8, 0x0800}, {Kind::Retlw14, "retlw14", 8, 0x3400},
    {Kind::Retlw16, "retlw16", 8, 0x0C00},
};

const FormatRow &rowOf(Kind kind) {
    for (const FormatRow &row : FormatRows) {
        if (row.kind == kind)
            return row;
    }
    return FormatRows[0];
}

// 10 to the power digits, or nothing past 64 bits.
std::optional<quint64> powerOfTen(int digits) {
    quint64 value = 1;
    for (int i = 0; i < digits; ++i) {
        if (value > ~quint64(0) / 10)
            return std::nullopt;
        value *= 10;
    }
    return value;
}

// A record's bytes from its hex digits, or nothing when the line is not a well-formed record.
QByteArray recordBytes(const QByteArray &line) {
    const QByteArray text = line.trimmed();
    if (!text.startsWith(':'))
        return {};
    const QByteArray bytes = QByteArray::fromHex(text.mid(1));
    if (bytes.size() < 5 || bytes.size() * 2 != text.size() - 1 || uchar(bytes.at(0)) != bytes.size() - 5)
        return {};
    return bytes;
}

// Calls visit(line index, record's absolute address, its data) for each data record up to the end-of-file record.
void forEachDataRecord(const QList<QByteArray> &lines,
                       const std::function<void(qsizetype, quint32, quint16, const QByteArray &)> &visit) {
    quint32 base = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray record = recordBytes(lines.at(i));
        if (record.isEmpty())
            continue;
        const int count = uchar(record.at(0));
        const quint16 offset = quint16((uchar(record.at(1)) << 8) | uchar(record.at(2)));
        const int type = uchar(record.at(3));
        const QByteArray data = record.mid(4, count);
        if (type == 0x01)
            break;
        if (type == 0x02 && count == 2)
            base = quint32((uchar(data.at(0)) << 8) | uchar(data.at(1))) << 4;
        else if (type == 0x04 && count == 2)
            base = quint32((uchar(data.at(0)) << 8) | uchar(data.at(1))) << 16;
        else if (type == 0x00)
            visit(i, base + offset, offset, data);
    }
}

QString hexAddress(quint32 address) {
    return QStringLiteral("0x") + QString::number(address, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

} // namespace

int SerialNumberFormat::imageBytes() const {
    switch (kind) {
    case Kind::Retlw12:
    case Kind::Retlw14:
    case Kind::Retlw16:
        return 2 * length;
    default:
        return length;
    }
}

quint64 SerialNumberFormat::largest() const {
    switch (kind) {
    case Kind::Ascii:
        if (const auto power = powerOfTen(length))
            return *power - 1;
        return ~quint64(0);
    case Kind::Bcd:
        if (const auto power = powerOfTen(2 * length))
            return *power - 1;
        return ~quint64(0);
    default:
        return length >= 8 ? ~quint64(0) : (quint64(1) << (8 * length)) - 1;
    }
}

std::optional<QByteArray> SerialNumberFormat::encode(quint64 number) const {
    if (number > largest())
        return std::nullopt;
    QByteArray bytes;
    switch (kind) {
    case Kind::LittleEndian:
    case Kind::BigEndian:
        for (int i = 0; i < length; ++i)
            bytes += char((number >> (8 * i)) & 0xFF);
        if (kind == Kind::BigEndian)
            std::reverse(bytes.begin(), bytes.end());
        return bytes;
    case Kind::Ascii:
        return QByteArray::number(number).rightJustified(length, '0');
    case Kind::Bcd: {
        const QByteArray digits = QByteArray::number(number).rightJustified(2 * length, '0');
        for (int i = 0; i < length; ++i)
            bytes += char(((digits.at(2 * i) - '0') << 4) | (digits.at(2 * i + 1) - '0'));
        return bytes;
    }
    case Kind::Retlw12:
    case Kind::Retlw14:
    case Kind::Retlw16: {
        const quint16 opcode = rowOf(kind).opcode;
        for (int i = 0; i < length; ++i) {
            const quint16 word = opcode | quint16((number >> (8 * i)) & 0xFF);
            bytes += char(word & 0xFF);
            bytes += char(word >> 8);
        }
        return bytes;
    }
    }
    return std::nullopt;
}

std::optional<quint64> SerialNumberFormat::decode(const QByteArray &bytes) const {
    if (bytes.size() != imageBytes())
        return std::nullopt;
    quint64 number = 0;
    switch (kind) {
    case Kind::LittleEndian:
    case Kind::BigEndian:
        for (int i = 0; i < length; ++i) {
            const int at = kind == Kind::BigEndian ? i : length - 1 - i;
            number = (number << 8) | uchar(bytes.at(at));
        }
        return number;
    case Kind::Ascii:
    case Kind::Bcd: {
        QByteArray digits;
        for (const char byte : bytes) {
            if (kind == Kind::Ascii) {
                digits += byte;
                continue;
            }
            digits += char('0' + (uchar(byte) >> 4));
            digits += char('0' + (uchar(byte) & 0x0F));
        }
        for (const char digit : std::as_const(digits)) {
            if (digit < '0' || digit > '9')
                return std::nullopt;
        }
        bool ok = false;
        number = digits.toULongLong(&ok);
        return ok ? std::optional<quint64>(number) : std::nullopt;
    }
    case Kind::Retlw12:
    case Kind::Retlw14:
    case Kind::Retlw16: {
        const quint16 opcode = rowOf(kind).opcode;
        for (int i = length - 1; i >= 0; --i) {
            const quint16 word = quint16(uchar(bytes.at(2 * i)) | (uchar(bytes.at(2 * i + 1)) << 8));
            if ((word & 0xFF00) != opcode)
                return std::nullopt;
            number = (number << 8) | (word & 0xFF);
        }
        return number;
    }
    }
    return std::nullopt;
}

QString SerialNumberFormat::name() const {
    return QStringLiteral("%1-%2").arg(QLatin1String(rowOf(kind).name)).arg(length);
}

std::optional<SerialNumberFormat> parseSerialNumberFormat(const QString &text, QString *error) {
    static const QRegularExpression shape(QStringLiteral("^([a-z0-9]+)-([0-9]{1,3})$"));
    const QRegularExpressionMatch match = shape.match(text.toLower());
    if (match.hasMatch()) {
        for (const FormatRow &row : FormatRows) {
            if (match.captured(1) != QLatin1String(row.name))
                continue;
            const int length = match.captured(2).toInt();
            if (length < 1 || length > row.maxLength) {
                *error = QStringLiteral("the format %1 takes a length of 1 to %2").arg(text).arg(row.maxLength);
                return std::nullopt;
            }
            return SerialNumberFormat{row.kind, length};
        }
    }
    *error = QStringLiteral("\"%1\" is not a format (%2)").arg(text, serialNumberFormatNames());
    return std::nullopt;
}

QString serialNumberFormatNames() {
    QStringList names;
    for (const FormatRow &row : FormatRows)
        names << QStringLiteral("%1-N").arg(QLatin1String(row.name));
    return names.join(QStringLiteral(", "));
}

std::optional<quint64> parseSerialNumber(const QString &text) {
    static const QRegularExpression decimal(QStringLiteral("^[0-9]{1,20}$"));
    static const QRegularExpression hex(QStringLiteral("^0[xX][0-9a-fA-F]{1,16}$"));
    bool ok = false;
    quint64 value = 0;
    if (hex.match(text).hasMatch())
        value = text.mid(2).toULongLong(&ok, 16);
    else if (decimal.match(text).hasMatch())
        value = text.toULongLong(&ok, 10);
    return ok ? std::optional<quint64>(value) : std::nullopt;
}

std::optional<SerialOption> parseSerialOption(const QString &text, QString *error) {
    const qsizetype at = text.indexOf(QLatin1Char('@'));
    const qsizetype colon = text.indexOf(QLatin1Char(':'), at + 1);
    if (at < 0 || colon < 0) {
        *error = QStringLiteral("\"%1\" is not START[+STEP]@ADDRESS:FORMAT").arg(text);
        return std::nullopt;
    }
    SerialOption serial;
    const QString numbers = text.left(at);
    if (!numbers.isEmpty()) {
        const QStringList parts = numbers.split(QLatin1Char('+'));
        if (parts.size() > 2) {
            *error = QStringLiteral("\"%1\" is not START or START+STEP").arg(numbers);
            return std::nullopt;
        }
        serial.start = parseSerialNumber(parts.at(0));
        if (!serial.start) {
            *error = QStringLiteral("the start \"%1\" is not a number (decimal or 0x hex)").arg(parts.at(0));
            return std::nullopt;
        }
        if (parts.size() == 2) {
            const std::optional<quint64> step = parseSerialNumber(parts.at(1));
            if (!step || *step == 0) {
                *error = QStringLiteral("the step \"%1\" is not a number from 1 (decimal or 0x hex)").arg(parts.at(1));
                return std::nullopt;
            }
            serial.step = *step;
        }
    }
    const QString addressText = text.mid(at + 1, colon - at - 1);
    const std::optional<quint64> address = parseSerialNumber(addressText);
    if (!address || *address > 0xFFFFFFFFu) {
        *error = QStringLiteral("the address \"%1\" is not a byte address (decimal or 0x hex, up to 0xFFFFFFFF)")
                     .arg(addressText);
        return std::nullopt;
    }
    serial.address = quint32(*address);
    const std::optional<SerialNumberFormat> format = parseSerialNumberFormat(text.mid(colon + 1), error);
    if (!format)
        return std::nullopt;
    serial.format = *format;
    if (quint64(serial.address) + quint64(serial.format.imageBytes()) - 1 > 0xFFFFFFFFu) {
        *error = QStringLiteral("the number would run past address 0xFFFFFFFF");
        return std::nullopt;
    }
    if (serial.start && *serial.start > serial.format.largest()) {
        *error = QStringLiteral("the start %1 does not fit %2 (at most %3)")
                     .arg(*serial.start)
                     .arg(serial.format.name())
                     .arg(serial.format.largest());
        return std::nullopt;
    }
    return serial;
}

std::optional<QList<QByteArray>> patchHexImage(const QList<QByteArray> &lines, quint32 address, const QByteArray &bytes,
                                               QString *error) {
    QList<QByteArray> patched = lines;
    QList<bool> covered(bytes.size(), false);
    const quint64 first = address;
    const quint64 end = first + quint64(bytes.size());
    forEachDataRecord(lines, [&](qsizetype index, quint32 at, quint16 offset, const QByteArray &data) {
        const quint64 from = std::max<quint64>(first, at);
        const quint64 to = std::min<quint64>(end, quint64(at) + quint64(data.size()));
        if (from >= to)
            return;
        QByteArray changed = data;
        for (quint64 byte = from; byte < to; ++byte) {
            changed[qsizetype(byte - at)] = bytes.at(qsizetype(byte - first));
            covered[qsizetype(byte - first)] = true;
        }
        patched[index] = hexDataRecord(offset, changed);
    });
    const qsizetype missing = covered.indexOf(false);
    if (missing >= 0) {
        *error = QStringLiteral("address %1 is not inside the file's data records (the number takes %2 to %3)")
                     .arg(hexAddress(address + quint32(missing)), hexAddress(address),
                          hexAddress(address + quint32(bytes.size()) - 1));
        return std::nullopt;
    }
    return patched;
}

std::optional<QByteArray> readHexImage(const QList<QByteArray> &lines, quint32 address, int count) {
    QByteArray bytes(count, '\0');
    QList<bool> covered(count, false);
    const quint64 first = address;
    const quint64 end = first + quint64(count);
    forEachDataRecord(lines, [&](qsizetype, quint32 at, quint16, const QByteArray &data) {
        const quint64 from = std::max<quint64>(first, at);
        const quint64 to = std::min<quint64>(end, quint64(at) + quint64(data.size()));
        for (quint64 byte = from; byte < to; ++byte) {
            bytes[qsizetype(byte - first)] = data.at(qsizetype(byte - at));
            covered[qsizetype(byte - first)] = true;
        }
    });
    if (covered.contains(false))
        return std::nullopt;
    return bytes;
}
