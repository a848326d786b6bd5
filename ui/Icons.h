// The program's own icons, read from its resources as PNG.
#pragma once

#include <QIcon>
#include <QString>

// The image at a resource path as PNG, named so: Qt guesses no format, since its guess asks every installed image
// format plugin, which loads them all (with libjpeg) at start.
QPixmap pngPixmap(const QString &resourcePath);

// The window's icon in its six sizes, 16 to 256 pixels.
QIcon applicationIcon();
