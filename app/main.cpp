// Program entry: one copy per user, then the main window and the event loop.
#include "app/SingleInstance.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    // A second copy of the same user ends at once and shows nothing.
    if (IsAlreadyRunning(QStringLiteral("morvel_quillbox")))
        return 0;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tallowin"));
    QApplication::setApplicationDisplayName(QString());
    QApplication::setApplicationVersion(QStringLiteral(TALLOWIN_VERSION));
    // The installed desktop entry's name without ".desktop": Wayland compositors find the window's icon through it.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.tallowin.Tallowin"));
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/tallowin-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);

    MainWindow window;
    window.show();
    return app.exec();
}
