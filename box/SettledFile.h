// Watching a local file for new content: a notice once it has been rewritten and then left alone for a settle time,
// carrying the content that settled.
#pragma once

#include "commands/HexCheck.h"

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

#include <sys/types.h>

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
    // written anew comes back only through its folder. A folder removed (a clean build) is followed through the
    // nearest folder above it until it is made again. checkContent: the content a notice carries is judged with the
    // hex check (else only read and split into lines, as --no-check takes a file).
    void watch(const QString &path, int settleMs = DefaultSettleMs, bool checkContent = true);
    void stop();
    // The known content stops counting as done (what was run on it failed): the next settled rewrite of the file
    // gives a notice even when it holds the same bytes. Other files in the folder still give none.
    void forget();

signals:
    // The file holds content other than the known one (or, after forget(), was written again), and neither it nor
    // its folder changed for the settle time. content is the file as it was read then, once, judged as
    // takeLocalHexFile judges it (named as watch() was given it): a run streams these lines, not the file as it
    // stands when the run starts, so it programs the version whose settling was seen. That content is now the known
    // one. A file that is missing then gives no signal (the next write will); one that cannot be read gives the
    // signal with the Unreadable verdict, so the reader reports why.
    void settled(const TakenHexFile &content);

private:
    // What tells a write of the file apart from other notices of its folder: a rewrite with the same bytes changes
    // the modification or status-change time, a rename over it the inode.
    struct Stamp {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        bool operator==(const Stamp &) const = default;
    };
    Stamp stamp() const;

    // Reads the file once into content; what tells that content apart: its SHA-256, or why it cannot be read.
    QByteArray readContent(TakenHexFile &content) const;
    void onNotice();
    void onSettleTimeout();
    // Watches the file (when it exists) and its folder, or while the folder is gone the nearest folder above it
    // that exists, whose notice tells when the way to the file is made again.
    void followPaths();

    QFileSystemWatcher m_watcher;
    QTimer m_settle;
    QString m_givenPath; // as the caller named it, for the problem a notice carries
    QString m_path;
    QString m_folder;
    bool m_checkContent = true;
    QByteArray m_known; // SHA-256 of the known content, or why it could not be read; empty when it was missing
    Stamp m_knownStamp; // the file's stamp when the known content was read
    bool m_forgotten = false;
};
