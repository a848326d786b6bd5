// The Intel HEX check: the record rules line by line, then the end-of-file record's place.
#include "HexCheck.h"

#include <QFileInfo>

namespace {

constexpr int EndOfFile = 0x01;
constexpr int LastType = 0x05;

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

QString hex2(int value) {
    return QString::number(value, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

// How a character is named in a message: printable ASCII as itself, anything else as its byte value.
QString shown(char c) {
    const auto byte = uchar(c);
    if (byte > 0x20 && byte < 0x7F)
        return QStringLiteral("'%1'").arg(QLatin1Char(c));
    return QStringLiteral("byte 0x%1").arg(hex2(byte));
}

// Blanks, tabs and line ends only (or nothing).
bool isBlank(QByteArrayView text) {
    for (const char c : text) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return false;
    }
    return true;
}

// The data bytes a record of this type must hold; -1 when any count will do.
int fixedCount(int type) {
    switch (type) {
    case 0x01:
        return 0; // end of file
    case 0x02:    // extended segment address
    case 0x04:    // extended linear address
        return 2;
    case 0x03: // start segment address
    case 0x05: // start linear address
        return 4;
    default:
        return -1;
    }
}

// What is wrong with one record line (without its line end), or an empty string; type receives the record type.
QString recordFault(QByteArrayView line, int &type) {
    if (line.at(0) != ':')
        return QStringLiteral("the record does not start with ':' but with %1").arg(shown(line.at(0)));
    const QByteArrayView digits = line.sliced(1);
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (hexValue(digits.at(i)) < 0)
            return QStringLiteral("%1 in column %2 is not a hex digit").arg(shown(digits.at(i))).arg(i + 2);
    }
    if (digits.size() % 2 != 0)
        return QStringLiteral("an odd number of hex digits (%1)").arg(digits.size());
    // Byte count, two address bytes, type and checksum: five bytes at least.
    const qsizetype size = digits.size() / 2;
    if (size < 5)
        return QStringLiteral("the record is too short: %1 bytes, a record has at least 5").arg(size);
    int sum = 0;
    for (qsizetype i = 0; i < size; ++i)
        sum += hexValue(digits.at(2 * i)) * 16 + hexValue(digits.at(2 * i + 1));
    const int count = hexValue(digits.at(0)) * 16 + hexValue(digits.at(1));
    if (count != size - 5)
        return QStringLiteral("the byte count says %1 data bytes, the record holds %2").arg(count).arg(size - 5);
    if ((sum & 0xFF) != 0) {
        const int given = hexValue(digits.at(digits.size() - 2)) * 16 + hexValue(digits.at(digits.size() - 1));
        return QStringLiteral("bad checksum %1, should be %2").arg(hex2(given), hex2((given - sum) & 0xFF));
    }
    type = hexValue(digits.at(6)) * 16 + hexValue(digits.at(7));
    if (type > LastType)
        return QStringLiteral("record type %1 is not one of 00 to 05").arg(hex2(type));
    const int expected = fixedCount(type);
    if (expected >= 0 && count != expected)
        return QStringLiteral("a type %1 record must hold %2 data bytes, not %3")
            .arg(hex2(type))
            .arg(expected)
            .arg(count);
    return QString();
}

} // namespace

std::optional<HexFault> checkHexFile(const QByteArray &bytes) {
    if (bytes.isEmpty())
        return HexFault{1, QStringLiteral("the file is empty: no end-of-file record")};
    int lineNumber = 0;
    int endLine = 0;   // the line of the end-of-file record, 0 before it
    int missingAt = 0; // the first of the blank lines that end a file without an end-of-file record
    qsizetype start = 0;
    while (start < bytes.size()) {
        ++lineNumber;
        qsizetype end = bytes.indexOf('\n', start);
        const qsizetype next = end < 0 ? bytes.size() : end + 1;
        if (end < 0)
            end = bytes.size();
        QByteArrayView line(bytes.constData() + start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        start = next;
        if (line.contains('\r'))
            return HexFault{lineNumber, QStringLiteral("a CR without LF (lines end with CR LF or LF)")};
        if (endLine > 0) {
            if (isBlank(line))
                continue;
            int type = -1;
            if (recordFault(line, type).isEmpty() && type == EndOfFile)
                return HexFault{lineNumber,
                                QStringLiteral("a second end-of-file record (the first is on line %1)").arg(endLine)};
            return HexFault{lineNumber, QStringLiteral("data after the end-of-file record on line %1").arg(endLine)};
        }
        if (isBlank(line)) {
            // Blank lines where the end-of-file record should have been: the record is what is missing.
            if (isBlank(QByteArrayView(bytes).sliced(start))) {
                missingAt = lineNumber;
                break;
            }
            return HexFault{lineNumber, QStringLiteral("a blank line before the end-of-file record")};
        }
        int type = -1;
        const QString fault = recordFault(line, type);
        if (!fault.isEmpty())
            return HexFault{lineNumber, fault};
        if (type == EndOfFile)
            endLine = lineNumber;
    }
    // Without the record, the fault is on the line where it belongs: the first trailing blank line, or the one after
    // the last line.
    if (endLine == 0)
        return HexFault{missingAt > 0 ? missingAt : lineNumber + 1,
                        QStringLiteral("no end-of-file record (:00000001FF) at the end")};
    return std::nullopt;
}

TakenHexFile takeLocalHexFile(const QString &path, bool checkContent) {
    using Verdict = TakenHexFile::Verdict;
    TakenHexFile taken;
    LocalHexFile file;
    QString why;
    if (!readLocalHexFile(path, file, &why)) {
        taken.verdict = Verdict::Unreadable;
        taken.problem = QStringLiteral("%1: %2").arg(path, why);
        return taken;
    }
    return takeHexContent(path, file, checkContent);
}

TakenHexFile takeHexContent(const QString &path, const LocalHexFile &file, bool checkContent) {
    using Verdict = TakenHexFile::Verdict;
    TakenHexFile taken;
    if (checkContent) {
        if (const std::optional<HexFault> fault = checkHexFile(file.bytes)) {
            taken.verdict = Verdict::NotHex;
            taken.problem = QStringLiteral("%1:%2: %3").arg(path, QString::number(fault->line), fault->what);
            return taken;
        }
    }
    taken.lines = splitHexLines(file.bytes);
    if (taken.lines.isEmpty()) {
        taken.verdict = Verdict::Empty;
        taken.problem = QStringLiteral("%1: the file is empty").arg(path);
        return taken;
    }
    taken.sha256 = file.sha256;
    return taken;
}

QString handedFileProblem(const QString &path) {
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("no such file");
    if (!info.isFile())
        return QStringLiteral("not a regular file");
    return QString();
}
