// The report's rows and their quoting.
#include "ReportCsv.h"

#include <QJsonValue>

namespace {
// The columns, in order.
const char *const Columns[] = {"time",        "host",         "port",   "adapter", "serial", "serial_state",
                               "file_sha256", "image_sha256", "device", "results", "exit"};

// How a record names the adapter: its /dev/serial/by-id link, else its serial number; empty when unknown.
QString adapterName(const QJsonObject &adapter) {
    const QString byId = adapter.value(QStringLiteral("byId")).toString();
    return byId.isEmpty() ? adapter.value(QStringLiteral("serial")).toString() : byId;
}
} // namespace

QByteArray ReportCsv::header() {
    QByteArrayList names;
    for (const char *name : Columns)
        names << name;
    return names.join(',') + "\r\n";
}

QByteArray ReportCsv::field(const QString &text) {
    QByteArray bytes = text.toUtf8();
    if (!bytes.contains(',') && !bytes.contains('"') && !bytes.contains('\r') && !bytes.contains('\n'))
        return bytes;
    bytes.replace('"', "\"\"");
    return '"' + bytes + '"';
}

std::optional<QByteArray> ReportCsv::take(const QJsonObject &record, const QString &time, const QString &host) {
    const QString type = record.value(QStringLiteral("type")).toString();
    const QString port = record.value(QStringLiteral("port")).toString();
    if (type == u"command") {
        Pending &pending = m_pending[port];
        // The command's first word names it: "erase flash" is erase, "program blink.hex" program.
        const QString command = record.value(QStringLiteral("command")).toString();
        const QString word = command.section(QLatin1Char(' '), 0, 0);
        pending.results << word + QLatin1Char('=') + record.value(QStringLiteral("result")).toString();
        if (pending.fileSha256.isEmpty())
            pending.fileSha256 = record.value(QStringLiteral("sha256")).toString();
        if (pending.imageSha256.isEmpty())
            pending.imageSha256 = record.value(QStringLiteral("imageSha256")).toString();
        if (word == u"id" && pending.device.isEmpty())
            pending.device = record.value(QStringLiteral("reply")).toString().simplified();
        return std::nullopt;
    }
    if (type != u"summary")
        return std::nullopt;
    const Pending pending = m_pending.take(port);
    const QStringList fields{time,
                             host,
                             port,
                             adapterName(record.value(QStringLiteral("adapter")).toObject()),
                             record.value(QStringLiteral("serial")).toString(),
                             record.value(QStringLiteral("serialState")).toString(),
                             pending.fileSha256,
                             pending.imageSha256,
                             pending.device,
                             pending.results.join(QLatin1Char(';')),
                             QString::number(record.value(QStringLiteral("exit")).toInt())};
    QByteArrayList row;
    for (const QString &text : fields)
        row << field(text);
    return row.join(',') + "\r\n";
}
