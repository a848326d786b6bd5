// Reads the box's file listing back out of the console text.
#include "FileListing.h"

#include <algorithm>

namespace {
const QByteArray Marker = QByteArrayLiteral("-----");

// The listing's name column: leading blanks, tabs and control characters dropped, then the text before the
// separator. The box separates the name by a tab when the line holds one, else by a blank, so a name followed by
// a blank and later a tab keeps that blank.
QString entryOf(const QByteArray &line) {
    qsizetype begin = 0;
    while (begin < line.size() && quint8(line.at(begin)) <= 32)
        ++begin;
    const QByteArray shortened = line.mid(begin);

    const char separator = line.contains('\t') ? '\t' : ' ';
    const qsizetype cut = shortened.indexOf(separator);
    if (cut >= 0)
        return QString::fromUtf8(shortened.left(cut));

    // No separator: the whole name, without what trails it (a CR from the box's CR LF line end, blanks).
    qsizetype end = shortened.size();
    while (end > 0 && quint8(shortened.at(end - 1)) <= 32)
        --end;
    return QString::fromUtf8(shortened.left(end));
}
} // namespace

QStringList parseFileListing(const QByteArray &consoleText) {
    // The console's lines end at CR LF; a lone LF (the one a cleared console starts with) or CR stays in its line.
    QList<QByteArray> consoleLines;
    qsizetype start = 0;
    for (qsizetype brk = consoleText.indexOf("\r\n"); brk >= 0; brk = consoleText.indexOf("\r\n", start)) {
        consoleLines.append(consoleText.mid(start, brk - start));
        start = brk + 2;
    }
    if (start < consoleText.size())
        consoleLines.append(consoleText.mid(start));

    // The newest listing: the last marker line closes it, the nearest marker line above opens it.
    qsizetype closing = -1;
    for (qsizetype i = consoleLines.size() - 1; i >= 0 && closing < 0; --i) {
        if (consoleLines.at(i).contains(Marker))
            closing = i;
    }
    qsizetype opening = -1;
    for (qsizetype i = closing - 1; i >= 0 && opening < 0; --i) {
        if (consoleLines.at(i).contains(Marker))
            opening = i;
    }
    if (closing < 0 || opening < 0)
        return {}; // a single marker frames nothing

    QStringList names;
    for (qsizetype i = opening + 1; i < closing; ++i) {
        const QString name = entryOf(consoleLines.at(i));
        if (!name.isEmpty()) // an empty name could not be used in a command
            names.append(name);
    }
    return names;
}

QStringList sortedFileNames(QStringList names) {
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const int folded = QString::compare(a, b, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : QString::compare(a, b, Qt::CaseSensitive) < 0;
    });
    return names;
}
