// The state file of a batch's serial numbers: its text, its lock and its atomic replacement.
#include "SerialState.h"

#include "CliPlan.h"
#include "commands/HexCheck.h"
#include "commands/NativeFileName.h"
#include "commands/SerialNumberFormat.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr SerialState::Fate AllFates[] = {SerialState::Fate::Taken, SerialState::Fate::Sent,
                                          SerialState::Fate::Programmed, SerialState::Fate::Spoiled,
                                          SerialState::Fate::Skipped};

const char *const NextKey = "next";
const char *const ListTakenKey = "list-taken";

QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Writes all of bytes to fd; false on an error.
bool writeAll(int fd, const QByteArray &bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

QString SerialState::fateWord(Fate fate) {
    switch (fate) {
    case Fate::Taken:
        return QStringLiteral("taken");
    case Fate::Sent:
        return QStringLiteral("sent");
    case Fate::Programmed:
        return QStringLiteral("programmed");
    case Fate::Spoiled:
        return QStringLiteral("spoiled");
    case Fate::Skipped:
        return QStringLiteral("skipped");
    }
    return QString();
}

SerialState::Fate SerialState::roundFate(bool passed, bool streamed) {
    if (passed)
        return Fate::Programmed;
    return streamed ? Fate::Spoiled : Fate::Skipped;
}

SerialState::~SerialState() {
    if (m_lockFd >= 0)
        ::close(m_lockFd); // the lock goes with the descriptor
}

bool SerialState::open(const QString &path, const SerialSource &source, QString *error) {
    const std::lock_guard lock(m_mutex);
    m_path = path;
    m_source = source;
    const QByteArray native = nativeFileName(path);
    m_lockFd = ::open((native + ".lock").constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (m_lockFd < 0) {
        *error = QStringLiteral("%1.lock: %2").arg(path, systemError());
        return false;
    }
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        *error = errno == EWOULDBLOCK ? QStringLiteral("%1 is in use by another run").arg(path)
                                      : QStringLiteral("%1.lock: %2").arg(path, systemError());
        return false;
    }

    QFile file(path);
    QByteArray text;
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("%1: %2").arg(path, file.errorString());
            return false;
        }
        text = file.readAll();
    }
    bool leftOver = false;
    int lineNumber = 0;
    for (const QByteArray &raw : text.split('\n')) {
        ++lineNumber;
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const std::optional<quint64> value = words.size() == 2 ? parseSerialNumber(words.at(1)) : std::nullopt;
        const std::optional<quint64> number = words.size() == 2 ? parseSerialNumber(words.at(0)) : std::nullopt;
        if (value && words.at(0) == QLatin1String(NextKey)) {
            m_next = *value;
            continue;
        }
        if (value && words.at(0) == QLatin1String(ListTakenKey)) {
            m_listTaken = qsizetype(*value);
            continue;
        }
        std::optional<Fate> fate;
        for (const Fate candidate : AllFates) {
            if (words.size() == 2 && words.at(1) == fateWord(candidate))
                fate = candidate;
        }
        if (!number || !fate) {
            *error = QStringLiteral("%1:%2: not a line of a serial state file").arg(path).arg(lineNumber);
            return false;
        }
        // A run that ended without saying what became of its number: never sent is skipped, sent is spoiled.
        if (*fate == Fate::Taken || *fate == Fate::Sent) {
            fate = *fate == Fate::Taken ? Fate::Skipped : Fate::Spoiled;
            leftOver = true;
        }
        m_issued.append({*number, *fate});
    }
    if (!m_next && source.start)
        m_next = source.start;
    if (source.listPath.isEmpty() && !m_next) {
        *error = QStringLiteral("%1 holds no next number: give a start (--serial START@ADDRESS:FORMAT)").arg(path);
        return false;
    }

    if (!source.listPath.isEmpty()) {
        QFile list(source.listPath);
        if (!list.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("%1: %2").arg(source.listPath, list.errorString());
            return false;
        }
        lineNumber = 0;
        for (const QByteArray &raw : list.readAll().split('\n')) {
            ++lineNumber;
            const QString line = QString::fromUtf8(raw).trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            const std::optional<quint64> number = parseSerialNumber(line);
            if (!number) {
                *error = QStringLiteral("%1:%2: \"%3\" is not a number (decimal or 0x hex)")
                             .arg(source.listPath)
                             .arg(lineNumber)
                             .arg(line);
                return false;
            }
            m_list.append(*number);
        }
    }
    m_firstOfRun = m_issued.size();
    return !leftOver || save(error);
}

bool SerialState::available(int count, quint64 largest, QString *error) const {
    const std::lock_guard lock(m_mutex);
    std::optional<quint64> next = m_next;
    qsizetype listTaken = m_listTaken;
    return following(count, largest, next, listTaken, error).has_value();
}

std::optional<QList<quint64>> SerialState::following(int count, quint64 largest, std::optional<quint64> &next,
                                                     qsizetype &listTaken, QString *error) const {
    QList<quint64> numbers;
    auto issued = [&](quint64 number) {
        if (numbers.contains(number))
            return true;
        for (const auto &[earlier, fate] : std::as_const(m_issued)) {
            if (earlier == number)
                return true;
        }
        return false;
    };
    while (numbers.size() < count) {
        if (!m_source.listPath.isEmpty()) {
            if (listTaken >= m_list.size()) {
                *error = QStringLiteral("the list %1 is exhausted").arg(m_source.listPath);
                return std::nullopt;
            }
            const quint64 number = m_list.at(listTaken++);
            if (issued(number))
                continue; // listed twice, or issued before under this state: never issued again
            if (number > largest) {
                *error = QStringLiteral("%1 of the list %2 is too large for the format (at most %3)")
                             .arg(number)
                             .arg(m_source.listPath)
                             .arg(largest);
                return std::nullopt;
            }
            numbers << number;
            continue;
        }
        if (!next || *next > largest) {
            *error = next ? QStringLiteral("the next number, %1, is too large for the format (at most %2)")
                                .arg(*next)
                                .arg(largest)
                          : QStringLiteral("the counter ran past the largest number");
            return std::nullopt;
        }
        numbers << *next;
        next = *next > ~quint64(0) - m_source.step ? std::nullopt : std::optional<quint64>(*next + m_source.step);
    }
    return numbers;
}

std::optional<QList<quint64>> SerialState::take(int count, quint64 largest, QString *error, bool *stateFailed) {
    const std::lock_guard lock(m_mutex);
    std::optional<quint64> next = m_next;
    qsizetype listTaken = m_listTaken;
    const std::optional<QList<quint64>> numbers = following(count, largest, next, listTaken, error);
    if (!numbers)
        return std::nullopt;
    const std::optional<quint64> previousNext = m_next;
    const qsizetype previousListTaken = m_listTaken;
    m_next = next;
    m_listTaken = listTaken;
    for (const quint64 number : *numbers)
        m_issued.append({number, Fate::Taken});
    if (!save(error)) {
        if (stateFailed)
            *stateFailed = true;
        m_next = previousNext;
        m_listTaken = previousListTaken;
        m_issued.resize(m_issued.size() - numbers->size());
        return std::nullopt;
    }
    return numbers;
}

bool SerialState::mark(quint64 number, Fate fate, QString *error) {
    const std::lock_guard lock(m_mutex);
    for (qsizetype i = m_issued.size() - 1; i >= m_firstOfRun; --i) {
        if (m_issued.at(i).first == number) {
            if (m_issued.at(i).second == fate)
                return true;
            m_issued[i].second = fate;
            return save(error);
        }
    }
    return true;
}

QList<std::pair<quint64, SerialState::Fate>> SerialState::issuedThisRun() const {
    const std::lock_guard lock(m_mutex);
    return m_issued.mid(m_firstOfRun);
}

bool SerialState::save(QString *error) {
    QByteArray text = "# tallowin-cli serial numbers: the next number, then each number issued and what became of it\n";
    if (m_next)
        text += QByteArray(NextKey) + ' ' + QByteArray::number(*m_next) + '\n';
    if (!m_source.listPath.isEmpty() || m_listTaken > 0)
        text += QByteArray(ListTakenKey) + ' ' + QByteArray::number(m_listTaken) + '\n';
    for (const auto &[number, fate] : std::as_const(m_issued))
        text += QByteArray::number(number) + ' ' + fateWord(fate).toLatin1() + '\n';

    // Written beside the file, synced, renamed over it, and the folder synced: the file holds the old state or the
    // new one, whatever ends the run or the machine.
    const QByteArray native = nativeFileName(m_path);
    const QByteArray temporary = native + ".tmp";
    auto failed = [&](const QString &what) {
        *error = QStringLiteral("%1: %2: %3").arg(m_path, what, systemError());
        return false;
    };
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return failed(QStringLiteral("cannot write"));
    const bool written = writeAll(fd, text) && ::fsync(fd) == 0;
    const int savedErrno = errno;
    ::close(fd);
    if (!written) {
        errno = savedErrno;
        ::unlink(temporary.constData());
        return failed(QStringLiteral("cannot write"));
    }
    if (::rename(temporary.constData(), native.constData()) != 0) {
        ::unlink(temporary.constData());
        return failed(QStringLiteral("cannot replace"));
    }
    const QByteArray folder = nativeFileName(QFileInfo(m_path).absolutePath());
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

std::optional<QList<CliStep>> stepsWithSerial(const QList<CliStep> &steps, const SerialOption &serial, quint64 number,
                                              QString *error) {
    const std::optional<QByteArray> bytes = serial.format.encode(number);
    if (!bytes) {
        *error = QStringLiteral("%1 is too large for %2 (at most %3)")
                     .arg(number)
                     .arg(serial.format.name())
                     .arg(serial.format.largest());
        return std::nullopt;
    }
    QList<CliStep> patched = steps;
    for (CliStep &step : patched) {
        if (step.kind != CliStep::Kind::Upload)
            continue;
        QString why;
        const std::optional<QList<QByteArray>> lines = patchHexImage(step.hex, serial.address, *bytes, &why);
        if (!lines) {
            *error = QStringLiteral("%1: %2").arg(step.path, why);
            return std::nullopt;
        }
        QByteArray text;
        for (const QByteArray &line : *lines)
            text += line + '\n';
        if (const std::optional<HexFault> fault = checkHexFile(text)) {
            *error = QStringLiteral("%1 with the number %2 written:%3: %4")
                         .arg(step.path)
                         .arg(number)
                         .arg(fault->line)
                         .arg(fault->what);
            return std::nullopt;
        }
        step.hex = *lines;
        step.serial = number;
        step.imageSha256 = QCryptographicHash::hash(text, QCryptographicHash::Sha256);
    }
    return patched;
}
