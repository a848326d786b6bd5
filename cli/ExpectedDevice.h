// The --expect-device judgment of the box's id reply: whether the part in the socket is the one the job is for.
#pragma once

#include <QString>

struct DeviceReplyVerdict {
    bool matches = false;
    QString reported; // the reply on one line, for the message and the record ("Device ID: 2B45 rev 5 (...)")
};

// The reply (without the echo of the line sent) names expected as a whole token (letter case ignored; a token ends at
// anything that is not a letter or a digit), ended with the box's prompt (endedWithPrompt) and holds none of the box's
// error words.
DeviceReplyVerdict judgeDeviceReply(const QString &reply, bool endedWithPrompt, const QString &expected);
