// Which language the window speaks: its source texts, or the English translation built into the program.
#pragma once

#include <QString>

class QCoreApplication;
class QProcessEnvironment;
class QTranslator;

// The locale the messages follow, as the C library picks it: LC_ALL, else LC_MESSAGES, else LANG; empty values do
// not count. Empty when none is set.
QString messagesLocaleName(const QProcessEnvironment &environment);

// Whether a locale of this name reads the English translation. The source texts (Japanese messages, English
// captions) are for the C and POSIX locales, with any encoding ("C.UTF-8"), for an unset locale and for Japanese;
// every other locale reads English.
bool wantsEnglish(const QString &localeName);

// Loads the English translation that is built into the program. False when it is missing.
bool loadEnglish(QTranslator &translator);

// At the program's start: installs the English translation into app when the environment's locale wants it.
// Returns whether it did.
bool installWindowLanguage(QCoreApplication &app, const QProcessEnvironment &environment);
