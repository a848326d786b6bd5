// Fuzzes the receive path as the window runs it: chunks through the receive rules into the console's text model,
// with reopened ports, sent lines and cleared consoles in between.
//
// Rules checked after every step:
// - the model holds "\n", every shown byte in order with LF made CR LF, and its final "\r"; its line count is one
//   more than the LFs shown since the last clear;
// - a chunk only completes the prompt when a "\r\r" of the shown stream ends inside it, and the prompt has been
//   seen since the last sent line exactly when the stream shown since that line holds "\r\r";
// - the rules hold only a bounded amount of memory, however much noise comes before the banner.
#include "FuzzInput.h"

#include "console/ConsoleText.h"
#include "console/ReceiveRules.h"

#include <QList>

#include <sanitizer/allocator_interface.h>

namespace {

const QByteArray Banner = QByteArrayLiteral("5.01");

// Whether a "\r\r" of stream ends at an index from `from` on.
bool promptEndsFrom(const QByteArray &stream, qsizetype from) {
    for (qsizetype i = qMax<qsizetype>(from, 1); i < stream.size(); ++i) {
        if (stream.at(i) == '\r' && stream.at(i - 1) == '\r')
            return true;
    }
    return false;
}

enum Op : uint8_t { Chunk, BannerChunk, Reopen, SendLine, Clear, OpCount };

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    ReceiveRules rules;
    ConsoleText console;

    QByteArray shownSinceClear;   // what the console was given since the last clear
    QByteArray sinceLine;         // shown since the banner or the last sent line
    bool promptSinceLine = false; // a chunk completed the prompt since then
    QList<QByteArray> chunks;     // every chunk the rules were given, for the memory check

    while (!in.empty()) {
        const uint8_t op = in.byte() % OpCount;
        switch (op) {
        case Chunk:
        case BannerChunk: {
            const bool withBanner = op == BannerChunk;
            QByteArray chunk = in.bytes(5000);
            // A piece of the banner at a point the fuzzer picks, so that it is often seen and often cut.
            if (withBanner)
                chunk.insert(in.byte() % (chunk.size() + 1), Banner.left(1 + in.byte() % Banner.size()));
            chunks.append(chunk);

            const bool bannerBefore = rules.bannerSeen();
            const ReceiveRules::Result result = rules.take(chunk);
            FUZZ_CHECK(rules.bannerSeen() == (result.action != ReceiveRules::Action::Discard));
            if (bannerBefore)
                FUZZ_CHECK(result.action == ReceiveRules::Action::Show);
            if (result.action != ReceiveRules::Action::Show) {
                FUZZ_CHECK(!result.prompt);
                if (result.action == ReceiveRules::Action::Banner) {
                    sinceLine.clear();
                    promptSinceLine = false;
                }
                break;
            }

            const qsizetype before = sinceLine.size();
            sinceLine += chunk;
            if (result.prompt)
                FUZZ_CHECK(promptEndsFrom(sinceLine, before));
            promptSinceLine = promptSinceLine || result.prompt;
            FUZZ_CHECK(promptSinceLine == sinceLine.contains("\r\r"));

            console.insertChunk(chunk);
            shownSinceClear += chunk;
            break;
        }
        case Reopen:
            rules.resetForOpen();
            FUZZ_CHECK(!rules.bannerSeen());
            sinceLine.clear();
            promptSinceLine = false;
            break;
        case SendLine:
            rules.lineSent();
            sinceLine.clear();
            promptSinceLine = false;
            break;
        case Clear:
            console.clear();
            shownSinceClear.clear();
            break;
        }

        QByteArray expected = shownSinceClear;
        expected.replace("\n", "\r\n");
        FUZZ_CHECK(console.text() == "\n" + expected + "\r");
        FUZZ_CHECK(console.lineCount() == 1 + shownSinceClear.count('\n'));
    }

    // The same chunks once more, with nothing else growing: what the rules keep must not depend on how much came.
    const size_t baseline = __sanitizer_get_current_allocated_bytes();
    {
        ReceiveRules fresh;
        for (const QByteArray &chunk : chunks)
            fresh.take(chunk);
        FUZZ_CHECK(__sanitizer_get_current_allocated_bytes() <= baseline + 256);
    }
    return 0;
}
