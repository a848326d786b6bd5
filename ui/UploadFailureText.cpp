// Wording of a failed upload for the message dialog.
#include "UploadFailureText.h"

#include "WindowTexts.h"
#include "commands/ErrorWords.h"

#include <QRegularExpression>

namespace {
// Enough for the box's error lines; the console holds the whole answer.
constexpr int BoxWordsLimit = 80;
} // namespace

// Gives an empty string when the answer holds nothing but blanks and ready marks;
// uploadFailureMessage() then leaves out the line that quotes the box.
QString dialogBoxWords(const QByteArray &answer) {
    // Latin-1 turns each byte into one character, so line noise in the answer cannot make the
    // decoding fail.
    const QString text = QString::fromLatin1(answer);
    QString line = ErrorWords::firstFaultLine(text);
    if (line.isEmpty()) {
        // A line of ready marks alone is no words: the box's mark for the last line leads its answer after the
        // end marker.
        for (const QString &candidate : text.split(QRegularExpression(QStringLiteral("[\r\n]")))) {
            // The marks are removed from a copy, for the test only: "~~" is skipped, while "~Done"
            // is taken with its mark.
            if (!QString(candidate).remove(QLatin1Char('~')).trimmed().isEmpty()) {
                line = candidate;
                break;
            }
        }
    }
    // Blanking comes before trimming, so a control character at either end, such as an escape,
    // becomes a space and is trimmed away too.
    for (QChar &c : line) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char(' ');
    }
    line = line.trimmed();
    // The ellipsis counts towards the limit: 80 characters stay whole, 81 become 79 and the
    // ellipsis.
    if (line.size() > BoxWordsLimit)
        line = line.left(BoxWordsLimit - 1) + QChar(0x2026);
    return line;
}

QString uploadFailureMessage(const UploadOutcome &result, const QString &fileName, const QString &word) {
    QString reason;
    switch (result.stream) {
    case StreamEnd::Silent:
        reason = Texts::text(Texts::BoxSilent);
        break;
    case StreamEnd::Stopped:
        reason = Texts::text(Texts::UploadStopped);
        break;
    case StreamEnd::PortLost:
    case StreamEnd::Completed:
        reason = Texts::text(Texts::PortLost);
        break;
    // The reason stays empty here, which leads past the block for cut streams to the refusal
    // wording.
    case StreamEnd::Refused:
        break;
    }
    if (!reason.isEmpty()) {
        // The box holds part of the file at most, and no command ran on it.
        const QString where =
            result.linesSent == 0
                ? Texts::text(Texts::UploadCutBeforeStart).arg(fileName)
                : Texts::text(Texts::UploadCutAt).arg(fileName).arg(result.linesSent).arg(result.totalLines);
        return reason + QLatin1Char('\n') + where + QLatin1Char('\n') + Texts::text(Texts::NothingProgrammed).arg(word);
    }
    QString what;
    switch (result.refusal.at) {
    case UploadRefusal::At::Announcement:
        what = Texts::text(Texts::UploadRefusedStart).arg(fileName);
        break;
    case UploadRefusal::At::AfterEndMarker:
        switch (result.refusal.answerFault) {
        case UploadRefusal::Answer::FaultWords:
            what = Texts::text(Texts::UploadRefusedEnd).arg(fileName).arg(result.totalLines);
            break;
        case UploadRefusal::Answer::LineCount:
            // Names both counts, as with a file of 120 lines of which the box reports 118.
            what = Texts::text(Texts::UploadStoredOtherCount)
                       .arg(fileName)
                       .arg(result.totalLines)
                       .arg(result.refusal.namedLines);
            break;
        case UploadRefusal::Answer::Endless:
            what = Texts::text(Texts::UploadAnswerEndless).arg(fileName).arg(result.totalLines);
            break;
        }
        break;
    case UploadRefusal::At::Line:
        // Each arg() fills the lowest marker left, so the calls must keep the order file, line,
        // total, even where a translation places the markers differently.
        what = Texts::text(Texts::UploadRefusedLine).arg(fileName).arg(result.refusal.line).arg(result.totalLines);
        break;
    }
    QString message = what + QLatin1Char('\n') + Texts::text(Texts::CommandNotRun).arg(word);
    const QString words = dialogBoxWords(result.refusal.answer);
    // A refusal without usable words ends after the line about the command.
    if (!words.isEmpty())
        message += QLatin1Char('\n') + Texts::text(Texts::BoxAnswer).arg(words);
    return message;
}
