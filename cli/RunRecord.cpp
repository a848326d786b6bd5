// The JSON form of the run's records.
#include "RunRecord.h"

#include "ExitCodes.h"

#include <QJsonArray>

namespace {
void putCommon(QJsonObject &json, const QString &port, const QJsonObject &adapter, const QString &result, int code,
               qint64 ms, const QString &message) {
    json.insert(QStringLiteral("port"), port);
    if (!adapter.isEmpty())
        json.insert(QStringLiteral("adapter"), adapter);
    json.insert(QStringLiteral("result"), result);
    json.insert(QStringLiteral("exit"), code);
    json.insert(QStringLiteral("ms"), ms);
    if (!message.isEmpty())
        json.insert(QStringLiteral("message"), message);
}
} // namespace

QJsonObject CommandRecord::toJson() const {
    QJsonObject json;
    json.insert(QStringLiteral("type"), QStringLiteral("command"));
    putCommon(json, port, adapter, result, exitCode, ms, message);
    json.insert(QStringLiteral("command"), command);
    json.insert(QStringLiteral("line"), line);
    json.insert(QStringLiteral("reply"), QString::fromUtf8(reply));
    if (!filePath.isEmpty()) {
        json.insert(QStringLiteral("file"), filePath);
        json.insert(QStringLiteral("fileLines"), fileLines);
        json.insert(QStringLiteral("sha256"), QString::fromLatin1(sha256.toHex()));
    }
    if (isListing)
        json.insert(QStringLiteral("files"), QJsonArray::fromStringList(files));
    return json;
}

QJsonObject PortRecord::toJson() const {
    QJsonObject json;
    json.insert(QStringLiteral("type"), QStringLiteral("summary"));
    putCommon(json, port, adapter, result, exitCode, ms, message);
    json.insert(QStringLiteral("commands"), commands);
    json.insert(QStringLiteral("planned"), planned);
    return json;
}

QString resultWord(int exitCode) {
    switch (exitCode) {
    case ExitCode::Ok:
        return QStringLiteral("ok");
    case ExitCode::NoBox:
        return QStringLiteral("no-box");
    case ExitCode::TimedOut:
        return QStringLiteral("timeout");
    case ExitCode::UploadFailed:
        return QStringLiteral("upload-failed");
    case ExitCode::BoxError:
        return QStringLiteral("box-error");
    case ExitCode::OutputFailed:
        return QStringLiteral("output-failed");
    case ExitCode::Interrupted:
        return QStringLiteral("interrupted");
    case ExitCode::Terminated:
        return QStringLiteral("terminated");
    default:
        return QStringLiteral("failed");
    }
}
