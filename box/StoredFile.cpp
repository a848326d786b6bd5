// The state of the chosen local hex file on the box.
#include "StoredFile.h"

#include <QCryptographicHash>

void StoredFile::clear() {
    m_state = State::None;
    m_path.clear();
    m_storedDigest.clear();
}

void StoredFile::choose(const QString &path) {
    m_state = State::Chosen;
    m_path = path;
    m_storedDigest.clear();
}

bool StoredFile::needsStream(const QList<QByteArray> &lines, Family family) const {
    switch (m_state) {
    case State::None:
        return false;
    case State::Chosen:
        return true;
    case State::Stored:
        return family != m_storedFamily || digest(lines) != m_storedDigest;
    }
    return false;
}

void StoredFile::streamed(const QList<QByteArray> &lines, Family family) {
    m_state = State::Stored;
    m_storedDigest = digest(lines);
    m_storedFamily = family;
}

void StoredFile::streamFailed() {
    if (m_state != State::None)
        m_state = State::Chosen;
    m_storedDigest.clear();
}

QByteArray StoredFile::digest(const QList<QByteArray> &lines) {
    // The lines as they go on the wire: line ends of the file do not change what the box stores.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QByteArray &line : lines) {
        hash.addData(line);
        hash.addData(QByteArrayView("\n", 1));
    }
    return hash.result();
}
