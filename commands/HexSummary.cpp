// The summary of a hex file: the data records' addresses with the extended address records applied.
#include "HexSummary.h"

#include <QJsonArray>
#include <QLocale>

#include <algorithm>

namespace {

// A record's bytes from its hex digits (without the ':'), or nothing when it is not a well-formed record.
QByteArray recordBytes(QByteArray line) {
    line = line.trimmed();
    if (!line.startsWith(':'))
        return {};
    const QByteArray bytes = QByteArray::fromHex(line.mid(1));
    // fromHex skips what is not a digit, so the length tells a clean record apart.
    if (bytes.size() < 5 || bytes.size() * 2 != line.size() - 1 || uchar(bytes.at(0)) != bytes.size() - 5)
        return {};
    int sum = 0;
    for (const char b : bytes)
        sum += uchar(b);
    return (sum & 0xFF) == 0 ? bytes : QByteArray();
}

QString hexAddress(quint32 address, int digits) {
    return QStringLiteral("0x") + QString::number(address, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

} // namespace

HexSummary summarizeHex(const QList<QByteArray> &lines, const QByteArray &sha256) {
    HexSummary summary;
    summary.shortSha = QString::fromLatin1(sha256.toHex().left(ShortShaDigits));
    QList<AddressRange> pieces;
    quint32 base = 0;
    for (const QByteArray &line : lines) {
        const QByteArray record = recordBytes(line);
        if (record.isEmpty())
            continue;
        const int count = uchar(record.at(0));
        const quint32 offset = (quint32(uchar(record.at(1))) << 8) | uchar(record.at(2));
        const int type = uchar(record.at(3));
        const quint32 value = count == 2 ? (quint32(uchar(record.at(4))) << 8) | uchar(record.at(5)) : 0;
        if (type == 0x01)
            break;
        if (type == 0x02 && count == 2)
            base = value << 4;
        else if (type == 0x04 && count == 2)
            base = value << 16;
        else if (type == 0x00 && count > 0)
            pieces.append({base + offset, base + offset + quint32(count) - 1});
    }
    std::sort(pieces.begin(), pieces.end(),
              [](const AddressRange &a, const AddressRange &b) { return a.first < b.first; });
    // Merged where they overlap or touch; bytes written twice count once.
    for (const AddressRange &piece : std::as_const(pieces)) {
        if (!summary.ranges.isEmpty() && piece.first <= summary.ranges.last().last + 1 &&
            summary.ranges.last().last != 0xFFFFFFFFu)
            summary.ranges.last().last = std::max(summary.ranges.last().last, piece.last);
        else
            summary.ranges.append(piece);
    }
    for (const AddressRange &range : std::as_const(summary.ranges))
        summary.dataBytes += qint64(range.last) - range.first + 1;
    return summary;
}

namespace {
// Addresses with four digits, or eight once any of the file's addresses needs more than four.
int addressDigits(const QList<AddressRange> &ranges) {
    return !ranges.isEmpty() && ranges.last().last > 0xFFFF ? 8 : 4;
}
QString rangeText(const AddressRange &range, int digits) {
    return hexAddress(range.first, digits) + QLatin1Char('-') + hexAddress(range.last, digits);
}
} // namespace

QString HexSummary::rangeList() const {
    const int digits = addressDigits(ranges);
    QStringList parts;
    for (const AddressRange &range : ranges)
        parts << rangeText(range, digits);
    return parts.join(QStringLiteral(", "));
}

QString HexSummary::text() const {
    const int digits = addressDigits(ranges);
    QStringList parts;
    for (const AddressRange &range : ranges)
        parts << rangeText(range, digits);
    const QString bytes = QLocale::c().toString(dataBytes) +
                          (dataBytes == 1 ? QStringLiteral(" data byte") : QStringLiteral(" data bytes"));
    const QString where = parts.isEmpty() ? QString() : QStringLiteral(" in ") + parts.join(QStringLiteral(", "));
    return QStringLiteral("%1%2; sha256 %3").arg(bytes, where, shortSha);
}

QJsonObject HexSummary::toJson() const {
    const int digits = addressDigits(ranges);
    QJsonArray list;
    for (const AddressRange &range : ranges)
        list.append(rangeText(range, digits));
    return {
        {QStringLiteral("bytes"), dataBytes}, {QStringLiteral("ranges"), list}, {QStringLiteral("sha256"), shortSha}};
}
