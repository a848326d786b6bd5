// Finding the box's error words in a reply.
#include "ErrorWords.h"

namespace ErrorWords {

const QRegularExpression &pattern() {
    // A word stands alone: not inside a longer word, and not part of a name made of words joined by ".", "_",
    // "-" or "/" (a trailing full stop still ends a sentence, so "failed." counts). A count of none reports no
    // fault: "0 errors", "no error", "zero failures", "0 failed" (one blank between, as a box writes its tallies);
    // any other count, or the word alone, still does.
    static const QRegularExpression words(
        QStringLiteral(R"((?<![\w.\-/])(?:(?<!\b0\s)(?<!\bno\s)(?<!\bzero\s)(?:errors?|failed|failures?)|fails?|)"
                       R"(not\s+found)(?![\w\-/]|\.\w))"),
        QRegularExpression::CaseInsensitiveOption);
    return words;
}

QString firstFaultLine(const QString &text, const QStringList &names) {
    return firstMatchingLine(text, pattern(), names);
}

namespace {

// Whether c may stand next to a name that is a token of its own: a blank, or the brackets, quotes and marks the box
// puts around names ("Device ID: ... (PIC12F508)").
bool bounds(QChar c) {
    return c.isSpace() || QStringView(u"()[]\"':,;").contains(c);
}

// Whether the stretch [from, to) of line lies wholly inside an occurrence of one of the names that stands as a token:
// at the line's start or after a bounding character, and at its end or before one. Full stops may follow the name
// before its bound, as they end a sentence ("Programming error_led.hex... OK").
bool insideName(const QString &line, qsizetype from, qsizetype to, const QStringList &names) {
    for (const QString &name : names) {
        if (name.isEmpty())
            continue;
        for (qsizetype at = line.indexOf(name, 0, Qt::CaseInsensitive); at >= 0;
             at = line.indexOf(name, at + 1, Qt::CaseInsensitive)) {
            const qsizetype end = at + name.size();
            if (at > from || end < to)
                continue;
            if (at > 0 && !bounds(line.at(at - 1)))
                continue;
            qsizetype after = end;
            while (after < line.size() && line.at(after) == QLatin1Char('.'))
                ++after;
            if (after < line.size() && !bounds(line.at(after)))
                continue;
            return true;
        }
    }
    return false;
}

} // namespace

QString firstMatchingLine(const QString &text, const QRegularExpression &expression, const QStringList &names) {
    static const QRegularExpression lineEnds(QStringLiteral("[\r\n]"));
    const QStringList lines = text.split(lineEnds, Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        // The words are found first; a name excuses only a match that lies wholly inside it.
        QRegularExpressionMatchIterator matches = expression.globalMatch(line);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            if (!insideName(line, match.capturedStart(), match.capturedEnd(), names))
                return line;
        }
    }
    return {};
}

} // namespace ErrorWords
