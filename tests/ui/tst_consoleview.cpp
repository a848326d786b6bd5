// Tests of the console widget: what it shows of the text model, following the end, scrolling keys, selection and
// copy, what text streaming in repaints, find, save, and the text screen readers get.
#include "console/ConsoleDisplay.h"
#include "console/ConsoleText.h"
#include "ui/ConsoleFindBar.h"
#include "ui/ConsoleGlyphTiles.h"
#include "ui/ConsoleView.h"

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {
// A model and its view, wired as the main window wires them.
struct Console {
    // Declared before the view, so it is destroyed after it: the view holds a pointer to this
    // model from setSource() and must not outlive it.
    ConsoleText text;
    ConsoleView view;

    // The size is that of the whole widget. The viewport, where the rows are, is smaller by
    // whatever frame and scroll bars take, so tests read its height instead of assuming 100 or 120
    // pixels.
    explicit Console(QSize size = {300, 100}) {
        view.setSource(&text);
        view.resize(size);
    }
    // False when the window was not exposed before the wait ran out; callers wrap this in QVERIFY,
    // since painting and focus checks mean nothing without a window on screen.
    bool show() {
        view.show();
        return QTest::qWaitForWindowExposed(&view);
    }
    // The model takes the bytes first and the view is told afterwards, because textAppended()
    // carries no text: the view has to find the new state already in the model.
    void add(const QByteArray &chunk) {
        text.insertChunk(chunk);
        view.textAppended();
    }
    void addLines(int count) {
        for (int i = 0; i < count; ++i)
            add(QByteArray("line ") + QByteArray::number(i) + "\r\n");
    }
    // Just right of where the character at column of screen line line begins (the view leaves a 4 pixel margin),
    // when the line is in view.
    QPoint pointAt(qsizetype line, qsizetype column) const {
        // The font is measured here in the same way as in the painting tests: row height is the
        // line spacing rounded up, column width the advance of "0". A column is counted in such
        // cells from the left edge in view; horizontal scrolling is not taken off, and a wide
        // character would shift the columns after it.
        const QFontMetricsF metrics(view.font());
        const int lineHeight = qCeil(metrics.lineSpacing());
        const qreal charWidth = metrics.horizontalAdvance(QLatin1Char('0'));
        const int top = view.verticalScrollBar()->value();
        return QPoint(qRound(4 + column * charWidth + 1), int(line - top) * lineHeight + lineHeight / 2);
    }
    QScrollBar *bar() const { return view.verticalScrollBar(); }
    // The last page is in view: the bar's maximum is the top line that shows the last line at the bottom.
    bool showsEnd() const {
        // The second condition catches a range that lags behind the text: the bar can stand at an
        // old maximum while newer lines lie below. With 102 lines and a page of 6 the maximum has
        // to be 96 for this to hold.
        return bar()->value() == bar()->maximum() && bar()->maximum() + bar()->pageStep() == view.lineCount();
    }
};

// Collects the areas the view's viewport paints.
class PaintRecorder : public QObject {
public:
    // Recording begins at construction, so a test lets earlier repaints finish first. Qt drops the
    // filter when the recorder is destroyed.
    explicit PaintRecorder(QWidget *viewport) { viewport->installEventFilter(this); }
    // The union of all areas painted so far, in viewport coordinates. It is never reset; a test
    // that wants a new measurement needs a new recorder.
    QRegion painted;

protected:
    // Returning false passes the event on, so the viewport still paints itself and recording does
    // not alter what is measured.
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent *>(event)->region();
        return false;
    }
};

// Lets the view's gathered repaints run and its refresh timer go quiet: after a chunk that replaced the whole
// screen the view repaints at its slower pace, and the scroll bars catch up on the quiet tick after that.
void settle() {
    // A fixed wait, not a QTRY loop, because some callers check that nothing was painted, and
    // there is no condition to poll for something that should not happen.
    QTest::qWait(500);
}

// What the screen holds of the viewport (the window's backing store, pixels moved by scrolling included) beside a
// fresh paint of the same text.
QImage onScreen(const ConsoleView &view) {
    // The grab covers the view's whole window, so the viewport's rectangle is mapped into the
    // view's coordinates to cut frame, scroll bars and find bar away. Both images are brought to
    // the same format because QImage's comparison also looks at the format.
    const QRect area(view.viewport()->mapTo(&view, QPoint(0, 0)), view.viewport()->size());
    return view.screen()->grabWindow(view.winId()).toImage().copy(area).convertToFormat(QImage::Format_RGB32);
}

// Renders the viewport anew into a pixmap of its own, so nothing moved by earlier scrolling can be
// in it. This makes it the reference for onScreen().
QImage freshPaint(const ConsoleView &view) {
    return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The find bar's parts.
QLineEdit *findField(const ConsoleView &view) {
    // Looked up by object name, which has to match the one the find bar gives its child. A name
    // that matches nothing yields null, and the callers use the result without checking it.
    return view.findBar()->findChild<QLineEdit *>(QStringLiteral("ConsoleFindText"));
}
QString findCount(const ConsoleView &view) {
    return view.findBar()->findChild<QLabel *>(QStringLiteral("ConsoleFindCount"))->text();
}

// Presses keys written as QKeySequence text ("Shift+Return") on a widget.
void press(QWidget *widget, const QStringList &keys) {
    // Each entry is one key press with its modifiers; of a sequence with several, the [0] takes
    // the first. The keys are sent in list order, so a test can walk forward and back through the
    // matches.
    for (const QString &key : keys) {
        const QKeyCombination combination = QKeySequence::fromString(key)[0];
        QTest::keyClick(widget, combination.key(), combination.keyboardModifiers());
    }
}

QAction *actionNamed(QMenu *menu, const QString &text) {
    // The list is kept in a variable because actions() returns it by value: begin() and end()
    // taken from two calls would belong to two different lists.
    const QList<QAction *> actions = menu->actions();
    const auto found =
        std::find_if(actions.begin(), actions.end(), [&](const QAction *action) { return action->text() == text; });
    // Null when no action has exactly this text, the dots of "Find..." included.
    return found == actions.end() ? nullptr : *found;
}

// Where the view should be after a scrolling key.
enum Where { Top, End, PageDown, PageUp };
} // namespace

// Qt Test runs the private slots in the order declared, and a slot named like a test plus _data
// supplies its rows. Each test builds its own Console, so models and views are not shared; the
// clipboard is, which is why tests that read it first set it, clear it or copy to it themselves.
class TestConsoleView : public QObject {
    Q_OBJECT
private slots:
    void shownText_data();
    void shownText();
    void clearLeavesTheEmptyConsole();
    void longLineContinuesOnNewScreenLines();
    void followsTheEnd();
    void keysScroll_data();
    void keysScroll();
    void typingChangesNothing();
    void dragSelectsAndCopies();
    void shiftClickExtendsSelection();
    void doubleClickSelectsWord();
    void contextMenuCopiesAll();
    void selectionSurvivesAppends();
    void appendPaintsOnlyWhatChanged_data();
    void appendPaintsOnlyWhatChanged();
    void scrolledPixelsMatchAFreshPaint_data();
    void scrolledPixelsMatchAFreshPaint();
    void glyphTilesAreSharpAtScale2();
    void linesPutTogetherInPlaceMatchCopiedOnes();

    void findStepsThroughMatches_data();
    void findStepsThroughMatches();
    void findMatchCaseToggle();
    void findHighlightsEveryMatch();
    void findKeepsTheMatchInViewWhileTextArrives();
    void findAfterClear();
    void escapeClosesFindAndGivesFocusBack();
    void saveWritesWhatTheUserSees_data();
    void saveWritesWhatTheUserSees();
    void saveCancelledOrFailed();
    void accessibleText();
    void accessibleTextAtOffset_data();
    void accessibleTextAtOffset();
};

void TestConsoleView::shownText_data() {
    // The names and types given to addColumn() have to match the QFETCH lines of the test, which
    // look the values up by name at run time.
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QString>("shown");

    // The leading LF of the cleared console is its empty first line; the final CR draws nothing.
    QTest::newRow("nothing yet") << QList<QByteArray>{} << QStringLiteral("\n");
    QTest::newRow("LF lines") << QList<QByteArray>{"one\ntwo\n"} << QStringLiteral("\none\ntwo\n");
    QTest::newRow("CR LF lines and prompt") << QList<QByteArray>{"ok\r\n\r\r"} << QStringLiteral("\nok\n");
    QTest::newRow("line in progress") << QList<QByteArray>{"p12 id", "\nID: 0x0FC0\n", "ok"}
                                      << QStringLiteral("\np12 id\nID: 0x0FC0\nok");
    // The CR at the end of one chunk and the LF at the start of the next make one line break, not
    // two: "a" and "b" stand on neighbouring lines.
    QTest::newRow("chunk ends between CR and LF")
        << QList<QByteArray>{"a\r", "\nb\r", "\n"} << QStringLiteral("\na\nb\n");
    // The middle chunk does two jobs: 81 82 completes E3 81 82 (U+3042), and F0 9F begins F0 9F 98
    // 80 (U+1F600). A decoder that started afresh with each chunk would show replacement
    // characters here.
    QTest::newRow("chunks end inside UTF-8 sequences")
        << QList<QByteArray>{"\xe3", "\x81\x82\xf0\x9f", "\x98\x80\n"} << QStringLiteral("\n\u3042\U0001F600\n");
    // Two bytes of a three-byte sequence show nothing yet, not even U+FFFD, because the next chunk
    // may still complete them.
    QTest::newRow("incomplete sequence waits") << QList<QByteArray>{"a\xe3\x81"} << QStringLiteral("\na");
    // The length 5 is given explicitly because the literal holds a NUL; without it the array would
    // end after "x". NUL and DEL show as their control pictures, the stray FF as U+FFFD.
    QTest::newRow("NUL, DEL and invalid byte")
        << QList<QByteArray>{QByteArray("x\0y\x7f\xff", 5)} << QStringLiteral("\nx\u2400y\u2421\ufffd");
}

void TestConsoleView::shownText() {
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QString, shown);

    // The view is not shown: its text can be read without a window.
    Console console;
    for (const QByteArray &chunk : chunks)
        console.add(chunk);
    QCOMPARE(console.view.shownText(), shown);
}

void TestConsoleView::clearLeavesTheEmptyConsole() {
    Console console;
    QVERIFY(console.show());
    console.addLines(50);
    console.add("partial \xe3\x81"); // a line and a sequence in progress are forgotten too
    // The same order as in add(): the model changes first, then the view is told.
    console.text.clear();
    console.view.textCleared();
    QCOMPARE(console.view.shownText(), QStringLiteral("\n"));
    QCOMPARE(console.bar()->maximum(), 0);
    // Had the E3 81 from before the clearing been kept, the 82 would complete U+3042. It stands
    // alone, so it has to show as U+FFFD.
    console.add("\x82new\n");
    QCOMPARE(console.view.shownText(), QStringLiteral("\n\ufffdnew\n"));
}

void TestConsoleView::longLineContinuesOnNewScreenLines() {
    Console console;
    QVERIFY(console.show());
    // Two full screen lines and ten characters more, sent in chunks of at most 1000, the last one
    // holding the remainder. With the empty first line and "end" that makes the five lines checked
    // below: empty, full, full, ten characters, "end".
    const qsizetype length = 2 * ConsoleDisplay::MaxLineLength + 10;
    for (qsizetype sent = 0; sent < length; sent += 1000)
        console.add(QByteArray(qMin<qsizetype>(1000, length - sent), 'x'));
    console.add("\nend");
    QCOMPARE(console.view.lineCount(), 5);
    QCOMPARE(console.view.lineText(1), QString(ConsoleDisplay::MaxLineLength, QLatin1Char('x')));
    QCOMPARE(console.view.lineText(2), QString(ConsoleDisplay::MaxLineLength, QLatin1Char('x')));
    QCOMPARE(console.view.lineText(3), QString(10, QLatin1Char('x')));
    QCOMPARE(console.view.lineText(4), QStringLiteral("end"));
    // The horizontal range reaches the end of the longest line.
    const QScrollBar *horizontal = console.view.horizontalScrollBar();
    const qreal longest =
        QFontMetricsF(console.view.font()).horizontalAdvance(QString(ConsoleDisplay::MaxLineLength, QLatin1Char('x')));
    // Tried repeatedly because the scroll bars catch up with new text a little after it arrived.
    QTRY_VERIFY(horizontal->maximum() + horizontal->pageStep() >= longest);
}

void TestConsoleView::followsTheEnd() {
    Console console;
    QVERIFY(console.show());
    console.addLines(100);
    QTRY_VERIFY(console.showsEnd());
    // Without lines outside the view, being at the end would prove nothing, as top and end would
    // be the same position.
    QVERIFY(console.bar()->maximum() > 0);

    // The user looks at the top; the next text brings the view back to the end.
    console.bar()->setValue(0);
    console.add("last\r\n");
    QTRY_VERIFY(console.showsEnd());
}

void TestConsoleView::keysScroll_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("fromTop");
    QTest::addColumn<int>("expected");

    // Default-constructed flags mean no modifier. Home and End are tried with and without Ctrl and
    // have to do the same.
    const Qt::KeyboardModifiers none;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    QTest::newRow("Ctrl+Home") << int(Qt::Key_Home) << ctrl << false << int(Top);
    QTest::newRow("Home") << int(Qt::Key_Home) << none << false << int(Top);
    QTest::newRow("Ctrl+End") << int(Qt::Key_End) << ctrl << true << int(End);
    QTest::newRow("End") << int(Qt::Key_End) << none << true << int(End);
    QTest::newRow("PgDn") << int(Qt::Key_PageDown) << none << true << int(PageDown);
    QTest::newRow("PgUp") << int(Qt::Key_PageUp) << none << false << int(PageUp);
}

void TestConsoleView::keysScroll() {
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, fromTop);
    QFETCH(int, expected);

    Console console;
    QVERIFY(console.show());
    console.addLines(100);
    QTRY_VERIFY(console.showsEnd());
    const int end = console.bar()->maximum();
    const int page = console.bar()->pageStep();
    // Rows that scroll down start from the top, the others from the end where the added text left
    // the view; a key that did nothing would otherwise pass. The position is checked before the
    // key under test is sent.
    if (fromTop)
        QTest::keyClick(&console.view, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(console.bar()->value(), fromTop ? 0 : end);

    QTest::keyClick(&console.view, Qt::Key(key), modifiers);
    // Indexed by Where, so the order has to follow that enum: Top, End, PageDown, PageUp. With a
    // maximum of 96 and a page of 6 the entries are 0, 96, 6 and 90.
    const int wanted[] = {0, end, page, end - page};
    QCOMPARE(console.bar()->value(), wanted[expected]);
}

void TestConsoleView::typingChangesNothing() {
    Console console;
    QVERIFY(console.show());
    console.add("text\n");
    // Gives Ctrl+V something to insert, so that the unchanged text below shows pasting was ignored
    // and not merely empty.
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    QTest::keyClicks(&console.view, QStringLiteral("abc"));
    QTest::keyClick(&console.view, Qt::Key_Return);
    QTest::keyClick(&console.view, Qt::Key_Backspace);
    QTest::keyClick(&console.view, Qt::Key_Delete);
    QTest::keyClick(&console.view, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(console.view.shownText(), QStringLiteral("\ntext\n"));
    // The model's own bytes are compared too, as a key could change them without changing what
    // shows. The single LF put in reads back as CR LF CR, so the expected bytes differ from the
    // chunk.
    QCOMPARE(console.text.text(), QByteArray("\ntext\r\n\r"));
}

void TestConsoleView::dragSelectsAndCopies() {
    Console console({300, 200});
    QVERIFY(console.show());
    console.add("alpha\nbravo\ncharlie\n");
    QWidget *viewport = console.view.viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, console.pointAt(1, 2));
    QTest::mouseMove(viewport, console.pointAt(3, 3));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, console.pointAt(3, 3));
    QCOMPARE(console.view.selectedText(), QStringLiteral("pha\nbravo\ncha"));

    // Emptied first so that text left by an earlier test cannot pass for the result of this copy.
    QApplication::clipboard()->clear();
    QTest::keyClick(&console.view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("pha\nbravo\ncha"));
}

void TestConsoleView::shiftClickExtendsSelection() {
    Console console({300, 200});
    QVERIFY(console.show());
    console.add("alpha\nbravo\ncharlie\n");
    QWidget *viewport = console.view.viewport();
    // Left of the first character and far right of the last: whole lines, whatever the font's width.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(0, console.pointAt(2, 0).y()));
    // Shift keeps the start set by the first click and moves the other end. The x positions
    // outside the text count as the start and the end of their lines, so both lines are selected
    // whole.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, QPoint(290, console.pointAt(3, 0).y()));
    QCOMPARE(console.view.selectedText(), QStringLiteral("bravo\ncharlie"));
    // A plain click drops the selection.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, console.pointAt(1, 1));
    QVERIFY(!console.view.hasSelection());
}

void TestConsoleView::doubleClickSelectsWord() {
    Console console({300, 200});
    QVERIFY(console.show());
    console.add("ID: 0x0FC0 ok\n");
    // Column 7 is the "F" of "0x0FC0", which covers columns 4 to 9. The word reaches to both sides
    // of the click and stops at the spaces.
    QTest::mouseDClick(console.view.viewport(), Qt::LeftButton, {}, console.pointAt(1, 7));
    QCOMPARE(console.view.selectedText(), QStringLiteral("0x0FC0"));
}

void TestConsoleView::contextMenuCopiesAll() {
    Console console;
    console.add("one\ntwo \xe3\x81\x82\n");
    // The test owns the menu, and the reset() further down deletes it before the next one is used.
    std::unique_ptr<QMenu> menu(console.view.createStandardContextMenu());
    const QList<QAction *> actions = menu->actions();
    QCOMPARE(actions[0]->text(), QStringLiteral("Copy"));
    QCOMPARE(actions[1]->text(), QStringLiteral("Select All"));
    QVERIFY(!actions[0]->isEnabled()); // nothing selected yet
    // Find and save sit next to them, their shortcuts shown.
    QAction *find = actionNamed(menu.get(), QStringLiteral("Find..."));
    QAction *save = actionNamed(menu.get(), QStringLiteral("Save..."));
    // Stops the test here when either is missing, before the lines below use the pointers.
    QVERIFY(find && save);
    QCOMPARE(find->shortcut(), QKeySequence(QKeySequence::Find));
    QCOMPARE(save->shortcut(), QKeySequence(QKeySequence::Save));

    actions[1]->trigger();
    // A new menu is made after Select All, so that Copy's enabled state comes from a menu built
    // while something is selected.
    menu.reset(console.view.createStandardContextMenu());
    QVERIFY(menu->actions()[0]->isEnabled());
    menu->actions()[0]->trigger();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("\none\ntwo \u3042\n"));

    actionNamed(menu.get(), QStringLiteral("Find..."))->trigger();
    QVERIFY(console.view.isFindBarShown());
    QString suggested;
    // Stands in for the file dialog: it records the suggested name and returns an empty path,
    // which counts as cancelled, so no file is written. It holds a reference to the local string
    // and is used while that is alive.
    console.view.setSavePathChooser([&](const QString &name) {
        suggested = name;
        return QString();
    });
    actionNamed(menu.get(), QStringLiteral("Save..."))->trigger();
    QVERIFY2(QRegularExpression(QStringLiteral("^tallowin-console-\\d{4}-\\d\\d-\\d\\d-\\d{4}\\.txt$"))
                 .match(suggested)
                 .hasMatch(),
             qPrintable(suggested));
}

void TestConsoleView::selectionSurvivesAppends() {
    Console console;
    QVERIFY(console.show());
    console.add("alpha\nbravo\n");
    // The selection covers all the text there is now. It has to keep its old end when 200 lines
    // follow, not grow with the text, and the selected text must not change when those lines
    // scroll it out of view.
    console.view.selectAll();
    const QString selected = console.view.selectedText();
    console.addLines(200);
    QCOMPARE(console.view.selectedText(), selected);
}

void TestConsoleView::appendPaintsOnlyWhatChanged_data() {
    QTest::addColumn<QByteArray>("chunk");
    // Screen rows from the bottom that may be painted; 0: nothing; -1: the whole viewport.
    QTest::addColumn<int>("rows");

    // The first two rows change the model without changing a visible character: a CR draws
    // nothing, and E3 alone waits for the rest of its sequence.
    QTest::newRow("CR alone") << QByteArray("\r") << 0;
    QTest::newRow("start of a UTF-8 sequence") << QByteArray("\xe3") << 0;
    QTest::newRow("characters on the last line") << QByteArray("abc") << 1;
    // "abc" ends the line already shown and "def" starts the next, so two rows change. The row
    // below counts alike: "a" goes on the old last line, and b, c and d add three more.
    QTest::newRow("one line more") << QByteArray("abc\r\ndef") << 2;
    QTest::newRow("three lines more") << QByteArray("a\r\nb\r\nc\r\nd") << 4;
    QByteArray screenful;
    for (int i = 0; i < 40; ++i)
        screenful += "more " + QByteArray::number(i) + "\r\n";
    QTest::newRow("more lines than the screen holds") << screenful << -1;
}

void TestConsoleView::appendPaintsOnlyWhatChanged() {
    QFETCH(QByteArray, chunk);
    QFETCH(int, rows);

    Console console({300, 120});
    QVERIFY(console.show());
    console.addLines(50);
    // Left without a line break so that the chunk under test continues this line; this is why the
    // old last line counts among the rows that may be painted.
    console.add("last");
    settle();
    QVERIFY(console.showsEnd());

    // Made after settle(), so that the paints of the first 51 chunks are not counted.
    PaintRecorder recorder(console.view.viewport());
    console.add(chunk);
    settle();
    QVERIFY(console.showsEnd());

    const QRect viewport = console.view.viewport()->rect();
    if (rows == 0) {
        QVERIFY2(recorder.painted.isEmpty(), "a chunk that changes nothing in view was painted");
    } else if (rows < 0) {
        QCOMPARE(recorder.painted, QRegion(viewport));
    } else {
        // The rows above moved as pixels; only the last line shown before and the lines after it are painted.
        const int lineHeight = qCeil(QFontMetricsF(console.view.font()).lineSpacing());
        // Rows that fit whole. In a viewport 106 pixels high with rows of 15 that is 7, and with
        // two rows allowed painting may start at (7 - 2) * 15 = 75, the top of the sixth row, or
        // lower.
        const int fullRows = viewport.height() / lineHeight;
        // Checked first, as the bounding rectangle of an empty region would say nothing about
        // where painting took place.
        QVERIFY(!recorder.painted.isEmpty());
        QCOMPARE(recorder.painted.boundingRect().bottom(), viewport.bottom());
        QVERIFY2(recorder.painted.boundingRect().top() >= (fullRows - rows) * lineHeight,
                 qPrintable(QStringLiteral("painted from y %1, %2 rows of %3 px in view")
                                .arg(recorder.painted.boundingRect().top())
                                .arg(fullRows)
                                .arg(lineHeight)));
    }
}

void TestConsoleView::scrolledPixelsMatchAFreshPaint_data() {
    QTest::addColumn<QList<QByteArray>>("chunks");
    // Each chunk is shown (and the view scrolled) before the next comes.

    QList<QByteArray> lineByLine;
    // Shaped like hex records with a running address of four digits: i = 17 gives 272, which is
    // 0110, and so ":10011000DEADBEEF". The lines differ from each other, so rows moved by a wrong
    // amount show up in the comparison.
    for (int i = 0; i < 30; ++i)
        lineByLine << ":10" + QByteArray::number(i * 16, 16).rightJustified(4, '0') + "00DEADBEEF\r\n";
    QTest::newRow("a line per chunk") << lineByLine;

    QList<QByteArray> split;
    // Three chunks per round: the line's text, its rest with the CR, then the LF with the start of
    // the next line. "next " stays in progress until the following round continues it, as in "next
    // reply 1 continues".
    for (int i = 0; i < 30; ++i)
        split << "reply " + QByteArray::number(i) << " continues\r"
              << "\nnext ";
    QTest::newRow("lines split across chunks") << split;

    QList<QByteArray> bursts;
    // Bursts of 1, 2, 3 and 4 lines in turn, so that the view scrolls by different distances.
    for (int i = 0; i < 12; ++i) {
        QByteArray burst;
        for (int j = 0; j < i % 4 + 1; ++j)
            burst += "burst " + QByteArray::number(i) + "." + QByteArray::number(j) + "\r\n";
        bursts << burst;
    }
    QTest::newRow("several lines per chunk") << bursts;

    // Every third line, starting with the first, begins with a wide character and a tab. Lines
    // that do not fit the plain column grid therefore scroll together with ones that do.
    QList<QByteArray> mixed;
    for (int i = 0; i < 20; ++i)
        mixed << (i % 3 ? QByteArray("plain ") : QByteArray("\xe3\x81\x82\ttab ")) + QByteArray::number(i) + "\r\n";
    QTest::newRow("wide characters and tabs between plain lines") << mixed;
}

void TestConsoleView::scrolledPixelsMatchAFreshPaint() {
    QFETCH(QList<QByteArray>, chunks);

    Console console({300, 120});
    QVERIFY(console.show());
    console.add("first\r\n");
    settle();
    // Many small scrolls follow each other, so pixels that went wrong in one are carried along by
    // the next and are still there at the end, unless they have left the view.
    for (const QByteArray &chunk : chunks) {
        console.add(chunk);
        QTest::qWait(60); // one gathered repaint each
    }
    settle();
    QVERIFY(console.showsEnd());

    const QImage screen = onScreen(console.view);
    const QImage fresh = freshPaint(console.view);
    QCOMPARE(screen.size(), fresh.size());
    // Compared by hand and not with QCOMPARE, because a failing QCOMPARE returns at once and the
    // two images could not be saved.
    if (screen != fresh) {
        screen.save(QDir::temp().filePath(QStringLiteral("console-on-screen.png")));
        fresh.save(QDir::temp().filePath(QStringLiteral("console-fresh.png")));
        QFAIL("the screen differs from a fresh paint of the same text (both saved in the temporary folder)");
    }
}

void TestConsoleView::linesPutTogetherInPlaceMatchCopiedOnes() {
    // A paint area of one rectangle lets the view put its lines together straight in the target's pixels; one of
    // several rectangles makes it put each line together off screen and copy it. Both must give the same picture,
    // with a selection and a horizontal offset, on a target where the viewport does not start at the origin.
    Console console({300, 120});
    QVERIFY(console.show());
    console.addLines(30);
    console.add(QByteArray("short\r\nwide ") + QByteArray(80, 'w')); // the view follows its end to the right
    settle();
    QWidget *viewport = console.view.viewport();
    // From the third line from the end to the last, which covers the short line between and part
    // of the wide one. The columns count from the left edge in view, as pointAt() does not take
    // off the horizontal offset.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, console.pointAt(console.view.lineCount() - 3, 2));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, console.pointAt(console.view.lineCount() - 1, 3));
    QVERIFY(console.view.hasSelection());
    // Makes sure the case really has a horizontal offset; in a font narrow enough for the long
    // line to fit, the test would otherwise pass without trying it.
    QVERIFY(console.view.horizontalScrollBar()->value() > 0);

    const QRect all = viewport->rect();
    const QColor base = viewport->palette().color(viewport->backgroundRole());
    // The image is 14 pixels wider and 10 higher than the viewport, leaving a border of 7 at the
    // sides and 5 above and below. Painting that forgot the offset would be displaced and would
    // not match.
    const QPoint offset(7, 5);
    auto paint = [&](const QRegion &region) {
        QImage image(all.size() + QSize(2 * offset.x(), 2 * offset.y()), QImage::Format_RGB32);
        // Filled before rendering, so the border and the pixel left out of the second region have
        // a defined colour in both images.
        image.fill(base);
        viewport->render(&image, offset, region);
        return image;
    };
    // One rectangle here. Taking one corner pixel away below leaves two: the rest of the first
    // pixel row, and everything under it.
    const QImage inPlace = paint(QRegion(all));
    // The pixel left out lies in the margin, where both show the background.
    const QImage copied = paint(QRegion(all).subtracted(QRegion(0, 0, 1, 1)));
    QImage blank(inPlace.size(), QImage::Format_RGB32);
    blank.fill(base);
    QVERIFY(inPlace != blank); // something was painted at all
    QCOMPARE(inPlace, copied);
}

void TestConsoleView::glyphTilesAreSharpAtScale2() {
    // On a screen at scale 2 the tiles are drawn with the screen's pixels: they come close to text drawn straight at
    // that scale, far closer than text drawn at scale 1 and enlarged.
    const QFont font = ConsoleView().font();
    // The same measures go to the tiles and to the plain drawing, so differences between the
    // images come from how the glyphs are drawn and not from where they stand.
    const QFontMetricsF metrics(font);
    const qreal charWidth = metrics.horizontalAdvance(QLatin1Char('0'));
    const int lineHeight = qCeil(metrics.lineSpacing());
    const int ascent = qCeil(metrics.ascent());
    const QString text = QStringLiteral("Device ID: 2B45 rev 5");
    // 4 pixels of margin on both sides plus one cell for each of the 21 characters. With cells 8
    // wide that is 176, and 352 real pixels at scale 2.
    const QSize size(qCeil(8 + text.size() * charWidth), lineHeight);

    auto drawn = [&](qreal ratio, bool tiled) {
        QImage image(size * ratio, QImage::Format_RGB32);
        // With the ratio set, the painter's coordinates stay in units of scale 1 while the image
        // holds the finer pixels; the same positions serve both scales.
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::white);
        if (tiled) {
            ConsoleGlyphTiles tiles;
            tiles.configure(font, charWidth, lineHeight, ascent, ratio);
            tiles.draw(image, text, 4, 0, text.size(), Qt::black, Qt::white);
        } else {
            QPainter painter(&image);
            painter.setFont(font);
            painter.setPen(Qt::black);
            // Character by character, each at its own cell, since text drawn in one piece could be
            // spaced by the font's own advances and drift from the cells.
            for (qsizetype i = 0; i < text.size(); ++i)
                painter.drawText(QPointF(4 + i * charWidth, ascent), QString(text.at(i)));
        }
        return image;
    };
    // Sum of the grey differences over the real pixels; a black pixel against a white one adds
    // 255. Both images need the same size, as the second is read at the first one's coordinates.
    auto distance = [](const QImage &a, const QImage &b) {
        qint64 sum = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                sum += qAbs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
        return sum;
    };
    const QImage tiled = drawn(2, true);
    const QImage sharp = drawn(2, false);
    // What glyphs drawn at scale 1 would look like on such a screen, brought to the tiles' pixel
    // size for the comparison.
    const QImage enlarged = drawn(1, false).scaled(tiled.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QCOMPARE(tiled.size(), QSize(size * 2));
    const qint64 toSharp = distance(tiled, sharp);
    const qint64 toEnlarged = distance(tiled, enlarged);
    // A ratio, not a fixed limit, because the exact amounts depend on the font. A difference of
    // 1000 to the sharp text passes when the one to the enlarged text is above 2000.
    QVERIFY2(toSharp * 2 < toEnlarged, qPrintable(QStringLiteral("difference to text drawn at scale 2: %1, to text "
                                                                 "drawn at scale 1 and enlarged: %2")
                                                      .arg(toSharp)
                                                      .arg(toEnlarged)));
}

void TestConsoleView::findStepsThroughMatches_data() {
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("count");

    // The view shows the end: typing the pattern makes the first match from the top of the view on current, the
    // last one here.
    QTest::newRow("first match from the view's top") << QStringList{} << QStringLiteral("4 of 4");
    QTest::newRow("Enter past the last wraps") << QStringList{"Return"} << QStringLiteral("1 of 4");
    // From match 4 the three steps go to 1, 2 and 3.
    QTest::newRow("Enter: next") << QStringList{"Return", "Return", "Return"} << QStringLiteral("3 of 4");
    QTest::newRow("Shift+Enter: previous") << QStringList{"Shift+Return"} << QStringLiteral("3 of 4");
    QTest::newRow("Shift+Enter before the first wraps")
        << QStringList{"Return", "Shift+Return"} << QStringLiteral("4 of 4");
    // F3 goes from 4 to 1 and then 2, Shift+F3 back to 1.
    QTest::newRow("F3 and Shift+F3") << QStringList{"F3", "F3", "Shift+F3"} << QStringLiteral("1 of 4");
}

void TestConsoleView::findStepsThroughMatches() {
    QFETCH(QStringList, keys);
    QFETCH(QString, count);

    Console console({300, 120});
    QVERIFY(console.show());
    // 4 matches, two on one line, the last far below the first screenful.
    console.add("p14 id\r\nDevice ID: OK\r\nok ok\r\n");
    // Pushes the first three matches far above the view, so that the search, which starts at the
    // view's top, finds the one in the last line first.
    console.addLines(40);
    console.add("erase Ok\r\n");
    console.view.setFocus();
    QTest::keyClick(&console.view, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(console.view.isFindBarShown());
    QLineEdit *field = findField(console.view);
    QVERIFY(field->hasFocus());
    QTest::keyClicks(field, QStringLiteral("ok"));
    press(field, keys);
    QCOMPARE(findCount(console.view), count);

    // The current match is selected (so that Ctrl+C copies it) and in view.
    const qsizetype current = console.view.search().current();
    // current() counts from 0, the text in the bar from 1: "4 of 4" is index 3. The match's line
    // is in screen lines like the scroll bar's value, so the two can be compared directly.
    const ConsoleSearch::Match match = console.view.search().matches().at(current);
    // Lower-cased because the search ignores case here and the selected text may be "OK", "Ok" or
    // "ok".
    QCOMPARE(console.view.selectedText().toLower(), QStringLiteral("ok"));
    QVERIFY(match.line >= console.bar()->value() && match.line < console.bar()->value() + console.bar()->pageStep());
}

void TestConsoleView::findMatchCaseToggle() {
    Console console;
    QVERIFY(console.show());
    console.add("OK ok Ok\r\n");
    console.view.showFindBar();
    QTest::keyClicks(findField(console.view), QStringLiteral("Ok"));
    QCOMPARE(console.view.search().matches().size(), 3);
    // Switching to matching case searches again with the pattern already typed: of "OK", "ok" and
    // "Ok" the last remains, and it becomes current at once.
    console.view.findBar()->findChild<QToolButton *>(QStringLiteral("ConsoleFindCase"))->click();
    QCOMPARE(console.view.search().matches().size(), 1);
    QCOMPARE(findCount(console.view), QStringLiteral("1 of 1"));
    // Added to what the field holds, so the pattern is now "Okx".
    QTest::keyClicks(findField(console.view), QStringLiteral("x"));
    QCOMPARE(findCount(console.view), QStringLiteral("No matches"));
}

void TestConsoleView::findHighlightsEveryMatch() {
    // What is painted: the current match selected, the others on the match colour, plain and wide-character lines.
    Console console({300, 120});
    QVERIFY(console.show());
    console.add("ok\r\n\xe3\x81\x82 ok\r\n");
    console.view.showFindBar();
    QTest::keyClicks(findField(console.view), QStringLiteral("ok"));
    QCOMPARE(console.view.search().current(), 0);
    settle();
    const QImage painted = freshPaint(console.view);
    const int lineHeight = qCeil(QFontMetricsF(console.view.font()).lineSpacing());
    // Counts exact hits in one row, which finds the filled background and not the blended edges of
    // the glyphs. The row is found without regard to scrolling, so the few lines of this test have
    // to start at the view's top.
    auto colourCount = [&](int line, QRgb colour) {
        int found = 0;
        for (int y = line * lineHeight; y < (line + 1) * lineHeight; ++y)
            for (int x = 0; x < painted.width(); ++x)
                found += painted.pixel(x, y) == colour;
        return found;
    };
    const QRgb highlight = console.view.palette().color(QPalette::Highlight).rgb();
    // Has to be the colour the view uses for matches other than the current one; when that
    // changes, this line has to follow.
    const QRgb match = QColor(0xFF, 0xE0, 0x80).rgb();
    QVERIFY(colourCount(1, highlight) > 0);
    QCOMPARE(colourCount(1, match), 0);
    QVERIFY(colourCount(2, match) > 0);
    // Closed, the bar leaves no highlight.
    console.view.hideFindBar();
    const QImage closed = freshPaint(console.view);
    for (int y = 0; y < closed.height(); ++y)
        for (int x = 0; x < closed.width(); ++x)
            QVERIFY(closed.pixel(x, y) != match);
}

void TestConsoleView::findKeepsTheMatchInViewWhileTextArrives() {
    Console console({300, 120});
    QVERIFY(console.show());
    console.add("found here\r\n");
    console.addLines(30);
    console.view.showFindBar();
    QTest::keyClicks(findField(console.view), QStringLiteral("found"));
    settle();
    const int top = console.bar()->value();
    // The match must lie above the last page; otherwise holding still and following the end could
    // not be told apart.
    QVERIFY(top < console.bar()->maximum());

    // Text keeps coming, some of it matching: the view stays on the match, the count grows.
    for (int i = 0; i < 20; ++i)
        console.add("found again " + QByteArray::number(i) + "\r\n");
    console.addLines(30);
    settle();
    QCOMPARE(console.bar()->value(), top);
    // The first match plus the 20 that came in. The current one is still the first, so new matches
    // do not take over.
    QCOMPARE(findCount(console.view), QStringLiteral("1 of 21"));
    // Enter moves on to the first of the new matches, which shows that they can be reached and are
    // not just counted.
    QTest::keyClick(findField(console.view), Qt::Key_Return);
    QCOMPARE(console.view.selectedText(), QStringLiteral("found"));
    QCOMPARE(console.view.search().current(), 1);

    // With the bar closed, the console follows the end again.
    QTest::keyClick(findField(console.view), Qt::Key_Escape);
    console.add("more\r\n");
    QTRY_VERIFY(console.showsEnd());
}

void TestConsoleView::findAfterClear() {
    Console console;
    QVERIFY(console.show());
    console.add("ok\r\nok\r\n");
    console.view.showFindBar();
    QTest::keyClicks(findField(console.view), QStringLiteral("ok"));
    QCOMPARE(findCount(console.view), QStringLiteral("1 of 2"));
    console.text.clear();
    console.view.textCleared();
    // The bar stays open with its pattern, and that pattern goes on searching what arrives after
    // the clearing.
    QCOMPARE(findCount(console.view), QStringLiteral("No matches"));
    QVERIFY(console.view.search().matches().isEmpty());
    QTest::keyClick(findField(console.view), Qt::Key_Return); // nothing to step to
    console.add("ok at last\r\n");
    settle();
    // Says "1 match" and not "1 of 1": a match in arriving text is counted but not made current.
    // F3 below makes it so and selects it.
    QCOMPARE(findCount(console.view), QStringLiteral("1 match"));
    QTest::keyClick(findField(console.view), Qt::Key_F3);
    QCOMPARE(findCount(console.view), QStringLiteral("1 of 1"));
    QCOMPARE(console.view.selectedText(), QStringLiteral("ok"));
}

void TestConsoleView::escapeClosesFindAndGivesFocusBack() {
    Console console({300, 120});
    QVERIFY(console.show());
    console.addLines(30);
    console.add(QByteArray(100, 'x') + "\r\n"); // wider than the view: the horizontal scroll bar shows
    // The scroll bars catch up late, and the horizontal one takes height from the viewport.
    // Measured earlier, the full height could not be compared with the one at the end.
    settle();
    const int fullHeight = console.view.viewport()->height();
    console.view.setFocus();
    QTest::keyClick(&console.view, Qt::Key_F, Qt::ControlModifier);
    // The bar takes its room inside the console's own area: the console keeps its size, the viewport shrinks.
    QVERIFY(console.view.findBar()->isVisible());
    QVERIFY(console.view.rect().contains(console.view.findBar()->geometry()));
    QVERIFY(console.view.viewport()->height() < fullHeight);
    QCOMPARE(console.view.size(), QSize(300, 120));
    // Neither the viewport nor the scroll bars lie under the bar.
    const QRect bar = console.view.findBar()->geometry();
    const QScrollBar *horizontal = console.view.horizontalScrollBar();
    QTRY_VERIFY(horizontal->isVisible());
    // The scroll bar's position is mapped into the view's coordinates because QAbstractScrollArea
    // keeps its bars inside containers of their own; geometry() would be relative to those. The
    // viewport is a direct child, so its geometry() serves below.
    QVERIFY(!bar.intersects(QRect(horizontal->mapTo(&console.view, QPoint()), horizontal->size())));
    QVERIFY(!bar.intersects(console.view.viewport()->geometry()));
    QTRY_VERIFY(console.showsEnd());

    QTest::keyClick(findField(console.view), Qt::Key_Escape);
    QVERIFY(!console.view.isFindBarShown());
    QVERIFY(console.view.hasFocus());
    QCOMPARE(console.view.viewport()->height(), fullHeight);
}

void TestConsoleView::saveWritesWhatTheUserSees_data() {
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QByteArray>("saved");

    // The cleared console's empty first line is part of what shows.
    QTest::newRow("empty console") << QList<QByteArray>{} << QByteArray("\n");
    QTest::newRow("CR LF and CR CR LF become LF") << QList<QByteArray>{"id\r\nok\r\n"} << QByteArray("\nid\nok\n");
    QTest::newRow("prompt CRs are not saved") << QList<QByteArray>{"ok\r\n\r\r"} << QByteArray("\nok\n");
    // A final LF is added when the last line has text. The empty console above ends with its own
    // LF and gets no second one.
    QTest::newRow("a line in progress ends the file with LF")
        << QList<QByteArray>{"p14 conf", "ig"} << QByteArray("\np14 config\n");
    // 07 becomes the control picture U+2407, saved as E2 90 87, and FF becomes U+FFFD, saved as EF
    // BF BD. The file therefore holds valid UTF-8 even where the input did not.
    QTest::newRow("UTF-8, control pictures and invalid bytes as shown")
        << QList<QByteArray>{QByteArray("\xe3\x81\x82\x07\xff\n")}
        << QByteArray("\n\xe3\x81\x82\xe2\x90\x87\xef\xbf\xbd\n");
}

void TestConsoleView::saveWritesWhatTheUserSees() {
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QByteArray, saved);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("console.txt"));
    Console console;
    QVERIFY(console.show());
    for (const QByteArray &chunk : chunks)
        console.add(chunk);
    // Takes the place of the dialog, which would wait for a user, and ignores the suggested name.
    console.view.setSavePathChooser([&](const QString &) { return path; });
    console.view.setFocus();
    QTest::keyClick(&console.view, Qt::Key_S, Qt::ControlModifier);
    QFile file(path);
    // Opened without text mode, so the bytes are compared as they stand in the file and a CR LF
    // would not pass for an LF. That the file can be read right after the key press also requires
    // saving to be done by then.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), saved);
}

void TestConsoleView::saveCancelledOrFailed() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    Console console;
    QVERIFY(console.show());
    console.add("ok\r\n");

    // Cancelled: nothing written, nothing said.
    console.view.setSavePathChooser([](const QString &) { return QString(); });
    console.view.save();
    QVERIFY(QDir(folder.path()).isEmpty());
    QVERIFY(!console.view.findChild<QMessageBox *>());

    // A folder that is not there: the user is told where and why.
    const QString path = folder.filePath(QStringLiteral("gone/console.txt"));
    console.view.setSavePathChooser([&](const QString &) { return path; });
    console.view.save();
    // Found as a child of the view under its object name. The search follows save() directly, so
    // the box has to exist by then, while its appearance on screen may take longer.
    QMessageBox *message = console.view.findChild<QMessageBox *>(QStringLiteral("ConsoleSaveFailed"));
    QVERIFY(message);
    QTRY_VERIFY(message->isVisible());
    QVERIFY2(message->text().contains(path), qPrintable(message->text()));
    message->close();
    QVERIFY(!QFile::exists(path));
}

void TestConsoleView::accessibleText() {
    Console console;
    QVERIFY(console.show());
    console.view.setAccessibleName(QStringLiteral("Console"));
    console.add("id\r\nDevice ID: 0FC0\r\n\xe3\x81\x82 ok");
    // Qt keeps the interface, so the test does not delete it.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&console.view);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Console"));
    QVERIFY(accessible->state().readOnly && accessible->state().multiLine);
    QAccessibleTextInterface *text = accessible->textInterface();
    QVERIFY(text);
    const QString shown = QStringLiteral("\nid\nDevice ID: 0FC0\n\u3042 ok");
    // 24 characters: offsets count the line breaks, and the wide character counts as one although
    // it came as three bytes.
    QCOMPARE(text->characterCount(), shown.size());
    QCOMPARE(text->text(0, text->characterCount()), shown);
    // The end offset is exclusive: 4 to 10 is "Device".
    QCOMPARE(text->text(4, 10), shown.mid(4, 6));
    QCOMPARE(text->selectionCount(), 0);

    // Select All: one selection over everything, the caret at its end.
    console.view.selectAll();
    int start = -1;
    int end = -1;
    QCOMPARE(text->selectionCount(), 1);
    text->selection(0, &start, &end);
    QCOMPARE(start, 0);
    QCOMPARE(end, int(shown.size()));
    QCOMPARE(text->cursorPosition(), int(shown.size()));

    // A screen reader that sets the selection selects in the view.
    text->setSelection(0, 4, 13);
    QCOMPARE(console.view.selectedText(), QStringLiteral("Device ID"));
    QCOMPARE(text->cursorPosition(), 13);
    // Lines that come in later are counted without recounting the ones before.
    console.add("\r\nmore\r\n");
    // An end of -1 stands for the end of the text. The first new line break closes the line that
    // was in progress.
    QCOMPARE(text->text(0, -1), shown + QStringLiteral("\nmore\n"));
}

void TestConsoleView::accessibleTextAtOffset_data() {
    QTest::addColumn<int>("offset");
    // The boundary type travels as an int and is cast back in the test.
    QTest::addColumn<int>("boundary");
    QTest::addColumn<QString>("at");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");

    // The text: "\nid\nDevice ID: 0FC0\nok"; offset 4 is the "D" of "Device".
    const int line = QAccessible::LineBoundary;
    const int word = QAccessible::WordBoundary;
    const int character = QAccessible::CharBoundary;
    // A line includes its line break, so its end offset is where the next line starts. The last
    // line has none and nothing after it.
    QTest::newRow("line") << 6 << line << QStringLiteral("Device ID: 0FC0\n") << QStringLiteral("id\n")
                          << QStringLiteral("ok");
    QTest::newRow("first line") << 0 << line << QStringLiteral("\n") << QString() << QStringLiteral("id\n");
    QTest::newRow("last line") << 21 << line << QStringLiteral("ok") << QStringLiteral("Device ID: 0FC0\n")
                               << QString();
    // Offset 12 is the "D" of "ID". The space before and the colon after are units of their own,
    // not skipped in favour of the words "Device" and "0FC0".
    QTest::newRow("word") << 12 << word << QStringLiteral("ID") << QStringLiteral(" ") << QStringLiteral(":");
    QTest::newRow("char") << 4 << character << QStringLiteral("D") << QStringLiteral("\n") << QStringLiteral("e");
    QTest::newRow("char: a line's end") << 3 << character << QStringLiteral("\n") << QStringLiteral("d")
                                        << QStringLiteral("D");
    // Offset 22 is one past the final "k", where the caret stands at the end of the text: no
    // character there, but one before it.
    QTest::newRow("char: the text's end") << 22 << character << QString() << QStringLiteral("k") << QString();
}

void TestConsoleView::accessibleTextAtOffset() {
    QFETCH(int, offset);
    QFETCH(int, boundary);
    QFETCH(QString, at);
    QFETCH(QString, before);
    QFETCH(QString, after);

    Console console;
    console.add("id\r\nDevice ID: 0FC0\r\nok");
    QAccessibleTextInterface *text = QAccessible::queryAccessibleInterface(&console.view)->textInterface();
    const auto type = QAccessible::TextBoundaryType(boundary);
    int start = -1;
    int end = -1;
    const QString found = text->textAtOffset(offset, type, &start, &end);
    QCOMPARE(found, at);
    // The offsets returned have to fit the text returned, as a screen reader may use either.
    QCOMPARE(text->text(start, end), at);
    // The unit has to contain the offset. At the text's end it is empty, with start and end both
    // 22, and qMax() makes the upper limit 23 so that offset 22 still counts as inside.
    QVERIFY(start <= offset && offset < qMax(end, start + 1));
    QCOMPARE(text->textBeforeOffset(offset, type, &start, &end), before);
    QCOMPARE(text->textAfterOffset(offset, type, &start, &end), after);
}

// Supplies main() with the QApplication that widgets and clipboard need. The moc output is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestConsoleView)
#include "tst_consoleview.moc"
