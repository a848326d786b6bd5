// The settle rule on QFileSystemWatcher's notices: every notice restarts the settle timer, and only its end looks at
// the content, so a file written in several steps gives one notice for its last content.
#include "SettledFile.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

SettledFile::SettledFile(QObject *parent) : QObject(parent) {
    m_settle.setSingleShot(true);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &SettledFile::onNotice);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &SettledFile::onNotice);
    connect(&m_settle, &QTimer::timeout, this, &SettledFile::onSettleTimeout);
}

void SettledFile::watch(const QString &path, int settleMs, bool checkContent) {
    stop();
    const QFileInfo info(path);
    m_givenPath = path;
    m_path = info.absoluteFilePath();
    m_folder = info.absolutePath();
    m_checkContent = checkContent;
    m_settle.setInterval(settleMs);
    followPaths();
    m_knownStamp = stamp();
    if (!info.exists()) {
        m_known.clear();
        return;
    }
    TakenHexFile content;
    m_known = readContent(content);
}

void SettledFile::stop() {
    m_settle.stop();
    if (!m_watcher.files().isEmpty())
        m_watcher.removePaths(m_watcher.files());
    if (!m_watcher.directories().isEmpty())
        m_watcher.removePaths(m_watcher.directories());
    m_path.clear();
    m_known.clear();
    m_forgotten = false;
}

void SettledFile::forget() {
    m_forgotten = true;
}

void SettledFile::followPaths() {
    QString folder = m_folder;
    while (!QFileInfo(folder).isDir()) {
        const QString up = QFileInfo(folder).absolutePath();
        if (up == folder)
            break;
        folder = up;
    }
    QStringList wanted{folder};
    if (folder == m_folder && QFileInfo::exists(m_path))
        wanted << m_path;
    const QStringList watched = m_watcher.files() + m_watcher.directories();
    for (const QString &path : watched) {
        if (!wanted.contains(path))
            m_watcher.removePath(path);
    }
    for (const QString &path : std::as_const(wanted)) {
        if (!watched.contains(path))
            m_watcher.addPath(path);
    }
}

void SettledFile::onNotice() {
    if (m_path.isEmpty())
        return;
    // A file replaced by a rename is a new file, and a folder removed takes its watch with it: both are taken up
    // again as they are now.
    followPaths();
    m_settle.start();
}

SettledFile::Stamp SettledFile::stamp() const {
    struct stat info = {};
    if (::stat(QFile::encodeName(m_path).constData(), &info) != 0)
        return {};
    return {info.st_dev, info.st_ino, info.st_size, qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
            qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
}

void SettledFile::onSettleTimeout() {
    // The folder may have been made again after its notice, or the file written into it before it was watched.
    followPaths();
    if (!QFileInfo::exists(m_path))
        return;
    // The stamp before the read: a write that lands during the read leaves a later stamp, and its own notice.
    const Stamp written = stamp();
    TakenHexFile content;
    const QByteArray identity = readContent(content);
    // Other files in the folder (listings, object files) and a rewrite with the same bytes change nothing, unless
    // what was run on the known content failed and the file was written again since.
    const bool rewrittenAfterFailure = m_forgotten && written != m_knownStamp;
    if (identity == m_known && !rewrittenAfterFailure)
        return;
    m_known = identity;
    m_knownStamp = written;
    m_forgotten = false;
    emit settled(content);
}

QByteArray SettledFile::readContent(TakenHexFile &content) const {
    LocalHexFile file;
    QString why;
    if (!readLocalHexFile(m_path, file, &why)) {
        content = TakenHexFile();
        content.verdict = TakenHexFile::Verdict::Unreadable;
        content.problem = QStringLiteral("%1: %2").arg(m_givenPath, why);
        return "unreadable: " + why.toUtf8();
    }
    content = takeHexContent(m_givenPath, file, m_checkContent);
    return file.sha256;
}
