// Reading the program's PNG icons without a format guess.
#include "Icons.h"

#include <QImageReader>
#include <QPixmap>

QPixmap pngPixmap(const QString &resourcePath) {
    QImageReader reader(resourcePath, "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

QIcon applicationIcon() {
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addPixmap(pngPixmap(QStringLiteral(":/icons/tallowin-%1.png").arg(size)));
    return icon;
}
