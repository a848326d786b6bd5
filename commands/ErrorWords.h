// The words by which the box reports a fault in its replies: error, errors, fail, failed, fails, failure, failures
// and "not found", in any letter case, as whole words. A name is not a word: "fail.hex", "error_led.hex" or
// "no-error" do not count, so that a file or part name never reads as a fault. A count of none is no fault:
// "0 errors", "no error", "zero failures", "0 failed".
#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace ErrorWords {

// The expression that finds one of the words in a text (case-insensitive).
const QRegularExpression &pattern();

// The first line of text (lines split at CR or LF, kept without their ends) that holds an error word; an empty string
// when no line does. Names are the file or device names of the line that was sent: a reply that repeats them must
// not trip on them, so a match that lies wholly inside an occurrence of a name is excused when that occurrence stands
// as a token of its own (bounded by blanks, the line's ends or ()[]"':,; with full stops allowed after it). A name
// that is only part of a word, or a match reaching beyond the name, excuses nothing: "led" does not hide "failed".
QString firstFaultLine(const QString &text, const QStringList &names = {});

// The same search with another expression in place of the error words (a user's own, say).
QString firstMatchingLine(const QString &text, const QRegularExpression &expression, const QStringList &names = {});

} // namespace ErrorWords
