// Tests of the console's text model: where chunks land, the LF to CR LF rule, the line count and the clear.
#include "console/ConsoleText.h"

#include <QTest>

class TestConsoleText : public QObject {
    Q_OBJECT
private slots:
    void insertChunks_data();
    void insertChunks();
    void clearStartsAfresh();
    void manyChunksKeepCountAndOrder();
};

void TestConsoleText::insertChunks_data() {
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qsizetype>("lineCount");

    QTest::newRow("fresh console") << QList<QByteArray>{} << QByteArray("\n\r") << qsizetype(1);
    QTest::newRow("text goes before the final CR")
        << QList<QByteArray>{"ab", "cd"} << QByteArray("\nabcd\r") << qsizetype(1);
    QTest::newRow("LF line ends") << QList<QByteArray>{"a\nb\n"} << QByteArray("\na\r\nb\r\n\r") << qsizetype(3);
    QTest::newRow("CR LF from the box becomes CR CR LF")
        << QList<QByteArray>{"ok\r\n"} << QByteArray("\nok\r\r\n\r") << qsizetype(2);
    QTest::newRow("prompt stays as CR CR") << QList<QByteArray>{"x\r\r"} << QByteArray("\nx\r\r\r") << qsizetype(1);
    QTest::newRow("CR at a chunk's end and LF at the next start")
        << QList<QByteArray>{"x\r", "\ny"} << QByteArray("\nx\r\r\ny\r") << qsizetype(2);
    QTest::newRow("LF only") << QList<QByteArray>{"\n", "\n"} << QByteArray("\n\r\n\r\n\r") << qsizetype(3);
    QTest::newRow("empty chunk changes nothing")
        << QList<QByteArray>{"a", "", "b"} << QByteArray("\nab\r") << qsizetype(1);
    QTest::newRow("NUL and high bytes are kept")
        << QList<QByteArray>{QByteArray("a\0\xff", 3)} << QByteArray("\na\0\xff\r", 5) << qsizetype(1);
}

void TestConsoleText::insertChunks() {
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QByteArray, text);
    QFETCH(qsizetype, lineCount);

    ConsoleText console;
    for (const QByteArray &chunk : chunks)
        console.insertChunk(chunk);
    QCOMPARE(console.text(), text);
    QCOMPARE(console.lineCount(), lineCount);
}

void TestConsoleText::clearStartsAfresh() {
    ConsoleText console;
    console.insertChunk("one\ntwo\nthree\n");
    console.clear();
    QCOMPARE(console.text(), QByteArray("\n\r"));
    QCOMPARE(console.lineCount(), qsizetype(1));

    console.insertChunk("new\n");
    QCOMPARE(console.text(), QByteArray("\nnew\r\n\r"));
    QCOMPARE(console.lineCount(), qsizetype(2));
}

void TestConsoleText::manyChunksKeepCountAndOrder() {
    // A long reply in small chunks: the count is kept up as the text grows, and every chunk lands in order. This
    // many chunks also finish quickly only when a chunk costs no more than its own length.
    constexpr int Chunks = 200000;
    ConsoleText console;
    for (int i = 0; i < Chunks; ++i)
        console.insertChunk(i % 2 ? QByteArray("b\n") : QByteArray("a"));
    QCOMPARE(console.lineCount(), qsizetype(Chunks / 2 + 1));
    QCOMPARE(console.text().size(), qsizetype(2 + Chunks / 2 * 4));
    QVERIFY(console.text().startsWith("\nab\r\nab\r\n"));
    QVERIFY(console.text().endsWith("ab\r\n\r"));
}

QTEST_APPLESS_MAIN(TestConsoleText)
#include "tst_consoletext.moc"
