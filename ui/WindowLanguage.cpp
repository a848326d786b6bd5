// Which language the window speaks: the choice by locale and the built-in English translation.
#include "WindowLanguage.h"

#include <QCoreApplication>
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

bool wantsEnglish(const QString &localeName) {
    // "ja_JP.UTF-8", "ja_JP.eucJP@modifier": the encoding and the modifier say nothing about the language.
    const QString name = localeName.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    if (name.isEmpty() || name == QLatin1String("C") || name == QLatin1String("POSIX"))
        return false;
    return QLocale(name).language() != QLocale::Japanese;
}

bool loadEnglish(QTranslator &translator) {
    // Compiled from i18n/tallowin_en.ts at build time and embedded with the window's code.
    return translator.load(QStringLiteral(":/i18n/tallowin_en.qm"));
}

bool installWindowLanguage(QCoreApplication &app, const QProcessEnvironment &environment) {
    if (!wantsEnglish(messagesLocaleName(environment)))
        return false;
    auto *translator = new QTranslator(&app);
    if (!loadEnglish(*translator)) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}
