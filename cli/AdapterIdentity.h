// Who an adapter is, as udev knows it: its /dev/serial/by-id link and its serial number. Pseudo-terminals and
// on-board ports have none.
#pragma once

#include <QJsonObject>
#include <QString>

struct AdapterIdentity {
    QString byId;       // /dev/serial/by-id/... link that points at the port
    QString serial;     // ID_SERIAL_SHORT, the adapter's own serial number
    QString serialName; // ID_SERIAL: vendor, model and serial number in one word
    bool known() const { return !byId.isEmpty() || !serial.isEmpty() || !serialName.isEmpty(); }
    // The fields that are known, for a record; empty when none is.
    QJsonObject toJson() const;
};

// The identity of the adapter behind the port at path (a device path such as /dev/ttyUSB0, or a link to one).
AdapterIdentity adapterIdentity(const QString &path);
