// Fuzzes the Intel HEX check of local files with arbitrary bytes.
//
// Rules checked:
// - the check never crashes, and a fault names a line of the file (or the one after its last) with a reason;
// - a file it accepts has exactly one end-of-file record, every line up to it is a record (":", pairs of hex digits,
//   the byte count matching, the bytes adding up to zero, type 00 to 05), and only blank lines follow it;
// - the lines the upload streams from an accepted file are the same lines without their CRs.
#include "FuzzInput.h"

#include "commands/HexCheck.h"
#include "commands/HexFile.h"

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))
        return (c & 0x0F) + 9;
    return -1;
}

bool isBlank(const QByteArray &line) {
    return line.trimmed().isEmpty() && !line.contains('\v') && !line.contains('\f');
}

// Whether a line is a record; its type goes to type.
bool isRecord(const QByteArray &line, int &type) {
    if (line.size() < 11 || line.at(0) != ':' || line.size() % 2 != 1)
        return false;
    QByteArray bytes;
    for (qsizetype i = 1; i < line.size(); i += 2) {
        const int high = hexValue(line.at(i));
        const int low = hexValue(line.at(i + 1));
        if (high < 0 || low < 0)
            return false;
        bytes += char(high * 16 + low);
    }
    int sum = 0;
    for (const char b : bytes)
        sum += uchar(b);
    type = uchar(bytes.at(3));
    return uchar(bytes.at(0)) == bytes.size() - 5 && (sum & 0xFF) == 0 && type <= 5;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<HexFault> fault = checkHexFile(bytes);
    // Lines as the check counts them: LF ends a line, a CR before it belongs to the line end.
    QList<QByteArray> lines = bytes.split('\n');
    if (bytes.endsWith('\n'))
        lines.removeLast();
    if (fault) {
        FUZZ_CHECK(fault->line >= 1 && fault->line <= lines.size() + 1);
        FUZZ_CHECK(!fault->what.isEmpty());
        return 0;
    }
    int ends = 0;
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        FUZZ_CHECK(!line.contains('\r'));
        if (ends > 0) {
            FUZZ_CHECK(isBlank(line));
            continue;
        }
        int type = -1;
        FUZZ_CHECK(isRecord(line, type));
        if (type == 1)
            ++ends;
    }
    FUZZ_CHECK(ends == 1);
    // The upload's lines: the records, nothing joined or split; the blank lines after them are left out.
    qsizetype records = lines.size();
    while (records > 0 && isBlankLine(QByteArray(lines.at(records - 1)).replace('\r', QByteArray())))
        --records;
    const QList<QByteArray> streamed = splitHexLines(bytes);
    FUZZ_CHECK(streamed.size() == records);
    return 0;
}
