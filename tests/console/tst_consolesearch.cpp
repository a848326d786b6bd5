// Tests of finding text in the console: matches in the screen lines, case, text that keeps coming in while a match is
// current, the cleared console, and stepping from match to match.
#include "console/ConsoleDisplay.h"
#include "console/ConsoleSearch.h"
#include "console/ConsoleText.h"

#include <QTest>

namespace {
// The text model, its line index and a search over them, updated as the console view updates them.
struct Console {
    ConsoleText text;
    ConsoleDisplay::LineIndex lines;
    ConsoleSearch search;

    // The order is fixed: the index is built from the text, and the search reads its lines through
    // the index. Searching before the index is updated would miss the new chunk.
    void add(const QByteArray &chunk) {
        text.insertChunk(chunk);
        lines.update(text.text());
        search.update(text.text(), lines);
    }
    // Both the index and the matches are dropped before being rebuilt, since their line numbers
    // belong to the old text. The final update leaves the search ready for the next chunk.
    void clear() {
        text.clear();
        lines.reset();
        lines.update(text.text());
        search.clear();
        search.update(text.text(), lines);
    }
    // The matches as "line:column+length", the current one marked with a star.
    QStringList found() const {
        QStringList out;
        for (qsizetype i = 0; i < search.matches().size(); ++i) {
            const ConsoleSearch::Match &m = search.matches()[i];
            out << QStringLiteral("%1:%2+%3%4")
                       .arg(m.line)
                       .arg(m.column)
                       .arg(m.length)
                       .arg(i == search.current() ? QStringLiteral("*") : QString());
        }
        return out;
    }
};
} // namespace

class TestConsoleSearch : public QObject {
    Q_OBJECT
private slots:
    void matches_data();
    void matches();
    void textArrivingKeepsTheCurrentMatch();
    void clearedConsoleForgetsMatches();
    void stepWrapsRound_data();
    void stepWrapsRound();
    void chunkByChunkEqualsOneScan();
};

void TestConsoleSearch::matches_data() {
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<QStringList>("found");

    // Screen line 0 is the cleared console's empty first line.
    const QList<QByteArray> reply{"Verifying temp.hex... OK\r\n", "ok\r\n\r\r", "Ok then\r\n"};
    // In the first reply line "Verifying " takes columns 0 to 9 and "temp.hex... " 10 to 21, so OK
    // starts at 22. The third match is at column 0 although two CRs precede it in the bytes,
    // because they are not part of the shown line.
    QTest::newRow("case ignored by default")
        << reply << QStringLiteral("ok") << false << QStringList{"1:22+2", "2:0+2", "3:0+2"};
    QTest::newRow("case kept when asked") << reply << QStringLiteral("Ok") << true << QStringList{"3:0+2"};
    QTest::newRow("no match") << reply << QStringLiteral("fail") << false << QStringList{};
    QTest::newRow("empty pattern matches nothing") << reply << QStringLiteral("") << false << QStringList{};
    // The scan goes on after the end of a match: hits at 0 and 2, then a single a is left, too
    // short for another.
    QTest::newRow("matches on one line do not overlap")
        << QList<QByteArray>{"aaaaa\n"} << QStringLiteral("aa") << false << QStringList{"1:0+2", "1:2+2"};
    // Lines are searched one by one, so a pattern that contains a line break can never be found.
    QTest::newRow("no match across a line break")
        << QList<QByteArray>{"ab\ncd\n"} << QStringLiteral("b\nc") << false << QStringList{};
    // The second match lies on a line that has no line break yet: the line in progress is searched
    // as well.
    QTest::newRow("word split across chunks") << QList<QByteArray>{"Verif", "ying\r", "\nVERIFYING"}
                                              << QStringLiteral("verifying") << false << QStringList{"1:0+9", "2:0+9"};
    // Column and length count shown characters, not bytes: five bytes before the LF give three
    // characters.
    QTest::newRow("characters as shown: UTF-8, control pictures")
        << QList<QByteArray>{"\xe3\x81\x82\x01x\n"} << QStringLiteral("\u3042\u2401x") << false << QStringList{"1:0+3"};
    QTest::newRow("a CR in the bytes is not in the shown line")
        << QList<QByteArray>{"ab\rcd\n"} << QStringLiteral("abcd") << false << QStringList{"1:0+4"};
}

void TestConsoleSearch::matches() {
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QString, pattern);
    QFETCH(bool, matchCase);
    QFETCH(QStringList, found);

    Console console;
    console.search.setPattern(pattern, matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive);
    for (const QByteArray &chunk : chunks)
        console.add(chunk);
    QCOMPARE(console.found(), found);
}

void TestConsoleSearch::textArrivingKeepsTheCurrentMatch() {
    Console console;
    console.search.setPattern(QStringLiteral("ok"));
    console.add("id ok\r\nconfig ok");
    // No star yet: finding matches does not make one of them current.
    QCOMPARE(console.found(), (QStringList{"1:3+2", "2:7+2"}));
    // The current match is on the last line, which keeps growing.
    console.search.setCurrent(1);
    // The last line becomes "config ok and ok" and has to be searched again. The match at 7 must
    // neither be listed twice nor lose its place as the current one, and the new one at 14 comes
    // after it.
    console.add(" and ok");
    QCOMPARE(console.found(), (QStringList{"1:3+2", "2:7+2*", "2:14+2"}));
    console.add("\r\nerase ok\r\n");
    QCOMPARE(console.found(), (QStringList{"1:3+2", "2:7+2*", "2:14+2", "3:6+2"}));
    // Stepping on goes to the next match, not back to the first.
    console.search.setCurrent(console.search.step(true, 0, 0));
    QCOMPARE(console.found().at(2), QStringLiteral("2:14+2*"));
}

void TestConsoleSearch::clearedConsoleForgetsMatches() {
    Console console;
    console.search.setPattern(QStringLiteral("ok"));
    for (int i = 0; i < 50; ++i)
        console.add("line ok\r\n");
    // A high index, so that a current match surviving the clear would point far outside the new,
    // short list.
    console.search.setCurrent(40);
    console.clear();
    QVERIFY(console.search.matches().isEmpty());
    QCOMPARE(console.search.current(), -1);
    QCOMPARE(console.search.step(true, 0, 0), -1);
    // The pattern stays: the text after the clear is searched.
    console.add("ok again\r\n");
    // Line numbers start again at 1, and the new match is not current.
    QCOMPARE(console.found(), QStringList{"1:0+2"});
}

void TestConsoleSearch::stepWrapsRound_data() {
    QTest::addColumn<qsizetype>("current");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<qsizetype>("line");
    QTest::addColumn<qsizetype>("column");
    QTest::addColumn<qsizetype>("landsOn");

    // Matches: 0 = 1:0, 1 = 1:4, 2 = 3:2.
    QTest::newRow("next after the current") << qsizetype(0) << true << qsizetype(0) << qsizetype(0) << qsizetype(1);
    QTest::newRow("next after the last wraps") << qsizetype(2) << true << qsizetype(0) << qsizetype(0) << qsizetype(0);
    QTest::newRow("previous before the first wraps")
        << qsizetype(0) << false << qsizetype(0) << qsizetype(0) << qsizetype(2);
    QTest::newRow("none current: next from a place")
        << qsizetype(-1) << true << qsizetype(2) << qsizetype(0) << qsizetype(2);
    // The place is exactly where match 0 begins. The step looks strictly after it and so lands on
    // match 1; the backward row below likewise skips the match at 3:2.
    QTest::newRow("none current: not the match at the place itself")
        << qsizetype(-1) << true << qsizetype(1) << qsizetype(0) << qsizetype(1);
    QTest::newRow("none current: previous from a place")
        << qsizetype(-1) << false << qsizetype(3) << qsizetype(2) << qsizetype(1);
    QTest::newRow("none current: next past the end wraps")
        << qsizetype(-1) << true << qsizetype(9) << qsizetype(0) << qsizetype(0);
    QTest::newRow("none current: previous before the start wraps")
        << qsizetype(-1) << false << qsizetype(0) << qsizetype(0) << qsizetype(2);
}

void TestConsoleSearch::stepWrapsRound() {
    QFETCH(qsizetype, current);
    QFETCH(bool, forward);
    QFETCH(qsizetype, line);
    QFETCH(qsizetype, column);
    QFETCH(qsizetype, landsOn);

    Console console;
    console.search.setPattern(QStringLiteral("x"));
    console.add("x   x\r\n\r\n  x\r\n");
    QCOMPARE(console.search.matches().size(), 3);
    // -1 means that no match is current; only then do line and column decide where the step
    // starts. With a current match the step counts from that one.
    console.search.setCurrent(current);
    QCOMPARE(console.search.step(forward, line, column), landsOn);
}

void TestConsoleSearch::chunkByChunkEqualsOneScan() {
    // Many thousand lines in chunks that end anywhere (inside words, between CR and LF, inside UTF-8 sequences):
    // updating after every chunk finds what one scan of the whole text finds.
    QByteArray all;
    // Lines whose number is a multiple of 7 hold two matches, the others one. From 0 to 4998 there
    // are 715 such multiples, which gives the 5000 + 715 expected below.
    for (int i = 0; i < 5000; ++i)
        all += "line " + QByteArray::number(i) + (i % 7 ? " Ok\r\n" : " \xe3\x81\x82 OK ok\r\n");
    Console streamed;
    // Called without a case argument, the pattern ignores case; the total below counts Ok and OK
    // along with ok.
    streamed.search.setPattern(QStringLiteral("ok"));
    // Chunk sizes run 1, 2, up to 97 and then start again at 1, so the cuts keep shifting against
    // the line ends. The position moves on by the old size before the next size is worked out.
    for (qsizetype at = 0, size = 1; at < all.size(); at += size, size = size % 97 + 1)
        streamed.add(all.mid(at, size));

    Console whole;
    whole.search.setPattern(QStringLiteral("ok"));
    whole.add(all);
    QCOMPARE(streamed.found(), whole.found());
    QCOMPARE(whole.search.matches().size(), 5000 + 715);
    const auto [begin, end] = whole.search.matchesInLines(8, 8); // "line 7 あ OK ok"
    QCOMPARE(end - begin, 2);
    QCOMPARE(whole.search.matches()[begin].column, 9);
}

QTEST_MAIN(TestConsoleSearch)
#include "tst_consolesearch.moc"
