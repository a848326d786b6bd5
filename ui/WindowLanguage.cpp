// Which language the window speaks: the choice by locale and the built-in English translation.
#include "WindowLanguage.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QProcessEnvironment>
#include <QTranslator>

QString messagesLocaleName(const QProcessEnvironment &environment) {
    for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = environment.value(QString::fromLatin1(variable));
        if (!value.isEmpty())
            return value;
    }
    return QString();
}

namespace {

// "ja_JP.UTF-8", "ja_JP.eucJP@modifier": the encoding and the modifier say nothing about the language.
bool isJapanese(const QString &name) {
    return QLocale(name).language() == QLocale::Japanese;
}

QString languagePart(const QString &localeName) {
    return localeName.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
}

bool isPlainC(const QString &name) {
    return name.isEmpty() || name == QLatin1String("C") || name == QLatin1String("POSIX");
}

} // namespace

bool wantsEnglish(const QString &localeName) {
    const QString name = languagePart(localeName);
    return !isPlainC(name) && !isJapanese(name);
}

QString qtTranslationName(const QString &localeName) {
    const QString name = languagePart(localeName);
    return !isPlainC(name) && isJapanese(name) ? QStringLiteral("qtbase_ja") : QString();
}

bool loadEnglish(QTranslator &translator) {
    // Compiled from i18n/tallowin_en.ts at build time and embedded with the window's code.
    return translator.load(QStringLiteral(":/i18n/tallowin_en.qm"));
}

bool installWindowLanguage(QCoreApplication &app, const QProcessEnvironment &environment) {
    const QString locale = messagesLocaleName(environment);
    if (const QString qtName = qtTranslationName(locale); !qtName.isEmpty()) {
        auto *qtTexts = new QTranslator(&app);
        if (qtTexts->load(qtName, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QCoreApplication::installTranslator(qtTexts);
        else
            delete qtTexts; // the system has no Qt translations: Qt's buttons stay English
    }
    if (!wantsEnglish(locale))
        return false;
    auto *translator = new QTranslator(&app);
    if (!loadEnglish(*translator)) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}
