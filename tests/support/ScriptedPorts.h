// A port list and device notices that tests script by hand, in place of udev and the system's port scan.
#pragma once

#include "serial/DeviceNotices.h"
#include "serial/PortSource.h"

class ScriptedPortSource : public PortSource {
public:
    QList<PortInfo> list;
    QList<PortInfo> ports() const override { return list; }
    void setNames(const QStringList &names) {
        list.clear();
        for (const QString &name : names)
            list.append({name, QString()});
    }
};
