// The console's accessible text: offsets in the shown text mapped to screen lines and back by the view.
#include "ConsoleAccessible.h"

#include "ConsoleView.h"

#include <QTextBoundaryFinder>

namespace {
// Qt calls this with the object's class name, then with its base classes' names, until some
// factory returns an interface. Null therefore leaves other widgets to their usual interfaces. The
// name match comes before the cast because static_cast itself checks nothing.
QAccessibleInterface *consoleFactory(const QString &className, QObject *object) {
    if (className == QLatin1String("ConsoleView") && object && object->isWidgetType())
        return new ConsoleAccessible(static_cast<ConsoleView *>(object));
    return nullptr;
}
} // namespace

ConsoleAccessible::ConsoleAccessible(ConsoleView *view) : QAccessibleWidget(view, QAccessible::EditableText) {}

void ConsoleAccessible::install() {
    // The initializer of a local static runs on the first call only, so later calls do not install
    // the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(consoleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

ConsoleView *ConsoleAccessible::view() const {
    return static_cast<ConsoleView *>(widget());
}

QAccessible::State ConsoleAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    // The role is EditableText, so this flag is what tells a screen reader that nothing can be
    // typed here.
    state.readOnly = true;
    state.multiLine = true;
    state.selectableText = true;
    state.focusable = true;
    return state;
}

QString ConsoleAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Value)
        return view()->shownText();
    return QAccessibleWidget::text(t);
}

void *ConsoleAccessible::interface_cast(QAccessible::InterfaceType type) {
    // The class has two interface bases at different addresses. The cast picks the text one before
    // the pointer becomes void *; a plain this would point the caller at the wrong base.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

// There is at most one selection, with index 0; any other index, or no selection, leaves both
// offsets at 0. Anchor and cursor are put in order first, so a selection made backwards still
// reports its start before its end.
void ConsoleAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const {
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0 || !view()->hasSelection())
        return;
    *startOffset = int(view()->offsetOf(std::min(view()->m_anchor, view()->m_cursor)));
    *endOffset = int(view()->offsetOf(std::max(view()->m_anchor, view()->m_cursor)));
}

int ConsoleAccessible::selectionCount() const {
    return view()->hasSelection() ? 1 : 0;
}

// With a single selection to hold, adding one replaces the current one.
void ConsoleAccessible::addSelection(int startOffset, int endOffset) {
    setSelection(0, startOffset, endOffset);
}

// Collapses the selection onto the cursor, so the caret stays where it was.
void ConsoleAccessible::removeSelection(int selectionIndex) {
    if (selectionIndex == 0)
        view()->setSelection(view()->m_cursor, view()->m_cursor);
}

void ConsoleAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex == 0)
        view()->setSelection(view()->positionOf(startOffset), view()->positionOf(endOffset));
}

int ConsoleAccessible::cursorPosition() const {
    return int(view()->offsetOf(view()->m_cursor));
}

void ConsoleAccessible::setCursorPosition(int position) {
    const auto at = view()->positionOf(position);
    view()->setSelection(at, at);
}

QString ConsoleAccessible::text(int startOffset, int endOffset) const {
    const qsizetype count = view()->characterCount();
    // A negative or too large end means the end of the text, and the start is then clamped to
    // 0..end. With 10 characters, (4, -1) gives characters 4 to 9, while the reversed (8, 3)
    // becomes (3, 3) and gives an empty string.
    if (endOffset < 0 || endOffset > count)
        endOffset = int(count);
    startOffset = qBound(0, startOffset, endOffset);
    const auto from = view()->positionOf(startOffset);
    const auto to = view()->positionOf(endOffset);
    QString out;
    // The first line is cut at from.column, the last at to.column, and lines between are taken
    // whole. For "abc" and "de", offsets 1 to 5 give "bc", a line break and "d": four characters,
    // as the offsets say.
    for (qsizetype line = from.line; line <= to.line; ++line) {
        const QString text = view()->lineText(line);
        const qsizetype start = line == from.line ? from.column : 0;
        const qsizetype end = line == to.line ? to.column : text.size();
        out += text.mid(start, end - start);
        if (line < to.line)
            out += QLatin1Char('\n');
    }
    return out;
}

QString ConsoleAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                                        int *endOffset) const {
    const int count = characterCount();
    *startOffset = *endOffset = -1;
    // An offset equal to count is valid: the caret can stand after the last character. Beyond
    // that, both offsets stay -1, which the before and after queries rely on.
    if (offset < 0 || offset > count)
        return QString();
    if (boundaryType == QAccessible::NoBoundary) {
        *startOffset = 0;
        *endOffset = count;
        return text(0, count);
    }
    // Everything else lies within one screen line; a line is reported with the "\n" that ends it.
    const auto at = view()->positionOf(offset);
    const QString line = view()->lineText(at.line);
    const int lineStart = int(view()->lineOffset(at.line));
    const bool lastLine = at.line == view()->lineCount() - 1;
    // The offset of the line's "\n", or the end of the text on the last line, which has none.
    const int lineEnd = lineStart + int(line.size());
    if (boundaryType == QAccessible::LineBoundary || boundaryType == QAccessible::ParagraphBoundary) {
        *startOffset = lineStart;
        *endOffset = lineEnd + (lastLine ? 0 : 1);
        return text(*startOffset, *endOffset);
    }
    if (at.column >= line.size()) {
        // The "\n" at a line's end is a character and a segment of its own; after the last line there is nothing.
        *startOffset = lineEnd;
        *endOffset = lastLine ? lineEnd : lineEnd + 1;
        return text(*startOffset, *endOffset);
    }
    const QTextBoundaryFinder::BoundaryType type =
        boundaryType == QAccessible::CharBoundary   ? QTextBoundaryFinder::Grapheme
        : boundaryType == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
                                                    : QTextBoundaryFinder::Sentence;
    // The finder sees this line alone, so its positions are columns and lineStart must be added to
    // make them offsets.
    QTextBoundaryFinder finder(type, line);
    finder.setPosition(int(at.column));
    // toPreviousBoundary() would leave a boundary for the segment before, so it is called only
    // from inside a segment. In "ab cd" by words, column 3 is a boundary and stays the start,
    // while column 4 goes back to 3; both end at 5.
    const int start = finder.isAtBoundary() ? int(at.column) : int(finder.toPreviousBoundary());
    finder.setPosition(int(at.column));
    const int end = int(finder.toNextBoundary());
    *startOffset = lineStart + qMax(0, start);
    *endOffset = lineStart + (end < 0 ? int(line.size()) : end);
    return text(*startOffset, *endOffset);
}

QString ConsoleAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                                            int *endOffset) const {
    int start = 0;
    int end = 0;
    textAtOffset(offset, boundaryType, &start, &end);
    *startOffset = *endOffset = -1;
    // Start is 0 when nothing comes before and -1 when the offset was out of range. Otherwise the
    // character at start - 1 belongs to the segment wanted: for lines "ab" and "cd", offset 4 has
    // its line start at 3, and offset 2 yields the first line, 0 to 3.
    if (start <= 0)
        return QString();
    return textAtOffset(start - 1, boundaryType, startOffset, endOffset);
}

QString ConsoleAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                                           int *endOffset) const {
    int start = 0;
    int end = 0;
    textAtOffset(offset, boundaryType, &start, &end);
    *startOffset = *endOffset = -1;
    // The end is exclusive, so it is also the first offset of the next segment. At the character
    // count nothing follows, and -1 means the offset was out of range.
    if (end < 0 || end >= characterCount())
        return QString();
    return textAtOffset(end, boundaryType, startOffset, endOffset);
}

int ConsoleAccessible::characterCount() const {
    return int(view()->characterCount());
}

QRect ConsoleAccessible::characterRect(int offset) const {
    // The view answers in viewport coordinates, but accessibility clients expect screen
    // coordinates; only the corner needs mapping, the size stays.
    const QRect inViewport = view()->characterRect(view()->positionOf(offset));
    return QRect(view()->viewport()->mapToGlobal(inViewport.topLeft()), inViewport.size());
}

int ConsoleAccessible::offsetAtPoint(const QPoint &point) const {
    const QPoint inViewport = view()->viewport()->mapFromGlobal(point);
    // A point outside the viewport, such as one on a scroll bar, is over no character and gives -1
    // instead of the nearest one.
    if (!view()->viewport()->rect().contains(inViewport))
        return -1;
    return int(view()->offsetOf(view()->positionAt(inViewport)));
}

void ConsoleAccessible::scrollToSubstring(int startIndex, int endIndex) {
    view()->reveal(view()->positionOf(startIndex), view()->positionOf(endIndex));
}

QString ConsoleAccessible::attributes(int offset, int *startOffset, int *endOffset) const {
    // One look for the whole text.
    Q_UNUSED(offset);
    *startOffset = 0;
    *endOffset = characterCount();
    return QString();
}
