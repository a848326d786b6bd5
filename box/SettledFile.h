// Watching a local file for new content: a notice once it has been rewritten and then left alone for a settle time.
#pragma once

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

class SettledFile : public QObject {
    Q_OBJECT
public:
    // How long a rewritten file must stay unchanged before it counts. Assemblers and linkers write a hex file in
    // many small writes, some truncate it first or write a temporary file and rename it over the old one, and a
    // build may touch it again in a later step; all of that lands within tens of milliseconds. Half a second covers
    // a loaded machine's build with room to spare and still feels immediate after the build ends.
    static constexpr int DefaultSettleMs = 500;

    explicit SettledFile(QObject *parent = nullptr);

    // Watches path from now on; its content now is the known one. The file and its folder are both watched: a file
    // replaced by a rename (as many build tools do) drops out of a watch on the file alone, and a file deleted and
    // written anew comes back only through its folder.
    void watch(const QString &path, int settleMs = DefaultSettleMs);
    void stop();

signals:
    // The file holds content other than the known one, and neither it nor its folder changed for the settle time.
    // That content is now the known one. A file that is missing then gives no signal (the next write will); one that
    // cannot be read gives the signal, so the reader reports why.
    void settled();

private:
    void onNotice();
    void onSettleTimeout();
    // SHA-256 of the file's content, or a text that says why it cannot be read; empty when the file is missing.
    QByteArray identity() const;

    QFileSystemWatcher m_watcher;
    QTimer m_settle;
    QString m_path;
    QString m_folder;
    QByteArray m_known;
};
