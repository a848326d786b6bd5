// The console widget: a read-only view that paints the visible lines straight from the console's text model, with
// find (a bar along its bottom edge), save to a file and a text interface for screen readers.
#pragma once

#include "ConsoleGlyphTiles.h"
#include "console/ConsoleDisplay.h"
#include "console/ConsoleSearch.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QImage>

#include <functional>

class ConsoleAccessible;
class ConsoleFindBar;
class ConsoleText;
class QDateTime;
class QMenu;
class QPainter;
class QTextLayout;

class ConsoleView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit ConsoleView(QWidget *parent = nullptr);
    ~ConsoleView() override;

    // The text model to show. The view keeps no copy of the text, only where its screen lines start.
    void setSource(const ConsoleText *text);
    // The model has grown (after ConsoleText::insertChunk): index the new bytes and follow the end. Repaints are
    // gathered so that a stream of chunks costs at most about 20 of them a second, and 5 while each would
    // replace every row on screen; each moves the pixels of the lines still in view and paints only what is new,
    // and a chunk that changes nothing in view paints nothing.
    void textAppended();
    // The model was cleared (after ConsoleText::clear()).
    void textCleared();

    qsizetype lineCount() const { return m_lines.lineCount(); }
    // The text of one screen line, as painted.
    QString lineText(qsizetype line) const;
    // Every screen line, joined with "\n" (for tests).
    QString shownText() const;

    bool hasSelection() const { return m_anchor != m_cursor; }
    QString selectedText() const;
    void selectAll();
    void copy() const;

    // The context menu: "Copy", "Select All", "Find..." and "Save...". The caller owns the menu.
    QMenu *createStandardContextMenu();

    // Find (Ctrl+F): the bar along the bottom edge, its matches highlighted and the current one selected and in view.
    void showFindBar();
    // Escape: the bar goes, the highlights with it, and the focus returns to the console.
    void hideFindBar();
    bool isFindBarShown() const;
    ConsoleFindBar *findBar() const { return m_findBar; }
    // Enter / F3 and Shift+Enter / Shift+F3: the next or previous match, wrapping round at the ends.
    void findNext();
    void findPrevious();
    const ConsoleSearch &search() const { return m_search; }

    // Save (Ctrl+S) asks for a file with this: it gets the suggested file name and answers the path to write, or an
    // empty string to cancel. The default asks with a file dialog.
    using SavePathChooser = std::function<QString(const QString &suggestedName)>;
    void setSavePathChooser(SavePathChooser chooser) { m_savePathChooser = std::move(chooser); }
    static QString suggestedFileName(const QDateTime &time);
    // What the user sees, as a file: each screen line ending in LF, UTF-8.
    QByteArray savedText() const;
    // Writes savedText() to path through a temporary file that replaces it only when complete. On failure returns
    // false with the reason in *error and leaves an existing file as it was.
    bool saveTo(const QString &path, QString *error) const;
    // Asks for a path and saves; a failure is shown to the user in a message box.
    void save();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void timerEvent(QTimerEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // A place in the shown text: screen line and character (UTF-16) index in it.
    struct Position {
        qsizetype line = 0;
        qsizetype column = 0;
        auto operator<=>(const Position &) const = default;
    };

    // The window's pixels (the backing store's image) that a screen line can be put together in directly.
    struct StorePixels {
        const QImage *image = nullptr;
        QPoint offset; // of the viewport in the image
        int width = 0; // of the viewport
        // Screen line at viewport y as an image over those pixels; null when the line cannot go there.
        QImage lineAt(int y, int lineHeight, const QRect &area) const;
    };
    StorePixels storePixels(const QPainter &painter, const QRegion &region, qreal ratio) const;

    QByteArrayView bytes() const;
    void reindex();
    void refresh();
    void startRefreshTimer();
    void moveView(qsizetype oldTop, int oldLeft);
    void updateChangedLines();
    void syncScrollBars();
    void followEnd();
    qsizetype lastTop() const;
    int lastLeft() const;
    void updateFontMetrics();
    int visibleLines() const;
    qreal textX(const QString &text, qsizetype column) const;
    qsizetype columnAt(const QString &text, qreal x) const;
    Position positionAt(const QPoint &point) const;
    void placeCursor(Position position, bool keepAnchor);
    void scrollForDrag(const QPoint &point);
    void layOut(QTextLayout &layout) const;
    void updateFindBarGeometry();
    void updateSearch();
    void onPatternChanged();
    void showMatch(qsizetype index);
    // Scrolls so that the text from `from` to `to` is in view.
    void reveal(Position from, Position to);
    // Where the character at position is painted, in viewport coordinates.
    QRect characterRect(Position position) const;
    void step(bool forward);
    bool highlightsMatches() const;

    // Character offsets in shownText(), for the text interface of screen readers.
    friend class ConsoleAccessible;
    qsizetype lineOffset(qsizetype line) const;
    qsizetype characterCount() const;
    qsizetype offsetOf(Position position) const;
    Position positionOf(qsizetype offset) const;
    void setSelection(Position anchor, Position cursor);
    void notifyTextAdded();

    const ConsoleText *m_source = nullptr;
    ConsoleDisplay::LineIndex m_lines;
    ConsoleSearch m_search;
    ConsoleFindBar *m_findBar = nullptr;
    SavePathChooser m_savePathChooser;
    // Where each screen line starts in shownText(), made on demand for screen readers: lines before the last never
    // change, so the offsets made once stay right while text comes in.
    mutable QList<qsizetype> m_lineOffsets;
    qsizetype m_announcedCount = 0; // characters screen readers were told about

    Position m_anchor;
    Position m_cursor;
    bool m_selecting = false;
    QPoint m_dragPoint;
    QBasicTimer m_dragTimer;

    // Painting while text streams in: the first append after a quiet spell refreshes at once, later ones only mark
    // the view stale until the timer comes round.
    QBasicTimer m_refreshTimer;
    int m_refreshInterval = 0; // milliseconds of m_refreshTimer while it runs
    bool m_stale = false;
    bool m_viewReplaced = false; // the last refresh scrolled every row on screen away
    QElapsedTimer m_scrollBarsSynced;
    bool m_scrollBarsStale = false;
    bool m_syncingScrollBars = false;

    // The first screen line in view and the horizontal offset in pixels. They lead, the scroll bars follow.
    qsizetype m_top = 0;
    int m_left = 0;
    bool m_atEnd = true;

    // What the screen showed at the last refresh: the lines from the last of them on may have changed since.
    qsizetype m_shownLineCount = 0;
    QString m_shownLastLine;

    qreal m_charWidth = 8;
    int m_lineHeight = 16;
    int m_ascent = 12;
    ConsoleGlyphTiles m_tiles;
    QImage m_lineImage; // one screen line, put together from tiles before it goes to the screen
    // Lines with wide characters or tabs can be wider than their length in characters suggests; the widest seen
    // while painting widens the horizontal range.
    qreal m_widestPainted = 0;
};
