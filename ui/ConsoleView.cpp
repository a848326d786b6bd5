// The console widget: paints the visible screen lines from the text model, selection and copy, following the end;
// text streaming in moves the pixels already on screen and paints only the lines that are new. Find, save and the
// screen readers' view of the text.
#include "ConsoleView.h"

#include "ConsoleAccessible.h"
#include "ConsoleFindBar.h"
#include "Fonts.h"
#include "console/ConsoleText.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QSaveFile>
#include <QScrollBar>
#include <QTextLayout>
#include <QtMath>

#include <algorithm>
#include <limits>

namespace {
constexpr int Margin = 4; // pixels left of the first character, as a text editor leaves them
// Milliseconds between repaints while text streams in: 20 a second still look continuous.
constexpr int RefreshInterval = 50;
// While text pours in faster than the view can show it (each repaint replaces every row on screen), no frame can be
// read anyway: 5 repaints a second show the stream moving and cost a quarter of 20. On an X server each repaint
// also waits for the server to release the shared image and sends the window's changes, so the rate is what counts.
constexpr int FloodRefreshInterval = 200;
// Scroll bars cost more to paint than the text, and their slider hardly moves between two repaints: while text
// streams in they follow a few times a second, once a second while it pours in, and once more when it stops.
constexpr int ScrollBarInterval = 250;
constexpr int FloodScrollBarInterval = 1000;
constexpr int DragScrollInterval = 50;
constexpr int TabColumns = 8;
// Matches of the find bar: all of them on amber, the current one on orange (and selected).
const QColor MatchBackground(0xFF, 0xE0, 0x80);
const QColor CurrentMatchBackground(0xFF, 0x96, 0x32);

qsizetype bound(qsizetype min, qsizetype value, qsizetype max) {
    return qMax(min, qMin(value, max));
}

// Fills columns [from, to) of every row of an RGB32 image.
void fillColumns(QImage &image, int from, int to, const QColor &colour) {
    if (to <= from)
        return;
    const QRgb pixel = colour.rgb();
    // Rows through the raw pixels: QImage::scanLine() checks for sharing on every call.
    uchar *row = image.bits();
    for (int y = 0; y < image.height(); ++y, row += image.bytesPerLine())
        std::fill(reinterpret_cast<QRgb *>(row) + from, reinterpret_cast<QRgb *>(row) + to, pixel);
}

// Printable ASCII only: every character is one cell of the fixed-pitch font, so places are column * width, only the
// columns in view need drawing, and each is a copy of a ready-made tile. Anything else (tabs, wide or fallback-font
// characters) goes through QTextLayout.
bool isPlain(const QString &text) {
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7f; });
}
} // namespace

ConsoleView::ConsoleView(QWidget *parent) : QAbstractScrollArea(parent) {
    // Before anything asks for the view's accessible interface: the first one made is kept for the widget's life.
    ConsoleAccessible::install();
    setFont(Fonts::console());
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setCursor(Qt::IBeamCursor);
    // Every pixel is painted by paintEvent(); this also lets scrolling move the pixels already there.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    updateFontMetrics();
    syncScrollBars();
    // Screen readers find the console by this name.
    setAccessibleName(tr("Console"));

    m_findBar = new ConsoleFindBar(this);
    m_findBar->hide();
    connect(m_findBar, &ConsoleFindBar::patternChanged, this, &ConsoleView::onPatternChanged);
    connect(m_findBar, &ConsoleFindBar::nextRequested, this, &ConsoleView::findNext);
    connect(m_findBar, &ConsoleFindBar::previousRequested, this, &ConsoleView::findPrevious);
    connect(m_findBar, &ConsoleFindBar::closeRequested, this, &ConsoleView::hideFindBar);
}

ConsoleView::~ConsoleView() = default;

void ConsoleView::setSource(const ConsoleText *text) {
    m_source = text;
    reindex();
    refresh();
    syncScrollBars();
}

void ConsoleView::textAppended() {
    m_lines.update(bytes());
    m_stale = true;
    // The first chunk after a quiet spell shows at once; the timer then gathers the chunks that follow.
    if (!m_refreshTimer.isActive()) {
        refresh();
        startRefreshTimer();
    }
}

void ConsoleView::startRefreshTimer() {
    // The pace follows the last refresh: slower while every row on screen was replaced.
    const int interval = m_viewReplaced ? FloodRefreshInterval : RefreshInterval;
    if (!m_refreshTimer.isActive() || interval != m_refreshInterval) {
        m_refreshInterval = interval;
        m_refreshTimer.start(interval, this);
    }
}

void ConsoleView::textCleared() {
    m_search.clear();
    reindex();
    if (QAccessible::isActive()) {
        // The text is gone from the model by now; screen readers go by the place and length of what was removed.
        QAccessibleTextRemoveEvent removed(this, 0, QString(m_announcedCount, QLatin1Char(' ')));
        QAccessible::updateAccessibility(&removed);
    }
    m_announcedCount = 0;
    refresh();
    syncScrollBars();
}

QString ConsoleView::lineText(qsizetype line) const {
    return m_lines.line(bytes(), line);
}

QString ConsoleView::shownText() const {
    QString shown;
    for (qsizetype line = 0; line < lineCount(); ++line) {
        if (line > 0)
            shown += QLatin1Char('\n');
        shown += lineText(line);
    }
    return shown;
}

QString ConsoleView::selectedText() const {
    if (!hasSelection())
        return QString();
    const Position from = std::min(m_anchor, m_cursor);
    const Position to = std::max(m_anchor, m_cursor);
    QString selected;
    for (qsizetype line = from.line; line <= to.line; ++line) {
        const QString text = lineText(line);
        const qsizetype start = line == from.line ? qMin(from.column, text.size()) : 0;
        const qsizetype end = line == to.line ? qMin(to.column, text.size()) : text.size();
        selected += text.mid(start, end - start);
        if (line < to.line)
            selected += QLatin1Char('\n');
    }
    return selected;
}

void ConsoleView::selectAll() {
    setSelection({}, {lineCount() - 1, lineText(lineCount() - 1).size()});
}

void ConsoleView::setSelection(Position anchor, Position cursor) {
    m_anchor = anchor;
    m_cursor = cursor;
    viewport()->update();
    if (QAccessible::isActive()) {
        const qsizetype from = offsetOf(std::min(anchor, cursor));
        const qsizetype to = offsetOf(std::max(anchor, cursor));
        QAccessibleTextSelectionEvent selection(this, int(from), int(to));
        selection.setCursorPosition(int(offsetOf(cursor)));
        QAccessible::updateAccessibility(&selection);
    }
}

void ConsoleView::copy() const {
    if (hasSelection())
        QApplication::clipboard()->setText(selectedText());
}

QMenu *ConsoleView::createStandardContextMenu() {
    auto *menu = new QMenu(this);
    QAction *copyAction = menu->addAction(tr("Copy"), this, [this] { copy(); });
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(hasSelection());
    QAction *selectAllAction = menu->addAction(tr("Select All"), this, [this] { selectAll(); });
    selectAllAction->setShortcut(QKeySequence::SelectAll);
    menu->addSeparator();
    QAction *findAction = menu->addAction(tr("Find..."), this, [this] { showFindBar(); });
    findAction->setShortcut(QKeySequence::Find);
    QAction *saveAction = menu->addAction(tr("Save..."), this, [this] { save(); });
    saveAction->setShortcut(QKeySequence::Save);
    return menu;
}

void ConsoleView::showFindBar() {
    if (m_findBar->isHidden()) {
        m_findBar->show();
        setViewportMargins(0, 0, 0, m_findBar->sizeHint().height());
        updateFindBarGeometry();
        onPatternChanged();
    }
    m_findBar->focusPattern();
}

void ConsoleView::hideFindBar() {
    if (!m_findBar->isHidden()) {
        m_findBar->hide();
        setViewportMargins(0, 0, 0, 0);
        m_search.setCurrent(-1);
        viewport()->update();
    }
    setFocus(Qt::OtherFocusReason);
}

bool ConsoleView::isFindBarShown() const {
    return !m_findBar->isHidden();
}

bool ConsoleView::highlightsMatches() const {
    return !m_findBar->isHidden() && !m_search.pattern().isEmpty();
}

void ConsoleView::updateFindBarGeometry() {
    // In the console's own area, in the room the viewport margin leaves below the viewport (and above a horizontal
    // scroll bar): the window's layout stays as it is, the console shows fewer lines.
    const QRect area = viewport()->geometry();
    m_findBar->setGeometry(area.left(), area.bottom() + 1, area.width(), m_findBar->sizeHint().height());
}

void ConsoleView::updateSearch() {
    m_search.update(bytes(), m_lines);
    m_findBar->showCount(m_search.current(), m_search.matches().size());
}

void ConsoleView::onPatternChanged() {
    m_search.setPattern(m_findBar->pattern(), m_findBar->caseSensitivity());
    m_search.update(bytes(), m_lines);
    // As the pattern is typed, the first match from the top of the view on becomes current.
    const qsizetype first = m_search.step(true, m_top, -1);
    if (first >= 0)
        showMatch(first);
    m_findBar->showCount(m_search.current(), m_search.matches().size());
    viewport()->update();
}

void ConsoleView::findNext() {
    step(true);
}

void ConsoleView::findPrevious() {
    step(false);
}

void ConsoleView::step(bool forward) {
    // F3 with the bar closed opens it again, on the first match from the top of the view.
    if (m_findBar->isHidden()) {
        showFindBar();
        return;
    }
    updateSearch();
    // Without a current match, the step starts at the caret.
    showMatch(m_search.step(forward, m_cursor.line, m_cursor.column));
    m_findBar->showCount(m_search.current(), m_search.matches().size());
}

void ConsoleView::showMatch(qsizetype index) {
    m_search.setCurrent(index);
    if (m_search.current() < 0)
        return;
    const ConsoleSearch::Match match = m_search.matches().at(m_search.current());
    setSelection({match.line, match.column}, {match.line, match.column + match.length});
    // The view stays there while text comes in, as long as the find bar shows a match.
    reveal({match.line, match.column}, {match.line, match.column + match.length});
}

void ConsoleView::reveal(Position from, Position to) {
    // A line out of view goes to the middle of it.
    if (from.line < m_top || to.line >= m_top + visibleLines())
        m_top = bound(0, from.line - visibleLines() / 2, lastTop());
    m_atEnd = m_top >= lastTop();
    const QString text = lineText(from.line);
    const qreal left = Margin + textX(text, from.column);
    const qreal right = Margin + textX(text, from.line == to.line ? to.column : text.size());
    const int width = viewport()->width();
    if (left < m_left || right > m_left + width)
        m_left = qBound(0, qFloor(left) - width / 3, lastLeft());
    syncScrollBars();
    viewport()->update();
}

QRect ConsoleView::characterRect(Position position) const {
    const QString text = lineText(position.line);
    const qreal left = Margin - m_left + textX(text, position.column);
    const qreal right =
        position.column < text.size() ? Margin - m_left + textX(text, position.column + 1) : left + m_charWidth;
    return QRect(qFloor(left), int(position.line - m_top) * m_lineHeight, qMax(1, qCeil(right - left)), m_lineHeight);
}

QString ConsoleView::suggestedFileName(const QDateTime &time) {
    return QStringLiteral("tallowin-console-%1.txt").arg(time.toString(QStringLiteral("yyyy-MM-dd-HHmm")));
}

QByteArray ConsoleView::savedText() const {
    QByteArray saved;
    saved.reserve(bytes().size());
    for (qsizetype line = 0; line < lineCount(); ++line) {
        const QString text = lineText(line);
        // The last screen line is where the next character would go: it ends the file only when it holds any.
        if (line + 1 < lineCount() || !text.isEmpty())
            saved += text.toUtf8() + '\n';
    }
    return saved;
}

bool ConsoleView::saveTo(const QString &path, QString *error) const {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(savedText()) < 0 || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

void ConsoleView::save() {
    const QString suggested = suggestedFileName(QDateTime::currentDateTime());
    const QString path =
        m_savePathChooser ? m_savePathChooser(suggested)
                          : QFileDialog::getSaveFileName(this, tr("Save Console"), QDir::current().filePath(suggested),
                                                         tr("Text files (*.txt);;All files (*)"));
    if (path.isEmpty())
        return;
    QString error;
    if (saveTo(path, &error))
        return;
    auto *message =
        new QMessageBox(QMessageBox::Warning, tr("Save Console"),
                        tr("The console could not be saved to %1:\n%2").arg(QDir::toNativeSeparators(path), error),
                        QMessageBox::Ok, this);
    message->setObjectName(QStringLiteral("ConsoleSaveFailed"));
    message->setAttribute(Qt::WA_DeleteOnClose);
    message->open();
}

qsizetype ConsoleView::lineOffset(qsizetype line) const {
    line = bound(0, line, lineCount() - 1);
    if (m_lineOffsets.isEmpty())
        m_lineOffsets.append(0);
    // Each line adds its characters and the "\n" after it.
    while (m_lineOffsets.size() <= line) {
        const qsizetype previous = m_lineOffsets.size() - 1;
        m_lineOffsets.append(m_lineOffsets.last() + lineText(previous).size() + 1);
    }
    return m_lineOffsets.at(line);
}

qsizetype ConsoleView::characterCount() const {
    const qsizetype last = lineCount() - 1;
    return lineOffset(last) + lineText(last).size();
}

qsizetype ConsoleView::offsetOf(Position position) const {
    return lineOffset(position.line) + qMin(position.column, lineText(position.line).size());
}

ConsoleView::Position ConsoleView::positionOf(qsizetype offset) const {
    lineOffset(lineCount() - 1);
    const auto after = std::upper_bound(m_lineOffsets.cbegin(), m_lineOffsets.cend(), offset);
    const qsizetype line = qMax<qsizetype>(0, (after - m_lineOffsets.cbegin()) - 1);
    return {line, bound(0, offset - m_lineOffsets.at(line), lineText(line).size())};
}

void ConsoleView::notifyTextAdded() {
    // Text only grows at the end: what screen readers know is a prefix of what is there now.
    if (!QAccessible::isActive())
        return;
    const qsizetype count = characterCount();
    if (count <= m_announcedCount)
        return;
    const Position from = positionOf(m_announcedCount);
    QString added = lineText(from.line).mid(from.column);
    for (qsizetype line = from.line + 1; line < lineCount(); ++line)
        added += QLatin1Char('\n') + lineText(line);
    QAccessibleTextInsertEvent inserted(this, int(m_announcedCount), added);
    QAccessible::updateAccessibility(&inserted);
    m_announcedCount = count;
}

QByteArrayView ConsoleView::bytes() const {
    return m_source ? QByteArrayView(m_source->text()) : QByteArrayView();
}

void ConsoleView::reindex() {
    m_lines.reset();
    m_lines.update(bytes());
    m_lineOffsets.clear();
    m_anchor = m_cursor = {};
    m_widestPainted = 0;
    m_top = 0;
    m_left = 0;
    m_shownLineCount = 0;
    m_shownLastLine.clear();
    viewport()->update();
}

void ConsoleView::refresh() {
    m_stale = false;
    const qsizetype oldTop = m_top;
    const int oldLeft = m_left;
    // The search follows the text at the pace of the repaints, not of every chunk.
    if (!m_findBar->isHidden())
        updateSearch();
    // While the find bar shows a match the view stays on it; otherwise it follows the end.
    if (m_findBar->isHidden() || m_search.current() < 0)
        followEnd();
    moveView(oldTop, oldLeft);
    updateChangedLines();
    if (!m_scrollBarsSynced.isValid() ||
        m_scrollBarsSynced.hasExpired(m_viewReplaced ? FloodScrollBarInterval : ScrollBarInterval))
        syncScrollBars();
    else
        m_scrollBarsStale = true;
    notifyTextAdded();
}

void ConsoleView::moveView(qsizetype oldTop, int oldLeft) {
    // Rows on screen, counting a part-shown one at the bottom.
    const qsizetype rows = visibleLines() + 1;
    const qsizetype shift = m_top - oldTop;
    m_viewReplaced = qAbs(shift) >= rows;
    if (m_left != oldLeft || qAbs(shift) >= rows)
        viewport()->update();
    else if (shift != 0)
        viewport()->scroll(0, int(-shift * m_lineHeight)); // paints the rows it uncovers
}

void ConsoleView::updateChangedLines() {
    // Lines before the last one shown never change: text only grows at the end. The last line may have grown, and
    // lines after it are new; a chunk of CRs or of a UTF-8 sequence still incomplete changes nothing on screen.
    const qsizetype count = lineCount();
    QString last = lineText(count - 1);
    qsizetype firstChanged = m_shownLineCount - 1;
    if (count == m_shownLineCount && last == m_shownLastLine)
        firstChanged = count;
    else if (count < m_shownLineCount)
        firstChanged = 0;
    m_shownLineCount = count;
    m_shownLastLine = std::move(last);

    const qsizetype row = qMax<qsizetype>(0, firstChanged - m_top);
    if (firstChanged < count && row <= visibleLines()) {
        const int y = int(row) * m_lineHeight;
        viewport()->update(0, y, viewport()->width(), viewport()->height() - y);
    }
}

int ConsoleView::visibleLines() const {
    return qMax(1, viewport()->height() / m_lineHeight);
}

qsizetype ConsoleView::lastTop() const {
    // The last line fully in view.
    return qMax<qsizetype>(0, lineCount() - visibleLines());
}

int ConsoleView::lastLeft() const {
    const qreal content = 2 * Margin + qMax(m_lines.longestLine() * m_charWidth, m_widestPainted);
    return qMax(0, qCeil(content) - viewport()->width());
}

void ConsoleView::syncScrollBars() {
    m_scrollBarsStale = false;
    m_scrollBarsSynced.start();
    // The bars show where the view is; setting them must not move it (see scrollContentsBy()).
    m_syncingScrollBars = true;
    QScrollBar *vertical = verticalScrollBar();
    vertical->setRange(0, int(qMin<qsizetype>(lastTop(), std::numeric_limits<int>::max())));
    vertical->setPageStep(visibleLines());
    vertical->setSingleStep(1);
    vertical->setValue(int(qMin<qsizetype>(m_top, std::numeric_limits<int>::max())));
    QScrollBar *horizontal = horizontalScrollBar();
    horizontal->setRange(0, lastLeft());
    horizontal->setPageStep(viewport()->width());
    horizontal->setSingleStep(qMax(1, qRound(m_charWidth)));
    horizontal->setValue(m_left);
    m_syncingScrollBars = false;
}

void ConsoleView::followEnd() {
    // Like a terminal: the end of the text, where the next character will go, stays in view.
    m_top = lastTop();
    m_atEnd = true;
    const QString last = lineText(lineCount() - 1);
    const qreal caret = Margin + textX(last, last.size());
    const int width = viewport()->width();
    if (caret < m_left + Margin)
        m_left = qFloor(caret) - Margin;
    else if (caret > m_left + width - Margin)
        m_left = qCeil(caret) - width + Margin;
    m_left = qBound(0, m_left, lastLeft());
}

void ConsoleView::updateFontMetrics() {
    const QFontMetricsF metrics(font());
    m_charWidth = qMax<qreal>(1, metrics.horizontalAdvance(QLatin1Char('0')));
    m_lineHeight = qMax(1, qCeil(metrics.lineSpacing()));
    m_ascent = qCeil(metrics.ascent());
}

void ConsoleView::layOut(QTextLayout &layout) const {
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(TabColumns * m_charWidth);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setLineWidth(1e7);
    layout.endLayout();
}

qreal ConsoleView::textX(const QString &text, qsizetype column) const {
    column = bound(0, column, text.size());
    if (isPlain(text))
        return column * m_charWidth;
    QTextLayout layout(text, font(), viewport());
    layOut(layout);
    return layout.lineAt(0).cursorToX(int(column));
}

qsizetype ConsoleView::columnAt(const QString &text, qreal x) const {
    if (isPlain(text))
        return bound(0, qRound(x / m_charWidth), text.size());
    QTextLayout layout(text, font(), viewport());
    layOut(layout);
    return bound(0, layout.lineAt(0).xToCursor(x), text.size());
}

ConsoleView::Position ConsoleView::positionAt(const QPoint &point) const {
    const qsizetype row = qFloor(qreal(point.y()) / m_lineHeight);
    const qsizetype line = bound(0, m_top + row, lineCount() - 1);
    return {line, columnAt(lineText(line), point.x() + m_left - Margin)};
}

void ConsoleView::placeCursor(Position position, bool keepAnchor) {
    setSelection(keepAnchor ? m_anchor : position, position);
}

void ConsoleView::paintEvent(QPaintEvent *event) {
    QPainter painter(viewport());
    const QRect area = event->rect();
    const int width = viewport()->width();
    const qsizetype top = qMin(m_top, lineCount() - 1);
    const qreal originX = Margin - m_left;
    const qsizetype first = top + area.top() / m_lineHeight;
    const qsizetype last = qMin(lineCount() - 1, top + area.bottom() / m_lineHeight);

    const QColor base = viewport()->palette().color(viewport()->backgroundRole());
    const QColor textColour = palette().color(QPalette::Text);
    const QColor highlight = palette().color(QPalette::Highlight);
    const QColor highlightedText = palette().color(QPalette::HighlightedText);
    const Position selectionStart = std::min(m_anchor, m_cursor);
    const Position selectionEnd = std::max(m_anchor, m_cursor);
    // The find bar's matches on the lines being painted.
    auto [match, matchesEnd] =
        highlightsMatches() ? m_search.matchesInLines(first, last) : std::pair<qsizetype, qsizetype>();

    const qreal ratio = viewport()->devicePixelRatioF();
    m_tiles.configure(font(), m_charWidth, m_lineHeight, m_ascent, ratio);
    const QSize lineSize(qCeil(width * ratio), qCeil(m_lineHeight * ratio));
    if (m_lineImage.size() != lineSize) {
        m_lineImage = QImage(lineSize, QImage::Format_RGB32);
        m_lineImage.setDevicePixelRatio(ratio);
    }
    // Where the window's own pixels can take a screen line directly, saving its copy from m_lineImage; null when
    // they cannot (see storeLineAt()).
    const StorePixels store = storePixels(painter, event->region(), ratio);

    bool widened = false;
    for (qsizetype line = first; line <= last; ++line) {
        const int y = int(line - top) * m_lineHeight;
        const QString text = lineText(line);

        // The selected columns of this line; a selection that goes on below also covers the line's end.
        qsizetype selectFrom = 0;
        qsizetype selectTo = 0;
        bool selectBreak = false;
        if (hasSelection() && selectionStart.line <= line && line <= selectionEnd.line) {
            selectFrom = line == selectionStart.line ? qMin(selectionStart.column, text.size()) : 0;
            selectTo = line == selectionEnd.line ? qMin(selectionEnd.column, text.size()) : text.size();
            selectBreak = line < selectionEnd.line;
        }
        // Matches on this line: [lineMatches, match).
        const qsizetype lineMatches = match;
        while (match < matchesEnd && m_search.matches().at(match).line == line)
            ++match;
        auto matchColour = [&](qsizetype index) {
            return index == m_search.current() ? CurrentMatchBackground : MatchBackground;
        };

        if (isPlain(text)) {
            const qsizetype firstColumn = bound(0, qFloor((area.left() - originX) / m_charWidth), text.size());
            const qsizetype endColumn =
                bound(firstColumn, qCeil((area.right() + 1 - originX) / m_charWidth) + 1, text.size());
            // The whole screen line is put together in the window's pixels where it may, else off screen, going out
            // in one copy: filling an image and copying it cost less than filling the screen's area with the painter.
            QImage inStore = store.lineAt(y, m_lineHeight, area);
            QImage &lineImage = inStore.isNull() ? m_lineImage : inStore;
            // The characters' tiles cover their cells; only the margin and what follows the text need the background.
            const int textLeft = qBound(0, m_tiles.cellPixel(originX, firstColumn), lineImage.width());
            const int textRight = qBound(textLeft, m_tiles.cellPixel(originX, endColumn), lineImage.width());
            fillColumns(lineImage, 0, textLeft, base);
            fillColumns(lineImage, textRight, lineImage.width(), base);
            auto run = [&](qsizetype from, qsizetype to, const QColor &foreground, const QColor &background) {
                m_tiles.draw(lineImage, text, originX, qMax(from, firstColumn), qMin(to, endColumn), foreground,
                             background);
            };
            run(0, selectFrom, textColour, base);
            run(selectTo, text.size(), textColour, base);
            for (qsizetype i = lineMatches; i < match; ++i) {
                const ConsoleSearch::Match &found = m_search.matches().at(i);
                const qsizetype end = found.column + found.length;
                // The selected part of a match shows as selected.
                run(found.column, qMin(end, selectFrom), textColour, matchColour(i));
                run(qMax(found.column, selectTo), end, textColour, matchColour(i));
            }
            run(selectFrom, selectTo, highlightedText, highlight);
            if (inStore.isNull())
                painter.drawImage(QPoint(0, y), m_lineImage);
            if (selectBreak)
                painter.fillRect(QRectF(originX + text.size() * m_charWidth, y, m_charWidth, m_lineHeight), highlight);
        } else {
            painter.fillRect(QRect(0, y, width, m_lineHeight), base);
            QTextLayout layout(text, font(), viewport());
            layOut(layout);
            const QTextLine textLine = layout.lineAt(0);
            QList<QTextLayout::FormatRange> selections;
            for (qsizetype i = lineMatches; i < match; ++i) {
                QTextLayout::FormatRange range;
                range.start = int(m_search.matches().at(i).column);
                range.length = int(m_search.matches().at(i).length);
                range.format.setBackground(matchColour(i));
                selections.append(range);
            }
            if (selectTo > selectFrom) {
                QTextLayout::FormatRange range;
                range.start = int(selectFrom);
                range.length = int(selectTo - selectFrom);
                range.format.setBackground(highlight);
                range.format.setForeground(highlightedText);
                selections.append(range);
            }
            painter.setPen(textColour);
            // Characters from a fallback font may make the line taller; its baseline stays with the others.
            layout.draw(&painter, QPointF(originX, y + m_ascent - textLine.ascent()), selections);
            const qreal lineWidth = textLine.naturalTextWidth();
            if (selectBreak)
                painter.fillRect(QRectF(originX + lineWidth, y, m_charWidth, m_lineHeight), highlight);
            if (lineWidth > m_widestPainted) {
                m_widestPainted = lineWidth;
                widened = true;
            }
        }
    }
    // Below the last line.
    const int textBottom = int(last - top + 1) * m_lineHeight;
    if (textBottom <= area.bottom())
        painter.fillRect(QRect(area.left(), textBottom, area.width(), area.bottom() + 1 - textBottom), base);
    // Changing the scroll range while painting would relayout the area under the painter.
    if (widened)
        QMetaObject::invokeMethod(this, &ConsoleView::syncScrollBars, Qt::QueuedConnection);
}

ConsoleView::StorePixels ConsoleView::storePixels(const QPainter &painter, const QRegion &region, qreal ratio) const {
    // Only the plain case: the painter draws into a raster image (the window's backing store) at a device pixel
    // ratio of 1, shifted by whole pixels and clipped to nothing but the one rectangle being painted, which spans
    // the viewport's width. Anything else goes through m_lineImage and the painter.
    if (ratio != 1 || region.rectCount() != 1 || painter.hasClipping())
        return {};
    const QRect area = region.boundingRect();
    if (area.left() > 0 || area.right() < viewport()->width() - 1)
        return {};
    QPaintEngine *engine = painter.paintEngine();
    QPaintDevice *device = engine ? engine->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image || engine->type() != QPaintEngine::Raster)
        return {};
    const auto *image = static_cast<const QImage *>(device);
    if (image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32_Premultiplied)
        return {};
    const QTransform transform = painter.deviceTransform();
    if (transform.type() > QTransform::TxTranslate || transform.dx() != qRound(transform.dx()) ||
        transform.dy() != qRound(transform.dy()))
        return {};
    return {image, QPoint(qRound(transform.dx()), qRound(transform.dy())), viewport()->width()};
}

QImage ConsoleView::StorePixels::lineAt(int y, int lineHeight, const QRect &area) const {
    // The line must lie wholly in the area being painted and in the image: nothing outside them is written.
    if (!image || y < area.top() || y + lineHeight - 1 > area.bottom())
        return {};
    const QRect target(offset.x(), offset.y() + y, width, lineHeight);
    if (!image->rect().contains(target))
        return {};
    // Written through the pixels the painter itself writes to; constBits() keeps the image from detaching.
    auto *pixels = const_cast<uchar *>(image->constBits()) + qsizetype(target.y()) * image->bytesPerLine() +
                   qsizetype(target.x()) * 4;
    return QImage(pixels, target.width(), target.height(), image->bytesPerLine(), QImage::Format_RGB32);
}

bool ConsoleView::viewportEvent(QEvent *event) {
    // The viewport changes size with the view and when a scroll bar comes or goes; the find bar follows it.
    if (event->type() == QEvent::Resize && !m_findBar->isHidden())
        updateFindBarGeometry();
    return QAbstractScrollArea::viewportEvent(event);
}

void ConsoleView::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    // A view at the end stays there; otherwise the top line stays, as far as the new size allows.
    m_top = m_atEnd ? lastTop() : qMin(m_top, lastTop());
    m_left = qMin(m_left, lastLeft());
    syncScrollBars();
}

void ConsoleView::changeEvent(QEvent *event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateFontMetrics();
        m_top = m_atEnd ? lastTop() : qMin(m_top, lastTop());
        m_left = qMin(m_left, lastLeft());
        syncScrollBars();
        viewport()->update();
    }
}

void ConsoleView::scrollContentsBy(int, int) {
    // The user moved a scroll bar (or a key or wheel did). Bars set to follow the view change nothing on screen.
    if (m_syncingScrollBars)
        return;
    const qsizetype oldTop = m_top;
    const int oldLeft = m_left;
    m_top = verticalScrollBar()->value();
    m_left = horizontalScrollBar()->value();
    m_atEnd = m_top >= lastTop();
    moveView(oldTop, oldLeft);
}

void ConsoleView::timerEvent(QTimerEvent *event) {
    if (event->timerId() == m_refreshTimer.timerId()) {
        if (m_stale) {
            refresh();
            startRefreshTimer();
        } else {
            // A quiet spell: the scroll bars catch up, and the next append shows at once.
            if (m_scrollBarsStale)
                syncScrollBars();
            m_refreshTimer.stop();
        }
    } else if (event->timerId() == m_dragTimer.timerId()) {
        scrollForDrag(m_dragPoint);
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

void ConsoleView::keyPressEvent(QKeyEvent *event) {
    if (event == QKeySequence::Copy) {
        copy();
    } else if (event == QKeySequence::SelectAll) {
        selectAll();
    } else if (event == QKeySequence::Find) {
        showFindBar();
    } else if (event == QKeySequence::FindNext) {
        findNext();
    } else if (event == QKeySequence::FindPrevious) {
        findPrevious();
    } else if (event == QKeySequence::Save) {
        save();
    } else if (event->key() == Qt::Key_Escape && !m_findBar->isHidden()) {
        hideFindBar();
    } else if (event->key() == Qt::Key_Home) {
        verticalScrollBar()->setValue(0);
        horizontalScrollBar()->setValue(0);
    } else if (event->key() == Qt::Key_End) {
        followEnd();
        syncScrollBars();
        viewport()->update();
    } else {
        // Page and arrow keys scroll; everything else is ignored, since the console is read-only.
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void ConsoleView::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    placeCursor(positionAt(event->position().toPoint()), event->modifiers().testFlag(Qt::ShiftModifier));
    m_selecting = true;
    event->accept();
}

void ConsoleView::mouseMoveEvent(QMouseEvent *event) {
    if (!m_selecting || !event->buttons().testFlag(Qt::LeftButton)) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    m_dragPoint = event->position().toPoint();
    placeCursor(positionAt(m_dragPoint), true);
    // Dragging past an edge keeps scrolling while the mouse stays there.
    if (viewport()->rect().contains(m_dragPoint))
        m_dragTimer.stop();
    else if (!m_dragTimer.isActive())
        m_dragTimer.start(DragScrollInterval, this);
    event->accept();
}

void ConsoleView::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || !m_selecting) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    m_selecting = false;
    m_dragTimer.stop();
    // X11 and Wayland desktops paste the last mouse selection with the middle button.
    QClipboard *clipboard = QApplication::clipboard();
    if (hasSelection() && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
    event->accept();
}

void ConsoleView::mouseDoubleClickEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    const Position at = positionAt(event->position().toPoint());
    const QString text = lineText(at.line);
    auto isWord = [&](qsizetype i) { return text.at(i).isLetterOrNumber() || text.at(i) == QLatin1Char('_'); };
    qsizetype start = at.column;
    qsizetype end = at.column;
    while (start > 0 && isWord(start - 1))
        --start;
    while (end < text.size() && isWord(end))
        ++end;
    placeCursor({at.line, start}, false);
    placeCursor({at.line, end}, true);
    event->accept();
}

void ConsoleView::contextMenuEvent(QContextMenuEvent *event) {
    QMenu *menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void ConsoleView::scrollForDrag(const QPoint &point) {
    const QRect inside = viewport()->rect();
    QScrollBar *vertical = verticalScrollBar();
    QScrollBar *horizontal = horizontalScrollBar();
    if (point.y() < inside.top())
        vertical->setValue(vertical->value() - 1);
    else if (point.y() > inside.bottom())
        vertical->setValue(vertical->value() + 1);
    if (point.x() < inside.left())
        horizontal->setValue(horizontal->value() - horizontal->singleStep());
    else if (point.x() > inside.right())
        horizontal->setValue(horizontal->value() + horizontal->singleStep());
    placeCursor(positionAt(point), true);
}
