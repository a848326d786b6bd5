// Fuzzes the hex upload's "~" handshake with arbitrary files and arbitrary answers from the box, and reading a
// local hex file's lines.
//
// Rules checked:
// - never more lines go out than answers holding "~" came, each line once and in the file's order, each with
//   its LF;
// - the end marker goes out once, right after the last line, alone at the end of its write;
// - once the stream has ended nothing more goes out;
// - reading a file gives its lines without their line ends, and nothing else.
#include "FuzzInput.h"

#include "commands/UploadHandshake.h"

#include <QFile>
#include <QTemporaryFile>

namespace {

void checkHandshake(FuzzInput &in) {
    QList<QByteArray> lines;
    const int count = in.byte() % 40;
    for (int i = 0; i < count; ++i)
        lines.append(in.bytes(300));
    // A file line never holds its own line break, but it may hold anything else, "~" included.
    for (QByteArray &line : lines)
        line.replace('\n', ' ');

    UploadHandshake handshake(lines);
    QByteArray expected;
    for (const QByteArray &line : lines)
        expected += line + '\n';
    expected += '~';

    QByteArray written;
    int asked = 0;
    int endMarkers = 0;
    bool finished = false;
    while (!in.empty()) {
        const QByteArray chunk = in.bytes(64);
        const int sentBefore = handshake.sent();
        const UploadHandshake::Step step = handshake.onChunk(chunk);
        if (finished) {
            FUZZ_CHECK(step.finished && step.write.isEmpty());
            continue;
        }
        if (!chunk.isEmpty() && chunk.contains('~'))
            ++asked;
        FUZZ_CHECK(handshake.sent() <= asked);
        FUZZ_CHECK(handshake.sent() - sentBefore <= 1);
        FUZZ_CHECK(handshake.sent() <= handshake.total());
        if (step.endMarker) {
            ++endMarkers;
            FUZZ_CHECK(step.write.endsWith('~'));
            FUZZ_CHECK(handshake.sent() == handshake.total());
        }
        FUZZ_CHECK(endMarkers <= 1);
        written += step.write;
        // What went out so far is the first lines of the file, in order, then possibly the end marker.
        FUZZ_CHECK(expected.startsWith(written));
        qsizetype lineEnds = 0;
        for (int i = 0; i < handshake.sent(); ++i)
            lineEnds += lines.at(i).size() + 1;
        FUZZ_CHECK(written.size() == lineEnds + endMarkers);
        finished = step.finished;
        if (finished && !handshake.endedEarly())
            FUZZ_CHECK(endMarkers == 1);
        if (handshake.endedEarly())
            FUZZ_CHECK(finished && endMarkers == 0);
    }
}

void checkReadLines(const QByteArray &content) {
    QTemporaryFile file;
    if (!file.open())
        return;
    file.write(content);
    file.close();

    QList<QByteArray> lines;
    QString error;
    FUZZ_CHECK(readHexLines(file.fileName(), lines, &error));
    QByteArray joined;
    for (const QByteArray &line : lines) {
        FUZZ_CHECK(!line.contains('\r') && !line.contains('\n'));
        joined += line;
    }
    // Each line end (CR LF, LF or CR alone) ends one line; a final line end starts no new one; the blank lines at the
    // end are left out.
    QByteArray normalised = content;
    normalised.replace("\r\n", "\n").replace('\r', '\n');
    QList<QByteArray> expected = normalised.split('\n');
    if (normalised.isEmpty() || normalised.endsWith('\n'))
        expected.removeLast();
    while (!expected.isEmpty() && isBlankLine(expected.constLast()))
        expected.removeLast();
    FUZZ_CHECK(lines.size() == expected.size());
    FUZZ_CHECK(joined == expected.join());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    if (in.byte() % 8 == 0)
        checkReadLines(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    else
        checkHandshake(in);
    return 0;
}
