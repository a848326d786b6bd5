// The --expect-device judgment.
#include "ExpectedDevice.h"

#include "commands/ErrorWords.h"

#include <QRegularExpression>

// Fills reported before any early return, so a failed verdict still carries the box's words to
// quote.
DeviceReplyVerdict judgeDeviceReply(const QString &reply, bool endedWithPrompt, const QString &expected) {
    DeviceReplyVerdict verdict;
    verdict.reported = reply.simplified();
    if (!endedWithPrompt || expected.isEmpty() || !ErrorWords::firstFaultLine(reply).isEmpty())
        return verdict;
    // Against "Device ID: 2B45", expected "2b45" matches but "2B4" does not, as a 5 follows it.
    const QRegularExpression token(
        QStringLiteral("(?<![[:alnum:]])%1(?![[:alnum:]])").arg(QRegularExpression::escape(expected)),
        QRegularExpression::CaseInsensitiveOption);
    verdict.matches = token.match(reply).hasMatch();
    return verdict;
}
