// Tests of what the screen shows of the box's bytes: decoding across chunks, visible controls, line capping.
#include "serial/ConsoleDisplay.h"

#include <QTest>

// Each slot ending in _data fills the table for the test slot of the same name, which then runs
// once per row. Every run builds its own ConsoleDisplay, so bytes held back or a line count from
// one row cannot reach the next.
class TestConsoleDisplay : public QObject {
    Q_OBJECT
private slots:
    void take_data();
    void take();
    void longLinesAreBroken_data();
    void longLinesAreBroken();
    void breakNeverSplitsASurrogatePair();
    void resetForgetsPendingState();
};

namespace {
// The display is passed by reference because it carries unfinished sequences from one chunk to the
// next. Nothing flushes it at the end, so bytes still held back after the last chunk are missing
// from the result.
QString takeAll(ConsoleDisplay &display, const QList<QByteArray> &chunks) {
    QString shown;
    for (const QByteArray &chunk : chunks)
        shown += display.take(chunk);
    return shown;
}
} // namespace

void TestConsoleDisplay::take_data() {
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QString>("shown");

    QTest::newRow("plain text") << QList<QByteArray>{"hello"} << QStringLiteral("hello");
    QTest::newRow("CR never drawn, LF breaks the line") << QList<QByteArray>{"a\r\nb\r\r"} << QStringLiteral("a\nb");
    QTest::newRow("tab kept") << QList<QByteArray>{"a\tb"} << QStringLiteral("a\tb");
    // The explicit length 3 is needed because a QByteArray built from a bare literal stops at the
    // NUL. Expected symbols are U+2400 plus the control's code, so 0x1b gives U+241B; DEL is the
    // exception, at U+2421.
    QTest::newRow("NUL shown") << QList<QByteArray>{QByteArray("a\0b", 3)} << QStringLiteral("a\u2400b");
    QTest::newRow("other controls and DEL shown")
        << QList<QByteArray>{"\x01\x1b\x7f"} << QStringLiteral("\u2401\u241b\u2421");
    QTest::newRow("UTF-8 split in two") << QList<QByteArray>{"\xe3\x81", "\x82"} << QStringLiteral("\u3042");
    QTest::newRow("UTF-8 split in three")
        << QList<QByteArray>{"x\xf0", "\x9f\x98", "\x80y"} << QStringLiteral("x\U0001F600y");
    // The literal is split because b is a hex digit and would otherwise be read as part of the
    // \xff escape.
    QTest::newRow("invalid byte") << QList<QByteArray>{"a\xff"
                                                       "b"}
                                  << QStringLiteral("a\ufffdb");
    // A sequence cut by the chunk boundary and never completed must not take the next character with it.
    QTest::newRow("cut sequence, then ASCII") << QList<QByteArray>{"\xe3\x81", "A"} << QStringLiteral("\ufffd\ufffdA");
    QTest::newRow("cut sequence, then line break") << QList<QByteArray>{"a\xe3", "\nb"} << QStringLiteral("a\ufffd\nb");
    // The second e3 cannot continue the held e3 81, so each held byte becomes one U+FFFD and
    // decoding restarts at the new lead byte.
    QTest::newRow("cut sequence, then a whole character")
        << QList<QByteArray>{"\xe3\x81", "\xe3\x81\x82"} << QStringLiteral("\ufffd\ufffd\u3042");
    // After ed, UTF-8 allows only 80 to 9f, so a0 already rules out a valid character. Both
    // replacements must appear at once, without waiting for a third byte.
    QTest::newRow("invalid second byte is not held back")
        << QList<QByteArray>{"\xed\xa0"} << QStringLiteral("\ufffd\ufffd");
    QTest::newRow("byte order mark shown in every chunk") << QList<QByteArray>{"\xef\xbb\xbf"
                                                                               "A",
                                                                               "\xef\xbb\xbf"}
                                                          << QStringLiteral("\ufeffA\ufeff");
}

void TestConsoleDisplay::take() {
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QString, shown);

    ConsoleDisplay display;
    QCOMPARE(takeAll(display, chunks), shown);
}

void TestConsoleDisplay::longLinesAreBroken_data() {
    QTest::addColumn<qsizetype>("length");
    QTest::addColumn<qsizetype>("chunkSize");

    constexpr qsizetype Max = ConsoleDisplay::MaxLineLength;
    QTest::newRow("exactly the limit") << Max << Max;
    QTest::newRow("one more than the limit") << Max + 1 << Max + 1;
    // The casts matter: 1 << 20 is an int, and the streamed type must match the column's
    // qsizetype.
    QTest::newRow("1 MB in small chunks") << qsizetype(1 << 20) << qsizetype(1000);
    QTest::newRow("1 MB in one chunk") << qsizetype(1 << 20) << qsizetype(1 << 20);
}

void TestConsoleDisplay::longLinesAreBroken() {
    QFETCH(qsizetype, length);
    QFETCH(qsizetype, chunkSize);

    QByteArray line(length, 'x');
    // Varying every seventh byte (a, h, o, v, c and so on) lets the final comparison notice lost
    // or reordered text that a run of equal characters would hide.
    for (qsizetype i = 0; i < length; i += 7)
        line[i] = char('a' + i % 26);

    ConsoleDisplay display;
    QString shown;
    for (qsizetype pos = 0; pos < length; pos += chunkSize)
        shown += display.take(line.mid(pos, chunkSize));
    // With a line of exactly the limit, this line feed must not leave an empty screen line, so a
    // break may only be added once a further character arrives.
    shown += display.take("\nnext");

    const QStringList screenLines = shown.split(QLatin1Char('\n'));
    // Division rounded up: a length equal to the limit gives 1 line, one more gives 2. The extra
    // line compared below is "next".
    const qsizetype expectedLines = (length + ConsoleDisplay::MaxLineLength - 1) / ConsoleDisplay::MaxLineLength;
    QCOMPARE(screenLines.size(), expectedLines + 1);
    for (const QString &screenLine : screenLines)
        QVERIFY(screenLine.size() <= ConsoleDisplay::MaxLineLength);
    // Nothing lost or added apart from the breaks; the box's own line break starts the count afresh.
    QCOMPARE(screenLines.mid(0, expectedLines).join(QString()).toLatin1(), line);
    QCOMPARE(screenLines.last(), QStringLiteral("next"));
}

void TestConsoleDisplay::breakNeverSplitsASurrogatePair() {
    ConsoleDisplay display;
    // The emoji takes two UTF-16 units, and after limit - 1 letters its high surrogate would fill
    // the last place and its low one start the next line.
    const QByteArray text = QByteArray(ConsoleDisplay::MaxLineLength - 1, 'a') + "\xf0\x9f\x98\x80" + "b";
    const QString shown = display.take(text);
    QVERIFY(shown.contains(QStringLiteral("\U0001F600")));
    for (qsizetype i = shown.indexOf(QLatin1Char('\n')); i >= 0; i = shown.indexOf(QLatin1Char('\n'), i + 1))
        QVERIFY(i == 0 || !shown.at(i - 1).isHighSurrogate());
    QCOMPARE(QString(shown).remove(QLatin1Char('\n')), QString::fromUtf8(text));
}

void TestConsoleDisplay::resetForgetsPendingState() {
    ConsoleDisplay display;
    // A sequence cut off by the clear is not completed by the next bytes.
    QCOMPARE(display.take("\xe3\x81"), QString());
    // Without this, the A would come out behind two U+FFFD, as in the row "cut sequence, then
    // ASCII".
    display.reset();
    QCOMPARE(display.take("A"), QStringLiteral("A"));

    // The line in progress is forgotten: a new screen line may be full length again.
    const qsizetype half = ConsoleDisplay::MaxLineLength / 2 + 1;
    display.take(QByteArray(half, 'x'));
    display.reset();
    QVERIFY(!display.take(QByteArray(half, 'y')).contains(QLatin1Char('\n')));
}

QTEST_APPLESS_MAIN(TestConsoleDisplay)
#include "tst_consoledisplay.moc"
