// Reading local hex files: splitting into lines, the window's plain read, and the bounded read of the command line.
#include "HexFile.h"

#include "NativeFileName.h"
#include <QCryptographicHash>

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

bool failWith(QString *error, const QString &why) {
    if (error)
        *error = why;
    return false;
}

// Why a stat result is not a file to read, or an empty string when it is one of at most maxBytes.
QString refusal(const struct stat &info, qint64 maxBytes) {
    if (S_ISDIR(info.st_mode))
        return QStringLiteral("is a folder");
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("is not a regular file");
    if (qint64(info.st_size) > maxBytes)
        return QStringLiteral("is larger than %1 bytes").arg(maxBytes);
    return QString();
}

} // namespace

bool isBlankLine(const QByteArray &line) {
    for (const char c : line) {
        if (c != ' ' && c != '\t')
            return false;
    }
    return true;
}

QList<QByteArray> splitHexLines(const QByteArray &data) {
    QList<QByteArray> lines;
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < data.size()) {
        const char c = data.at(i);
        if (c == '\r' || c == '\n') {
            lines.append(data.mid(start, i - start));
            i += (c == '\r' && i + 1 < data.size() && data.at(i + 1) == '\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < data.size())
        lines.append(data.mid(start));
    // Blank lines at the end (after the end-of-file record, in a good file) are no lines of the file: they are neither
    // streamed nor counted.
    while (!lines.isEmpty() && isBlankLine(lines.constLast()))
        lines.removeLast();
    return lines;
}

bool readHexLines(const QString &path, QList<QByteArray> &lines, QString *error) {
    lines.clear();
    if (QFileInfo(path).isDir())
        return failWith(error, QStringLiteral("%1 is a folder").arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failWith(error, file.errorString());
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return failWith(error, file.errorString());
    lines = splitHexLines(data);
    return true;
}

bool readLocalHexFile(const QString &path, LocalHexFile &file, QString *error, qint64 maxBytes) {
    file = LocalHexFile();
    const QByteArray name = nativeFileName(path);
    struct stat info = {};
    if (::stat(name.constData(), &info) != 0)
        return failWith(error, errno == ENOENT ? QStringLiteral("no such file") : systemError(errno));
    QString why = refusal(info, maxBytes);
    if (!why.isEmpty())
        return failWith(error, why);

    // O_NONBLOCK: should the path have become a FIFO since the stat, opening it must not wait for a writer.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return failWith(error, systemError(errno));
    // The file opened is the one judged, not whatever the path named a moment ago.
    if (::fstat(fd, &info) != 0 || !(why = refusal(info, maxBytes)).isEmpty()) {
        const int code = errno;
        ::close(fd);
        return failWith(error, why.isEmpty() ? systemError(code) : why);
    }

    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray bytes;
    bytes.reserve(qsizetype(info.st_size));
    char buffer[65536];
    for (;;) {
        // Never more than maxBytes + 1 bytes in all: one past the cap is enough to know the file is too big.
        const qint64 room = maxBytes + 1 - bytes.size();
        const ssize_t got = ::read(fd, buffer, size_t(qMin<qint64>(qint64(sizeof buffer), room)));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int code = errno;
            ::close(fd);
            return failWith(error, systemError(code));
        }
        if (got == 0)
            break;
        bytes.append(buffer, qsizetype(got));
        hash.addData(QByteArrayView(buffer, qsizetype(got)));
        // A file that grows while it is read is cut off here rather than read without end.
        if (bytes.size() > maxBytes) {
            ::close(fd);
            return failWith(error, QStringLiteral("is larger than %1 bytes").arg(maxBytes));
        }
    }
    ::close(fd);
    file.bytes = bytes;
    file.sha256 = hash.result();
    return true;
}
