// --report: one CSV row per round on each port, rendered from the same records --json and --log write: the port's
// command records gathered until its summary, which ends the row. Fields are quoted as RFC 4180 says.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

class ReportCsv {
public:
    // The fixed header, written when the file is empty, with CR LF.
    static QByteArray header();
    // One field: as it stands, or in double quotes (a quote doubled) when it holds a comma, a quote, CR or LF.
    static QByteArray field(const QString &text);

    // Takes a record. A command record is kept for its port's row; a port's summary ends the row, which is returned
    // with its line end. time is when the summary was written, host the machine's name.
    std::optional<QByteArray> take(const QJsonObject &record, const QString &time, const QString &host);

private:
    struct Pending {
        QStringList results; // "erase=ok"
        QString fileSha256;
        QString imageSha256;
        QString device; // what id answered
    };
    QHash<QString, Pending> m_pending; // by port
};
