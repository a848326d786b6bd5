// Finding text in the console: the matches of a pattern in the screen lines, scanned once per line as text arrives.
#include "ConsoleSearch.h"

#include <algorithm>

void ConsoleSearch::setPattern(const QString &pattern, Qt::CaseSensitivity sensitivity) {
    m_pattern = pattern;
    m_sensitivity = sensitivity;
    clear();
}

void ConsoleSearch::clear() {
    m_matches.clear();
    m_current = -1;
    m_scannedLines = 0;
}

void ConsoleSearch::setCurrent(qsizetype index) {
    m_current = index >= 0 && index < m_matches.size() ? index : -1;
}

void ConsoleSearch::update(QByteArrayView text, const ConsoleDisplay::LineIndex &lines) {
    const qsizetype count = lines.lineCount();
    if (count < m_scannedLines)
        clear();
    if (m_pattern.isEmpty()) {
        // Returning here also keeps an empty pattern out of scanLine(), whose loop would never
        // advance by a zero length.
        m_scannedLines = count;
        return;
    }
    // The last line scanned may have grown since: its matches are found again, the current one kept by its place.
    const qsizetype from = qMax<qsizetype>(0, m_scannedLines - 1);
    // Copied before the erase below, which may remove it. With no current match the line is -1,
    // which is below any `from`, so the lookup at the end is skipped.
    const Match current = m_current >= 0 ? m_matches[m_current] : Match{-1, -1, 0};
    const auto kept = std::lower_bound(m_matches.cbegin(), m_matches.cend(), from,
                                       [](const Match &match, qsizetype line) { return match.line < line; });
    m_matches.erase(kept, m_matches.cend());
    for (qsizetype line = from; line < count; ++line)
        scanLine(lines.line(text, line), line);
    m_scannedLines = count;
    // A current match in an earlier line keeps its index, since only the tail of the list was
    // replaced.
    if (current.line >= from) {
        const auto found = std::find(m_matches.cbegin(), m_matches.cend(), current);
        m_current = found != m_matches.cend() ? found - m_matches.cbegin() : -1;
    }
}

void ConsoleSearch::scanLine(const QString &text, qsizetype line) {
    // Matches do not overlap: the next one is looked for after the end of the last.
    qsizetype at = text.indexOf(m_pattern, 0, m_sensitivity);
    // For example, "aa" in "aaaa" is found at 0 and 2, not at 1.
    while (at >= 0) {
        m_matches.append({line, at, m_pattern.size()});
        at = text.indexOf(m_pattern, at + m_pattern.size(), m_sensitivity);
    }
}

qsizetype ConsoleSearch::step(bool forward, qsizetype line, qsizetype column) const {
    const qsizetype count = m_matches.size();
    if (count == 0)
        return -1;
    // Adding count before subtracting keeps the remainder from going negative: from match 0 of 3,
    // backward gives (0 + 3 - 1) % 3 = 2.
    if (m_current >= 0)
        return forward ? (m_current + 1) % count : (m_current + count - 1) % count;
    const auto place = [](const Match &match) { return std::pair(match.line, match.column); };
    const std::pair from(line, column);
    if (forward) {
        // A match starting exactly at the place is passed over in both directions. With matches at
        // (2,5) and (4,0), forward from (2,5) gives index 1.
        const auto after =
            std::upper_bound(m_matches.cbegin(), m_matches.cend(), from,
                             [&](const auto &value, const Match &match) { return value < place(match); });
        return after == m_matches.cend() ? 0 : after - m_matches.cbegin();
    }
    const auto before = std::lower_bound(m_matches.cbegin(), m_matches.cend(), from,
                                         [&](const Match &match, const auto &value) { return place(match) < value; });
    return before == m_matches.cbegin() ? count - 1 : (before - m_matches.cbegin()) - 1;
}

std::pair<qsizetype, qsizetype> ConsoleSearch::matchesInLines(qsizetype firstLine, qsizetype lastLine) const {
    const auto begin = std::lower_bound(m_matches.cbegin(), m_matches.cend(), firstLine,
                                        [](const Match &match, qsizetype line) { return match.line < line; });
    // Searching on from `begin` keeps end from falling before it, so lines without matches give an
    // empty range.
    const auto end = std::upper_bound(begin, m_matches.cend(), lastLine,
                                      [](qsizetype line, const Match &match) { return line < match.line; });
    return {begin - m_matches.cbegin(), end - m_matches.cbegin()};
}
