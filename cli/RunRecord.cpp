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

QString replyAsJsonText(const QByteArray &bytes) {
    static const char Hex[] = "0123456789ABCDEF";
    QString text;
    text.reserve(bytes.size());
    auto escape = [&](uchar u) {
        text += QLatin1String("\\x");
        text += QLatin1Char(Hex[u >> 4]);
        text += QLatin1Char(Hex[u & 0xF]);
    };
    const qsizetype size = bytes.size();
    qsizetype at = 0;
    while (at < size) {
        const uchar lead = uchar(bytes.at(at));
        if (lead < 0x80) {
            if (lead == 0x00 || lead == 0x1B || lead == '\\')
                escape(lead);
            else
                text += QLatin1Char(char(lead));
            ++at;
            continue;
        }
        // The length of a well-formed UTF-8 sequence and the range of its second byte (no overlong forms, no
        // surrogates, nothing above U+10FFFF).
        int length = 0;
        uchar low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        }
        bool wellFormed = length > 0 && at + length <= size;
        for (int i = 1; wellFormed && i < length; ++i) {
            const uchar next = uchar(bytes.at(at + i));
            wellFormed = i == 1 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
        }
        if (!wellFormed) {
            escape(lead);
            ++at;
            continue;
        }
        text += QString::fromUtf8(bytes.constData() + at, length);
        at += length;
    }
    return text;
}

QJsonObject CommandRecord::toJson() const {
    QJsonObject json;
    json.insert(QStringLiteral("type"), QStringLiteral("command"));
    putCommon(json, port, adapter, result, exitCode, ms, message);
    if (round > 0)
        json.insert(QStringLiteral("round"), round);
    json.insert(QStringLiteral("command"), command);
    if (!line.isEmpty())
        json.insert(QStringLiteral("line"), line);
    json.insert(QStringLiteral("reply"), replyAsJsonText(reply));
    if (!filePath.isEmpty()) {
        json.insert(QStringLiteral("file"), filePath);
        json.insert(QStringLiteral("fileLines"), fileLines);
        json.insert(QStringLiteral("sha256"), QString::fromLatin1(sha256.toHex()));
        if (!image.isEmpty())
            json.insert(QStringLiteral("image"), image);
    }
    if (serial) {
        json.insert(QStringLiteral("serial"), QString::number(*serial));
        json.insert(QStringLiteral("imageSha256"), QString::fromLatin1(imageSha256.toHex()));
    }
    if (hasAnswer)
        json.insert(QStringLiteral("answer"), replyAsJsonText(answer));
    if (isListing)
        json.insert(QStringLiteral("files"), QJsonArray::fromStringList(files));
    return json;
}

QJsonObject PortRecord::toJson() const {
    QJsonObject json;
    json.insert(QStringLiteral("type"), QStringLiteral("summary"));
    putCommon(json, port, adapter, result, exitCode, ms, message);
    if (round > 0)
        json.insert(QStringLiteral("round"), round);
    json.insert(QStringLiteral("commands"), commands);
    json.insert(QStringLiteral("planned"), planned);
    if (serial) {
        json.insert(QStringLiteral("serial"), QString::number(*serial));
        json.insert(QStringLiteral("serialState"), serialFate);
    }
    return json;
}

QJsonObject TotalsRecord::toJson() const {
    QJsonObject json{{QStringLiteral("type"), QStringLiteral("totals")},
                     {QStringLiteral("rounds"), rounds},
                     {QStringLiteral("passed"), passed},
                     {QStringLiteral("failed"), failed},
                     {QStringLiteral("result"), resultWord(exitCode)},
                     {QStringLiteral("exit"), exitCode}};
    if (serials) {
        json.insert(QStringLiteral("programmed"), programmed);
        json.insert(QStringLiteral("spoiled"), spoiled);
        json.insert(QStringLiteral("skipped"), skipped);
    }
    return json;
}

QString TotalsRecord::text() const {
    return QStringLiteral("%1 %2: %3 passed, %4 failed")
        .arg(rounds)
        .arg(rounds == 1 ? QStringLiteral("round") : QStringLiteral("rounds"))
        .arg(passed)
        .arg(failed);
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
    case ExitCode::SerialsExhausted:
        return QStringLiteral("serials-exhausted");
    case ExitCode::SerialStateFailed:
        return QStringLiteral("serial-state-failed");
    case ExitCode::WrongPart:
        return QStringLiteral("wrong-part");
    case ExitCode::Interrupted:
        return QStringLiteral("interrupted");
    case ExitCode::Terminated:
        return QStringLiteral("terminated");
    case ExitCode::HungUp:
        return QStringLiteral("hung-up");
    default:
        return QStringLiteral("failed");
    }
}
