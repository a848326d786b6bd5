// The file argument of the program's command line.
#include "StartFile.h"

#include "commands/HexCheck.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Options of QGuiApplication and QApplication that take a value in the next argument; they are read and removed
// by QApplication, which is created only after the file argument was looked for.
bool takesValue(QStringView option) {
    static const QStringList withValue = {
        QStringLiteral("platform"),
        QStringLiteral("platformpluginpath"),
        QStringLiteral("platformtheme"),
        QStringLiteral("plugin"),
        QStringLiteral("qwindowgeometry"),
        QStringLiteral("qwindowicon"),
        QStringLiteral("qwindowtitle"),
        QStringLiteral("display"),
        QStringLiteral("name"),
        QStringLiteral("title"),
        QStringLiteral("geometry"),
        QStringLiteral("style"),
        QStringLiteral("stylesheet"),
        QStringLiteral("session"),
    };
    while (option.startsWith(QLatin1Char('-')))
        option = option.mid(1);
    return !option.contains(QLatin1Char('=')) && withValue.contains(option.toString());
}

} // namespace

QString startFileArgument(const QStringList &arguments) {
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

InfoRequest infoRequest(const QStringList &arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--"))
            break;
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h"))
            return InfoRequest::Help;
        if (argument == QLatin1String("--version") || argument == QLatin1String("-V"))
            return InfoRequest::Version;
        if (argument.startsWith(QLatin1Char('-')) && takesValue(argument))
            ++i;
    }
    return InfoRequest::None;
}

QString usageText() {
    return QStringLiteral("Usage: tallowin [Qt options] [FILE]\n"
                          "Desktop front end for a PIC programmer box on a serial port.\n"
                          "FILE, an Intel HEX file, becomes the local file that the next program, verify or view\n"
                          "sends to the box first; when a copy already runs, the file is handed to it.\n"
                          "\n"
                          "  -h, --help       print this help and exit\n"
                          "  -V, --version    print the version and exit\n"
                          "  --               what follows is the file, even when it begins with a dash\n"
                          "\n"
                          "The command line program is tallowin-cli; see tallowin(1) and tallowin-cli(1).\n");
}

QString absoluteStartFile(const QString &file) {
    return file.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(file).absoluteFilePath());
}

QString startFileProblem(const QString &absolutePath) {
    const QString problem = handedFileProblem(absolutePath);
    return problem.isEmpty() ? QString() : QStringLiteral("%1: %2").arg(absolutePath, problem);
}
