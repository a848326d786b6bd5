// Finding the box's error words in a reply.
#include "ErrorWords.h"

namespace ErrorWords {

const QRegularExpression &pattern()
{
    // A word stands alone: not inside a longer word, and not part of a name made of words joined by ".", "_",
    // "-" or "/" (a trailing full stop still ends a sentence, so "failed." counts).
    static const QRegularExpression words(
        QStringLiteral(R"((?<![\w.\-/])(?:errors?|fail(?:s|ed|ures?)?|not\s+found)(?![\w\-/]|\.\w))"),
        QRegularExpression::CaseInsensitiveOption);
    return words;
}

QString firstFaultLine(const QString &text, const QStringList &names)
{
    return firstMatchingLine(text, pattern(), names);
}

QString firstMatchingLine(const QString &text, const QRegularExpression &expression, const QStringList &names)
{
    static const QRegularExpression lineEnds(QStringLiteral("[\r\n]"));
    const QStringList lines = text.split(lineEnds, Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        QString rest = line;
        for (const QString &name : names) {
            if (!name.isEmpty())
                rest.replace(name, QStringLiteral(" "), Qt::CaseInsensitive);
        }
        if (expression.match(rest).hasMatch())
            return line;
    }
    return {};
}

} // namespace ErrorWords
