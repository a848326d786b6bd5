// Rules on port names: device paths, new-port detection and the port list's entries.
#include "PortNames.h"

namespace {
// Blanks and control characters, the characters the port box trims from a chosen entry.
bool isBlankOrControl(QChar c) {
    return c.unicode() <= 32;
}

QString trimBlanksAndControls(const QString &text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlankOrControl(text.at(begin)))
        ++begin;
    while (end > begin && isBlankOrControl(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}
} // namespace

QString devicePathForName(const QString &name) {
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')))
        return name;

    // Windows names its serial ports COM1, COM2, ...; the first serial port here is ttyS0.
    static const QLatin1String Com("COM");
    if (name.size() > Com.size() && name.startsWith(Com, Qt::CaseInsensitive)) {
        const QStringView digits = QStringView(name).mid(Com.size());
        bool allDigits = true;
        for (const QChar c : digits)
            allDigits = allDigits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        bool ok = false;
        const uint number = digits.toUInt(&ok);
        if (allDigits && ok && number >= 1)
            return QStringLiteral("/dev/ttyS%1").arg(number - 1);
    }
    return QStringLiteral("/dev/") + name;
}

QString FindNewPort(const QStringList &knownPorts, const QStringList &scannedPorts) {
    for (const QString &port : scannedPorts) {
        if (!knownPorts.contains(port, Qt::CaseInsensitive))
            return port;
    }
    return QString();
}

int LastPos(const QString &sub, const QString &s) {
    if (sub.isEmpty() || sub.size() > s.size())
        return 0; // an empty text occurs nowhere, nor does one longer than s
    // The start is given explicitly: from its default end position, Qt 6.4 compares a one-character sub with the
    // string's terminating NUL, so a sub of just NUL was "found" one past the end of any string.
    return int(s.lastIndexOf(sub, s.size() - sub.size())) + 1;
}

QString formatPortEntry(const QString &portName, const QString &friendlyName) {
    // Windows friendly names end in " (COMn)", which repeats the port name; it is cut off with the blank before.
    QString friendly = friendlyName;
    const int pos = LastPos(QStringLiteral("(COM"), friendly);
    if (pos > 0)
        friendly.truncate(qMax(0, pos - 2));
    return portName.leftJustified(5, QLatin1Char(' ')) + QLatin1Char(' ') + friendly;
}

QString portNameFromEntry(const QString &entry) {
    // Names such as ttyUSB0 are longer than the five-character column, so the name is taken up to the blank that
    // separates it from the friendly name rather than as the column's first five characters.
    const QString trimmed = trimBlanksAndControls(entry);
    const qsizetype blank = trimmed.indexOf(QLatin1Char(' '));
    return trimBlanksAndControls(blank < 0 ? trimmed : trimmed.left(blank));
}
