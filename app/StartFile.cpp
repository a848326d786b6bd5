// The file argument of the program's command line.
#include "StartFile.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Options of QGuiApplication and QApplication that take a value in the next argument; they are read and removed
// by QApplication, which is created only after the file argument was looked for.
bool takesValue(QStringView option)
{
    static const QStringList withValue = {
        QStringLiteral("platform"), QStringLiteral("platformpluginpath"), QStringLiteral("platformtheme"),
        QStringLiteral("plugin"),   QStringLiteral("qwindowgeometry"),    QStringLiteral("qwindowicon"),
        QStringLiteral("qwindowtitle"), QStringLiteral("display"),        QStringLiteral("name"),
        QStringLiteral("title"),    QStringLiteral("geometry"),           QStringLiteral("style"),
        QStringLiteral("stylesheet"), QStringLiteral("session"),
    };
    while (option.startsWith(QLatin1Char('-')))
        option = option.mid(1);
    return !option.contains(QLatin1Char('=')) && withValue.contains(option.toString());
}

} // namespace

QString startFileArgument(const QStringList &arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--"))
            return arguments.value(i + 1);
        if (argument.size() > 1 && argument.startsWith(QLatin1Char('-'))) {
            if (takesValue(argument))
                ++i;
            continue;
        }
        if (!argument.isEmpty())
            return argument;
    }
    return {};
}

QString absoluteStartFile(const QString &file)
{
    return file.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(file).absoluteFilePath());
}

QString startFileProblem(const QString &absolutePath)
{
    const QFileInfo info(absolutePath);
    if (!info.exists())
        return QStringLiteral("%1: no such file").arg(absolutePath);
    if (!info.isFile())
        return QStringLiteral("%1: not a regular file").arg(absolutePath);
    return {};
}
