// The adapter's identity from the by-id links udev makes and from the properties of its tty device.
#include "AdapterIdentity.h"

#include <QDir>
#include <QFileInfo>

#include <libudev.h>

QJsonObject AdapterIdentity::toJson() const {
    QJsonObject json;
    if (!byId.isEmpty())
        json.insert(QStringLiteral("byId"), byId);
    if (!serial.isEmpty())
        json.insert(QStringLiteral("serial"), serial);
    if (!serialName.isEmpty())
        json.insert(QStringLiteral("serialName"), serialName);
    return json;
}

AdapterIdentity adapterIdentity(const QString &path) {
    AdapterIdentity identity;
    const QString device = QFileInfo(path).canonicalFilePath();
    if (device.isEmpty())
        return identity;

    const QDir byId(QStringLiteral("/dev/serial/by-id"));
    for (const QFileInfo &link : byId.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        if (link.canonicalFilePath() == device) {
            identity.byId = link.absoluteFilePath();
            break;
        }
    }

    udev *context = udev_new();
    if (!context)
        return identity;
    const QByteArray sysname = QFileInfo(device).fileName().toLocal8Bit();
    if (udev_device *tty = udev_device_new_from_subsystem_sysname(context, "tty", sysname.constData())) {
        if (const char *value = udev_device_get_property_value(tty, "ID_SERIAL_SHORT"))
            identity.serial = QString::fromLocal8Bit(value);
        if (const char *value = udev_device_get_property_value(tty, "ID_SERIAL"))
            identity.serialName = QString::fromLocal8Bit(value);
        udev_device_unref(tty);
    }
    udev_unref(context);
    return identity;
}
