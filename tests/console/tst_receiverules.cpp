// Tests of what received chunks mean: the banner after an open, the prompt, and both across chunk boundaries.
#include "console/ReceiveRules.h"

#include <QTest>

namespace {
// Stand in the chunk list for "the port was opened again" and "a command line was sent".
const QByteArray Reopen = QByteArrayLiteral("<reopen>");
const QByteArray Send = QByteArrayLiteral("<send>");

// One letter per chunk: D discarded, B banner, S shown, P shown and completing the prompt, - reopen, > send.
char letterFor(const ReceiveRules::Result &result) {
    // A prompt is expected only with shown text. Reported with a banner or a discarded chunk it
    // turns into '?', a letter no row contains, so the row fails.
    switch (result.action) {
    case ReceiveRules::Action::Banner:
        return result.prompt ? '?' : 'B';
    case ReceiveRules::Action::Discard:
        return result.prompt ? '?' : 'D';
    case ReceiveRules::Action::Show:
        return result.prompt ? 'P' : 'S';
    }
    // Reached only by a value outside the enumerators. Having no default case lets the compiler
    // warn when an action is added but not handled here.
    return '?';
}
} // namespace

class TestReceiveRules : public QObject {
    Q_OBJECT
private slots:
    void chunks_data();
    void chunks();
};

void TestReceiveRules::chunks_data() {
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QByteArray>("meaning");

    QTest::newRow("noise before the banner") << QList<QByteArray>{"xx", "PIC 5.01\r\n", "hi"} << QByteArray("DBS");
    // The first chunk is discarded although the banner begins in it; its end must still be
    // remembered so that "1" can complete the banner.
    QTest::newRow("banner cut after 5.0") << QList<QByteArray>{"ver 5.0", "1\r\n"} << QByteArray("DB");
    QTest::newRow("banner cut after 5") << QList<QByteArray>{"ver 5", ".01"} << QByteArray("DB");
    QTest::newRow("banner in three pieces") << QList<QByteArray>{"5", ".", "01"} << QByteArray("DDB");
    QTest::newRow("banner cut after long noise")
        << QList<QByteArray>{QByteArray(500, 'n') + "5.", "01"} << QByteArray("DB");
    // Joined, the pieces read "5.0x15.1", which never contains 5.01: the digits must be adjacent,
    // not merely arrive in order.
    QTest::newRow("pieces that do not make the banner") << QList<QByteArray>{"5.0", "x1", "5.1"} << QByteArray("DDD");
    QTest::newRow("later 5.01 is text") << QList<QByteArray>{"5.01", "5.01"} << QByteArray("BS");
    QTest::newRow("prompt in the banner chunk is dropped with it")
        << QList<QByteArray>{"5.01\r\r", "x"} << QByteArray("BS");
    QTest::newRow("prompt in one chunk") << QList<QByteArray>{"5.01", "ok\r\r"} << QByteArray("BP");
    QTest::newRow("prompt split over two chunks") << QList<QByteArray>{"5.01", "ok\r", "\r"} << QByteArray("BSP");
    // The empty chunk counts as shown but leaves the waiting CR alone. The next CR then completes
    // the prompt even though more text follows it in the same chunk.
    QTest::newRow("empty read keeps the first CR")
        << QList<QByteArray>{"5.01", "ok\r", "", "\r>"} << QByteArray("BSSP");
    QTest::newRow("CR LF then CR is no prompt") << QList<QByteArray>{"5.01", "a\r\n", "\r"} << QByteArray("BSS");
    QTest::newRow("CR of the banner chunk does not count") << QList<QByteArray>{"5.01\r", "\r"} << QByteArray("BS");
    QTest::newRow("reopen waits for the banner again")
        << QList<QByteArray>{"5.01", "a", Reopen, "b", "5.01", "c"} << QByteArray("BS-DBS");
    // Without the reset, "5.0" from before the reopen and the "1" after it would pass for a
    // banner.
    QTest::newRow("reopen forgets a cut banner") << QList<QByteArray>{"5.0", Reopen, "1"} << QByteArray("D-D");
    QTest::newRow("reopen forgets a first CR")
        << QList<QByteArray>{"5.01", "a\r", Reopen, "5.01", "\r"} << QByteArray("BS-BS");

    // The carried CR only ever joins the two halves of one prompt: the reply after a prompt often begins with CR LF.
    QTest::newRow("prompt then a reply starting with CR")
        << QList<QByteArray>{"5.01", "ok\r\r", Send, "\r\nbusy", "\r\r"} << QByteArray("BP>SP");
    // The second CR is used up by the prompt it completes; if it were kept, the CR that starts the
    // reply would report a second prompt.
    QTest::newRow("split prompt then a reply starting with CR")
        << QList<QByteArray>{"5.01", "ok\r", "\r", "\r\nnext"} << QByteArray("BSPS");
    QTest::newRow("prompt at the end of a chunk, next chunk CR")
        << QList<QByteArray>{"5.01", "ok\r\r", "\r\n"} << QByteArray("BPS");
    // The first two CRs make a prompt and the third is left over, to be paired with the one in the
    // next chunk.
    QTest::newRow("three CRs and one more pair up twice")
        << QList<QByteArray>{"5.01", "a\r\r\r", "\r"} << QByteArray("BPP");
    QTest::newRow("prompt, text, CR: the next CR is a new prompt")
        << QList<QByteArray>{"5.01", "\r\rmore\r", "\r"} << QByteArray("BPP");
    QTest::newRow("a line sent forgets a CR of the old reply")
        << QList<QByteArray>{"5.01", "tail\r", Send, "\r\nreply"} << QByteArray("BS>S");
    // Every second CR completes a pair and the count then starts afresh, so five of them give two
    // prompts and one CR still waiting.
    QTest::newRow("CR by CR") << QList<QByteArray>{"5.01", "\r", "\r", "\r", "\r", "\r"} << QByteArray("BSPSPS");
}

void TestReceiveRules::chunks() {
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QByteArray, meaning);

    ReceiveRules rules;
    QVERIFY(!rules.bannerSeen());
    QByteArray got;
    for (const QByteArray &chunk : chunks) {
        if (chunk == Reopen) {
            rules.resetForOpen();
            QVERIFY(!rules.bannerSeen());
            got += '-';
            continue;
        }
        if (chunk == Send) {
            // Forgets a CR waiting from the old reply, but not the banner: text after a sent line
            // is still shown.
            rules.lineSent();
            got += '>';
            continue;
        }
        const ReceiveRules::Result result = rules.take(chunk);
        got += letterFor(result);
        // Checked after every chunk: the flag is already set when the banner chunk itself returns,
        // and stays set until the port is opened again.
        QCOMPARE(rules.bannerSeen(), result.action != ReceiveRules::Action::Discard);
    }
    QCOMPARE(got, meaning);
}

QTEST_APPLESS_MAIN(TestReceiveRules)
#include "tst_receiverules.moc"
