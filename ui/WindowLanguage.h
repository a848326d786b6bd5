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

// The name of Qt's own translation (the buttons of the file dialog and of message boxes) for a locale: "qtbase_ja"
// where the window speaks Japanese, empty elsewhere (C and POSIX keep Qt's English, as the window's captions are;
// under other locales the window reads English).
QString qtTranslationName(const QString &localeName);

// At the program's start: installs the English translation into app when the environment's locale wants it, and
// Qt's own translation where qtTranslationName() names one and the system has it (Debian's qt6-translations-l10n).
// Returns whether it installed English.
bool installWindowLanguage(QCoreApplication &app, const QProcessEnvironment &environment);
