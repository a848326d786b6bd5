// Tests of what the screen shows of the console's bytes: decoding one line, and the index of screen lines as chunks
// arrive.
#include "console/ConsoleDisplay.h"
#include "console/ConsoleText.h"

#include <QTest>

using ConsoleDisplay::MaxLineLength;

namespace {
// The console as the window keeps it: the model and the index, updated after every chunk.
struct Console {
    ConsoleText text;
    ConsoleDisplay::LineIndex index;

    // The index starts out empty, so the cleared text is indexed here; without this a console that
    // got no chunk would report no lines instead of two.
    Console() { index.update(text.text()); }
    // The index must be brought up to date after each insertion, because lines() looks up
    // positions in the current text by what the index last recorded.
    void add(const QByteArray &chunk) {
        text.insertChunk(chunk);
        index.update(text.text());
    }
    QStringList lines() const {
        QStringList lines;
        for (qsizetype i = 0; i < index.lineCount(); ++i)
            lines.append(index.line(text.text(), i));
        return lines;
    }
};

// Every seventh byte is a letter that depends on its position (a at 0, h at 7, o at 14, c at 28),
// so a piece that is lost, doubled or moved shows up in a comparison, which a run of equal bytes
// would hide. The line is plain ASCII, one character per byte.
QByteArray mixedLine(qsizetype length) {
    QByteArray line(length, 'x');
    for (qsizetype i = 0; i < length; i += 7)
        line[i] = char('a' + i % 26);
    return line;
}
} // namespace

class TestConsoleDisplay : public QObject {
    Q_OBJECT
private slots:
    void displayLine_data();
    void displayLine();
    void lines_data();
    void lines();
    void everySplitGivesTheSameLines_data();
    void everySplitGivesTheSameLines();
    void longLinesAreBroken_data();
    void longLinesAreBroken();
    void breakNeverSplitsACharacter_data();
    void breakNeverSplitsACharacter();
    void clearedTextIsIndexedAfresh();
};

void TestConsoleDisplay::displayLine_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");

    QTest::newRow("plain text") << QByteArray("hello") << QStringLiteral("hello");
    QTest::newRow("CR and LF not drawn") << QByteArray("a\r\r\n") << QStringLiteral("a");
    QTest::newRow("tab kept") << QByteArray("a\tb") << QStringLiteral("a\tb");
    // The explicit length keeps the bytes after the NUL, where a plain literal would end.
    QTest::newRow("NUL shown") << QByteArray("a\0b", 3) << QStringLiteral("a\u2400b");
    // Control bytes are drawn as U+2400 plus their value, so 0x1b becomes U+241B. DEL does not
    // follow that sum and has its own picture, U+2421.
    QTest::newRow("other controls and DEL shown") << QByteArray("\x01\x1b\x7f") << QStringLiteral("\u2401\u241b\u2421");
    QTest::newRow("two-, three- and four-byte characters")
        << QByteArray("\xc3\xa9\xe3\x81\x82\xf0\x9f\x98\x80") << QStringLiteral("\u00e9\u3042\U0001F600");
    // The literal is split because a hex escape takes in all hex digits that follow: "\xffb" would
    // be read as one escape, not as a byte and the letter b.
    QTest::newRow("invalid byte") << QByteArray("a\xff"
                                                "b")
                                  << QStringLiteral("a\ufffdb");
    QTest::newRow("stray continuation byte") << QByteArray("\x80"
                                                           "a")
                                             << QStringLiteral("\ufffda");
    // Each byte of a broken sequence gives its own replacement character, not one for the whole
    // sequence; the rows for overlong, surrogate and out-of-range forms below count the same way.
    QTest::newRow("sequence cut by the end of the line") << QByteArray("a\xe3\x81") << QStringLiteral("a\ufffd\ufffd");
    QTest::newRow("sequence cut by the next character")
        << QByteArray("\xe3\x81\xe3\x81\x82") << QStringLiteral("\ufffd\ufffd\u3042");
    QTest::newRow("overlong form") << QByteArray("\xc0\xaf") << QStringLiteral("\ufffd\ufffd");
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << QStringLiteral("\ufffd\ufffd\ufffd");
    QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << QStringLiteral("\ufffd\ufffd\ufffd\ufffd");
    // The mark must stay visible as U+FEFF, although decoders often drop it at the start of a
    // text.
    QTest::newRow("byte order mark shown") << QByteArray("\xef\xbb\xbf"
                                                         "A")
                                           << QStringLiteral("\ufeffA");
}

void TestConsoleDisplay::displayLine() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QCOMPARE(ConsoleDisplay::displayLine(bytes), shown);
}

void TestConsoleDisplay::lines_data() {
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QStringList>("lines");

    // A cleared console holds LF CR: an empty first line, and the line the final CR stays on.
    QTest::newRow("cleared") << QList<QByteArray>{} << QStringList{"", ""};
    QTest::newRow("LF lines") << QList<QByteArray>{"one\ntwo\n"} << QStringList{"", "one", "two", ""};
    // The two CRs of the prompt add no line and draw nothing, so the last line is the empty one
    // that the LF before them opened.
    QTest::newRow("CR LF lines and a prompt") << QList<QByteArray>{"a\r\nb\r\n\r\r"} << QStringList{"", "a", "b", ""};
    QTest::newRow("line in progress") << QList<QByteArray>{"one\ntw", "o"} << QStringList{"", "one", "two"};
    QTest::newRow("CR LF split between chunks") << QList<QByteArray>{"a\r", "\nb"} << QStringList{"", "a", "b"};
    QTest::newRow("UTF-8 split in two") << QList<QByteArray>{"\xe3\x81", "\x82"} << QStringList{"", "\u3042"};
    QTest::newRow("UTF-8 split in three")
        << QList<QByteArray>{"x\xf0", "\x9f\x98", "\x80y"} << QStringList{"", "x\U0001F600y"};
    // What a chunk leaves incomplete waits unseen for the next one.
    QTest::newRow("incomplete sequence not shown yet") << QList<QByteArray>{"a\xe3\x81"} << QStringList{"", "a"};
    // The A proves that the waiting sequence can no longer be completed, so its two bytes now
    // appear, one replacement character each, ahead of the A.
    QTest::newRow("cut sequence, then ASCII") << QList<QByteArray>{"\xe3\x81", "A"} << QStringList{"", "\ufffd\ufffdA"};
    QTest::newRow("cut sequence, then line break")
        << QList<QByteArray>{"a\xe3", "\nb"} << QStringList{"", "a\ufffd", "b"};
    QTest::newRow("NUL and invalid byte")
        << QList<QByteArray>{QByteArray("x\0y\xff\n", 5)} << QStringList{"", "x\u2400y\ufffd", ""};
}

void TestConsoleDisplay::lines() {
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QStringList, lines);

    Console console;
    for (const QByteArray &chunk : chunks)
        console.add(chunk);
    QCOMPARE(console.lines(), lines);
}

void TestConsoleDisplay::everySplitGivesTheSameLines_data() {
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("CR LF lines and a prompt") << QByteArray("ID: 0x0FC0\r\nok\r\n\r\r");
    QTest::newRow("multi-byte characters and invalid bytes")
        << QByteArray("\xe3\x81\x82\xe3\x81\n\xf0\x9f\x98\x80\xff\xc3\n\xed\xa0\x80z");
    // The break after MaxLineLength characters falls just before the four-byte character.
    QTest::newRow("long line with a character at the break")
        << QByteArray(MaxLineLength - 1, 'a') + "\xc3\xa9\xf0\x9f\x98\x80" + QByteArray(10, 'b') + "\r\nc";
}

// Cuts the text in two at every position, including inside characters and between CR and LF, and
// expects the same screen lines as from a single chunk. Where the box's data happens to be cut
// must never show.
void TestConsoleDisplay::everySplitGivesTheSameLines() {
    QFETCH(QByteArray, text);

    Console whole;
    whole.add(text);
    // Runs from 1 to size - 1, so that both pieces hold at least one byte.
    for (qsizetype split = 1; split < text.size(); ++split) {
        Console pieces;
        pieces.add(text.left(split));
        pieces.add(text.mid(split));
        QVERIFY2(pieces.lines() == whole.lines(), qPrintable(QStringLiteral("split at %1").arg(split)));
        QCOMPARE(pieces.index.longestLine(), whole.index.longestLine());
    }
}

void TestConsoleDisplay::longLinesAreBroken_data() {
    QTest::addColumn<qsizetype>("length");
    QTest::addColumn<qsizetype>("chunkSize");

    QTest::newRow("exactly the limit") << MaxLineLength << MaxLineLength;
    QTest::newRow("one more than the limit") << MaxLineLength + 1 << MaxLineLength + 1;
    // 1048576 bytes make 1048 chunks of 1000 and a last one of 576, so the breaks have to be found
    // while the line grows, not in one pass.
    QTest::newRow("1 MB in small chunks") << qsizetype(1 << 20) << qsizetype(1000);
    QTest::newRow("1 MB in one chunk") << qsizetype(1 << 20) << qsizetype(1 << 20);
}

void TestConsoleDisplay::longLinesAreBroken() {
    QFETCH(qsizetype, length);
    QFETCH(qsizetype, chunkSize);

    const QByteArray line = mixedLine(length);
    Console console;
    for (qsizetype pos = 0; pos < length; pos += chunkSize)
        console.add(line.mid(pos, chunkSize));
    // The LF closes the long line. In the row of exactly the limit this must not leave an empty
    // screen line between the full line and "next".
    console.add("\nnext");

    QStringList screenLines = console.lines();
    QCOMPARE(screenLines.takeFirst(), QString()); // the cleared console's first line
    // Division rounded up: a length equal to the limit gives 1 line, one character more gives 2.
    const qsizetype expectedLines = (length + MaxLineLength - 1) / MaxLineLength;
    QCOMPARE(screenLines.size(), expectedLines + 1);
    for (const QString &screenLine : screenLines)
        QVERIFY(screenLine.size() <= MaxLineLength);
    QCOMPARE(console.index.longestLine(), qMin(length, MaxLineLength));
    // Nothing lost or added apart from the breaks; the box's own line break starts the count afresh.
    QCOMPARE(screenLines.mid(0, expectedLines).join(QString()).toLatin1(), line);
    QCOMPARE(screenLines.last(), QStringLiteral("next"));
}

void TestConsoleDisplay::breakNeverSplitsACharacter_data() {
    QTest::addColumn<QByteArray>("character");
    QTest::newRow("two bytes") << QByteArray("\xc3\xa9");
    QTest::newRow("three bytes") << QByteArray("\xe3\x81\x82");
    QTest::newRow("four bytes") << QByteArray("\xf0\x9f\x98\x80");
}

void TestConsoleDisplay::breakNeverSplitsACharacter() {
    QFETCH(QByteArray, character);

    // The character is the first one past the limit, and arrives a byte at a time.
    const QByteArray text = QByteArray(MaxLineLength, 'a') + character + "b";
    Console console;
    console.add(text.left(MaxLineLength));
    // Indexing after every byte passes through states where the character is incomplete. None of
    // them may place the break inside it or leave a replacement character behind.
    for (const char byte : text.mid(MaxLineLength))
        console.add(QByteArray(1, byte));

    // The first MaxLineLength characters are all ASCII, so cutting the decoded string there cannot
    // split the character, even one that takes two QChars.
    const QString expected = QString::fromUtf8(text);
    QCOMPARE(console.lines(), (QStringList{"", expected.left(MaxLineLength), expected.mid(MaxLineLength)}));
}

void TestConsoleDisplay::clearedTextIsIndexedAfresh() {
    Console console;
    // Text of three full lines and one more leaves the index with several entries and a position
    // far beyond the text that remains after the clear.
    console.add(mixedLine(3 * MaxLineLength) + "\nmore\n");
    console.text.clear();
    // No reset() comes first: update() alone has to notice that the text is no longer a
    // continuation of what it indexed.
    console.index.update(console.text.text());
    QCOMPARE(console.lines(), (QStringList{"", ""}));
    console.add("new");
    QCOMPARE(console.lines(), (QStringList{"", "new"}));
}

QTEST_APPLESS_MAIN(TestConsoleDisplay)
#include "tst_consoledisplay.moc"
