// The message the window shows when an upload ended before the box held the whole file.
#pragma once

#include "box/BoxConnection.h"

#include <QString>

// For a refusal: which line of which file the box refused, that the command was not run, and the box's own words.
// For a stream cut off (a silent box, a lost port, stopped): why, the line of the file it reached of all, and that
// the command was not run and nothing was programmed. fileName is the local file's name, word the command.
QString uploadFailureMessage(const UploadOutcome &result, const QString &fileName, const QString &word);

// The line of the box's answer to show: its first line with an error word, else its first line with more than blanks
// and ready marks, with control characters blanked and cut to a length a dialog can show.
QString dialogBoxWords(const QByteArray &answer);
