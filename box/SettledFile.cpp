// The settle rule on QFileSystemWatcher's notices: every notice restarts the settle timer, and only its end looks at
// the content, so a file written in several steps gives one notice for its last content.
#include "SettledFile.h"

#include "commands/HexFile.h"

#include <QFileInfo>

SettledFile::SettledFile(QObject *parent) : QObject(parent) {
    m_settle.setSingleShot(true);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &SettledFile::onNotice);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &SettledFile::onNotice);
    connect(&m_settle, &QTimer::timeout, this, &SettledFile::onSettleTimeout);
}

void SettledFile::watch(const QString &path, int settleMs) {
    stop();
    const QFileInfo info(path);
    m_path = info.absoluteFilePath();
    m_folder = info.absolutePath();
    m_settle.setInterval(settleMs);
    m_watcher.addPath(m_folder);
    if (info.exists())
        m_watcher.addPath(m_path);
    m_known = identity();
}

void SettledFile::stop() {
    m_settle.stop();
    if (!m_watcher.files().isEmpty())
        m_watcher.removePaths(m_watcher.files());
    if (!m_watcher.directories().isEmpty())
        m_watcher.removePaths(m_watcher.directories());
    m_path.clear();
    m_known.clear();
}

void SettledFile::onNotice() {
    if (m_path.isEmpty())
        return;
    // A file replaced by a rename is a new file: the watch on the old one is gone, so it is taken up again.
    if (!m_watcher.files().contains(m_path) && QFileInfo::exists(m_path))
        m_watcher.addPath(m_path);
    m_settle.start();
}

void SettledFile::onSettleTimeout() {
    const QByteArray now = identity();
    // Other files in the folder (listings, object files) and a rewrite with the same bytes change nothing.
    if (now.isEmpty() || now == m_known)
        return;
    m_known = now;
    emit settled();
}

QByteArray SettledFile::identity() const {
    if (!QFileInfo::exists(m_path))
        return {};
    LocalHexFile file;
    QString why;
    if (!readLocalHexFile(m_path, file, &why))
        return "unreadable: " + why.toUtf8();
    return file.sha256;
}
