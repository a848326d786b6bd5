// Finding text in the console: every match of a pattern in the screen lines, kept up to date as text comes in,
// and which of them is the current one.
#pragma once

#include "ConsoleDisplay.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <utility>

class ConsoleSearch {
public:
    // A match: screen line, first character (UTF-16 index in the line as shown) and length in characters.
    struct Match {
        qsizetype line = 0;
        qsizetype column = 0;
        qsizetype length = 0;
        bool operator==(const Match &) const = default;
    };

    // What to look for. Matches lie within one screen line; an empty pattern matches nothing. Forgets the matches
    // found so far and the current one: the next update() scans the whole text.
    void setPattern(const QString &pattern, Qt::CaseSensitivity sensitivity = Qt::CaseInsensitive);
    QString pattern() const { return m_pattern; }
    Qt::CaseSensitivity caseSensitivity() const { return m_sensitivity; }

    // Brings the matches up to date with text and its line index. Text only grows at its end, so lines before the
    // last one scanned are settled: only that line and the lines after it are scanned again (O(new text)). A text
    // with fewer lines than before was cleared or replaced, and is scanned from the start.
    void update(QByteArrayView text, const ConsoleDisplay::LineIndex &lines);
    // The console was cleared: no matches, none current.
    void clear();

    const QList<Match> &matches() const { return m_matches; }
    // Index of the current match in matches(), -1 when there is none. It stays on the same place while text comes in.
    qsizetype current() const { return m_current; }
    void setCurrent(qsizetype index);

    // The match the next step forward (or backward) lands on, from the current match or, when there is none, from
    // the place (line, column): the first match starting after it (or the last starting before it), wrapping round
    // at the ends. -1 when there is no match at all.
    qsizetype step(bool forward, qsizetype line, qsizetype column) const;

    // The matches in screen lines [firstLine, lastLine], as a range of indexes [begin, end) into matches(): what a
    // repaint of those lines needs, found by binary search.
    std::pair<qsizetype, qsizetype> matchesInLines(qsizetype firstLine, qsizetype lastLine) const;

private:
    void scanLine(const QString &text, qsizetype line);

    QString m_pattern;
    Qt::CaseSensitivity m_sensitivity = Qt::CaseInsensitive;
    QList<Match> m_matches;
    qsizetype m_current = -1;
    qsizetype m_scannedLines = 0; // lines [0, m_scannedLines) have been scanned; the last of them may grow
};
