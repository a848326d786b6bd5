// Tests of what received chunks mean: the banner after an open, the prompt, and both across chunk boundaries.
#include "serial/ReceiveRules.h"

#include <QTest>

namespace {
// Stands in the chunk list for "the port was opened again".
const QByteArray Reopen = QByteArrayLiteral("<reopen>");

// One letter per chunk: D discarded, B banner, S shown, P shown and completing the prompt, - reopen.
char letterFor(const ReceiveRules::Result &result) {
    // A prompt may only be reported with a shown chunk. Any other pairing gives '?', which no row
    // expects, so it fails the final comparison.
    switch (result.action) {
    case ReceiveRules::Action::Banner:
        return result.prompt ? '?' : 'B';
    case ReceiveRules::Action::Discard:
        return result.prompt ? '?' : 'D';
    case ReceiveRules::Action::Show:
        return result.prompt ? 'P' : 'S';
    }
    return '?';
}
} // namespace

// Each row is a list of chunks and a string with one letter per chunk, so a failure shows which
// chunk was taken wrongly.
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
    QTest::newRow("banner cut after 5.0") << QList<QByteArray>{"ver 5.0", "1\r\n"} << QByteArray("DB");
    QTest::newRow("banner cut after 5") << QList<QByteArray>{"ver 5", ".01"} << QByteArray("DB");
    QTest::newRow("banner in three pieces") << QList<QByteArray>{"5", ".", "01"} << QByteArray("DDB");
    // The first chunk is 502 bytes long and only its last two matter: the tail must survive
    // however much noise came before it.
    QTest::newRow("banner cut after long noise")
        << QList<QByteArray>{QByteArray(500, 'n') + "5.", "01"} << QByteArray("DB");
    // Joined, the chunks read 5.0x15.1, which has the right characters but never 5.01 in a row.
    QTest::newRow("pieces that do not make the banner") << QList<QByteArray>{"5.0", "x1", "5.1"} << QByteArray("DDD");
    QTest::newRow("later 5.01 is text") << QList<QByteArray>{"5.01", "5.01"} << QByteArray("BS");
    // The letter is B rather than '?', so take() must leave the prompt flag unset for the banner
    // chunk even though it ends in two CRs.
    QTest::newRow("prompt in the banner chunk is dropped with it")
        << QList<QByteArray>{"5.01\r\r", "x"} << QByteArray("BS");
    QTest::newRow("prompt in one chunk") << QList<QByteArray>{"5.01", "ok\r\r"} << QByteArray("BP");
    QTest::newRow("prompt split over two chunks") << QList<QByteArray>{"5.01", "ok\r", "\r"} << QByteArray("BSP");
    // An empty chunk counts as shown but must not overwrite the remembered CR. The prompt is then
    // completed by the first byte of the last chunk, with more text behind it.
    QTest::newRow("empty read keeps the first CR")
        << QList<QByteArray>{"5.01", "ok\r", "", "\r>"} << QByteArray("BSSP");
    // The two CRs have an LF between them; only a CR that was the very last byte shown may pair
    // with the next chunk.
    QTest::newRow("CR LF then CR is no prompt") << QList<QByteArray>{"5.01", "a\r\n", "\r"} << QByteArray("BSS");
    QTest::newRow("CR of the banner chunk does not count") << QList<QByteArray>{"5.01\r", "\r"} << QByteArray("BS");
    QTest::newRow("reopen waits for the banner again")
        << QList<QByteArray>{"5.01", "a", Reopen, "b", "5.01", "c"} << QByteArray("BS-DBS");
    // Without the reset, the kept 5.0 and the 1 would join into 5.01 and the last letter would be
    // B.
    QTest::newRow("reopen forgets a cut banner") << QList<QByteArray>{"5.0", Reopen, "1"} << QByteArray("D-D");
    QTest::newRow("reopen forgets a first CR")
        << QList<QByteArray>{"5.01", "a\r", Reopen, "5.01", "\r"} << QByteArray("BS-BS");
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
        const ReceiveRules::Result result = rules.take(chunk);
        got += letterFor(result);
        // The flag must already be set when take() returns for the banner chunk itself, and must
        // stay set until the next reopen. Only discarded chunks leave it false.
        QCOMPARE(rules.bannerSeen(), result.action != ReceiveRules::Action::Discard);
    }
    QCOMPARE(got, meaning);
}

QTEST_APPLESS_MAIN(TestReceiveRules)
#include "tst_receiverules.moc"
