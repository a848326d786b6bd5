// Program entry: one copy per user (a second start hands its file to the running copy), then the main window and
// the event loop.
#include "app/FileHandOver.h"
#include "app/SingleInstance.h"
#include "app/StartFile.h"
#include "serial/StandardStreams.h"
#include "ui/MainWindow.h"
#include "ui/PendingLocalFile.h"
#include "ui/WindowLanguage.h"

#include <QApplication>
#include <QProcessEnvironment>

#include <cstdio>

namespace {

void complain(const QString &line) {
    std::fprintf(stderr, "tallowin: %s\n", qPrintable(line));
}

// The second start's part: the file goes to the running copy, which shows it; this copy shows nothing.
int handOver(int argc, char *argv[], const QString &file) {
    QCoreApplication core(argc, argv);
    if (const QString problem = startFileProblem(file); !problem.isEmpty()) {
        complain(problem);
        return 1;
    }
    switch (FileHandOver::send(QString::fromLatin1(FileHandOver::SocketName), file)) {
    case FileHandOver::SendResult::Taken:
        return 0;
    case FileHandOver::SendResult::Refused:
        complain(QStringLiteral("%1: the running copy did not take the file").arg(file));
        return 1;
    case FileHandOver::SendResult::NoAnswer:
        break;
    }
    complain(QStringLiteral("%1: the running copy did not answer").arg(file));
    return 1;
}

void bringToFront(QWidget &window) {
    // Only X lets a program raise and activate its own window. A Wayland compositor activates a window only for an
    // activation token of the starting program, which a second start does not have, and Qt warns on every attempt;
    // there, and on the offscreen platform, the file is taken and nothing more.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace

int main(int argc, char *argv[]) {
    // Before anything is opened: the port must never become standard input, output or error.
    openClosedStandardStreams();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    switch (infoRequest(arguments)) {
    case InfoRequest::Help:
        std::fputs(qPrintable(usageText()), stdout);
        return 0;
    case InfoRequest::Version:
        std::printf("tallowin %s\n", TALLOWIN_VERSION);
        return 0;
    case InfoRequest::None:
        break;
    }
    const QString startFile = absoluteStartFile(startFileArgument(arguments));

    // A second copy of the same user hands its file to the running copy and ends; without a file it ends at once
    // and shows nothing.
    if (IsAlreadyRunning(QString::fromLatin1(FileHandOver::SocketName)))
        return startFile.isEmpty() ? 0 : handOver(argc, argv, startFile);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tallowin"));
    QApplication::setApplicationDisplayName(QString());
    QApplication::setApplicationVersion(QStringLiteral(TALLOWIN_VERSION));
    // The installed desktop entry's name without ".desktop": Wayland compositors find the window's icon through it.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.tallowin.Tallowin"));
    // English under every locale but C, POSIX and Japanese, which show the window's own texts.
    installWindowLanguage(app, QProcessEnvironment::systemEnvironment());

    MainWindow window;
    // The window's icon is the application's, for every window it opens.
    QApplication::setWindowIcon(window.windowIcon());
    PendingLocalFile *pending = &window.pendingLocalFile();
    if (!startFile.isEmpty()) {
        // A file that is not there is not taken: the window opens without it, as after a cancelled file dialog.
        if (const QString problem = startFileProblem(startFile); problem.isEmpty())
            pending->offer(startFile);
        else
            complain(problem);
    }
    FileHandOver handOverServer;
    QObject::connect(&handOverServer, &FileHandOver::fileArrived, &window, [&window, pending](const QString &path) {
        pending->offer(path);
        bringToFront(window);
    });
    handOverServer.listen(QString::fromLatin1(FileHandOver::SocketName));
    window.show();
    return app.exec();
}
