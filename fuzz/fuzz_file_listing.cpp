// Fuzzes reading the box's file listing back out of arbitrary console text, fed through the console's text model
// as the box's replies are.
//
// Rules checked:
// - every entry is non-empty, starts above code 32 and holds no tab;
// - a fresh listing of those very entries, in the box's form, appended to the same text reads back as them;
// - sorting keeps every name and leaves them in order.
#include "FuzzInput.h"

#include "commands/FileListing.h"
#include "console/ConsoleText.h"

#include <algorithm>

namespace {

bool inOrder(const QString &a, const QString &b) {
    const int folded = QString::compare(a, b, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : QString::compare(a, b, Qt::CaseSensitive) < 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    ConsoleText console;
    while (!in.empty())
        console.insertChunk(in.bytes(4000));

    const QStringList names = parseFileListing(console.text());
    for (const QString &name : names) {
        FUZZ_CHECK(!name.isEmpty());
        FUZZ_CHECK(name.at(0).unicode() > 32);
        FUZZ_CHECK(!name.contains(QLatin1Char('\t')));
    }

    // The box lists each name, a tab and its size between two marker lines.
    QByteArray listing = "\r\n-----\r\n";
    QStringList listed;
    for (const QString &name : names) {
        const QByteArray bytes = name.toUtf8();
        if (bytes.contains("-----") || bytes.contains("\r\n") || bytes.endsWith('\r'))
            continue; // such a name would change the listing's frame or its line ends
        listing += bytes + "\t1234\r\n";
        listed.append(name);
    }
    listing += "-----\r\n";
    FUZZ_CHECK(parseFileListing(console.text() + listing) == listed);

    const QStringList sorted = sortedFileNames(names);
    FUZZ_CHECK(sorted.size() == names.size());
    FUZZ_CHECK(std::is_sorted(sorted.begin(), sorted.end(), inOrder));
    QStringList a = names, b = sorted;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    FUZZ_CHECK(a == b);
    return 0;
}
