// The console widget: a read-only view that paints the visible lines straight from the console's text model.
#pragma once

#include "ConsoleGlyphTiles.h"
#include "console/ConsoleDisplay.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QImage>

class ConsoleText;
class QMenu;
class QTextLayout;

class ConsoleView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit ConsoleView(QWidget *parent = nullptr);
    ~ConsoleView() override;

    // The text model to show. The view keeps no copy of the text, only where its screen lines start.
    void setSource(const ConsoleText *text);
    // The model has grown (after ConsoleText::insertChunk): index the new bytes and follow the end. Repaints are
    // gathered so that a stream of chunks costs at most about 20 of them a second; each moves the pixels of the
    // lines still in view and paints only what is new, and a chunk that changes nothing in view paints nothing.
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

    // The context menu: "Copy" and "Select All". The caller owns the menu.
    QMenu *createStandardContextMenu();

protected:
    void paintEvent(QPaintEvent *event) override;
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

    QByteArrayView bytes() const;
    void reindex();
    void refresh();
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

    const ConsoleText *m_source = nullptr;
    ConsoleDisplay::LineIndex m_lines;

    Position m_anchor;
    Position m_cursor;
    bool m_selecting = false;
    QPoint m_dragPoint;
    QBasicTimer m_dragTimer;

    // Painting while text streams in: the first append after a quiet spell refreshes at once, later ones only mark
    // the view stale until the timer comes round.
    QBasicTimer m_refreshTimer;
    bool m_stale = false;
    bool m_viewReplaced = false; // the last refresh scrolled every row on screen away
    bool m_tickSkipped = false;  // the last tick of m_refreshTimer was left out while text poured in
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
