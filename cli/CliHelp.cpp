// Rendering the option table: the options of --help, wrapped beside their names, and the manual page's entries.
#include "CliHelp.h"

#include <QStringList>

namespace {

// --help shows an option's text from this column, and wraps it at HelpWidth.
constexpr qsizetype HelpColumn = 26;
constexpr qsizetype HelpWidth = 116;

// The line of the template where the manual page's option entries go.
const QLatin1StringView ManPageMarker(".\\\" <options>");

// --help's text up to the options, and after them; each raw string starts with a line break of its own.
const char UsageHead[] = R"(
Usage: tallowin-cli --port NAME --family FAMILY [OPTIONS] [--] COMMAND...
       tallowin-cli --list-ports

Sends commands to a PIC programmer box on a serial port, the same lines the Tallowin window sends, and prints
what the box answers. Several commands run in order over one connection; the run stops at the first that fails.

Options (a short option's value may follow it directly: -pttyUSB0, -fp16; "--" ends the options):
)";
const char UsageTail[] = R"(

Commands:
  id, blank, dump, flash, config, exec, boot, data, select, loader, help, vpp
  erase [flash|id|config|eeprom|ROW]   (default flash; p14 and p16)
  osccal [read | write VALUE]          (p12 and p14)
  program|verify|view FILE             send the local hex file to the box as temp.hex, then act on it
  program|verify|view --on-box NAME    act on a file already stored on the box
  list                                 print the names of the box's files, one per line
  send LINE                            send LINE as it stands

Local hex files must be regular files (links are followed) of at most 32 MiB, and are checked as Intel HEX before
anything is sent: every line a record with the right byte count and checksum, types 00 to 05, one end-of-file
record, after it only blank lines. A fault is reported as FILE:LINE: what is wrong. The device, the osccal value,
the erase row and the name of a file on the box are single words: blanks and control characters are refused.

Exit codes:
  0   every command ended with the box's prompt
  2   usage error: bad option, command, family, mode or value, or a local file that is missing, not a regular
      file, too big, unreadable or not a good hex file; nothing was sent
  3   no box: the port cannot be opened or is in use, the box did not answer the probe, or the port was lost
  4   time-out: a command got no prompt within --timeout
  5   upload failed: the box stopped answering, refused a line, or the port was lost
  6   a reply held one of the box's error words, or matched --fail-on
  7   standard output or the log could not be written (a full disk, an I/O error): the command in flight
      finished, no further one was started (a --loop or --watch ends after that round)
  8   --serial: the list is exhausted, or the next number does not fit its format; nothing of the round was sent
  9   --serial-state: the state file is in use by another run or is not a state file, the list has a line that
      is not a number, or the state cannot be written
  10  --expect-device: the box's id reply did not name the part; nothing that changes the chip was sent
  129 hung up: SIGHUP, the terminal or ssh session closed; the port was closed (as for Ctrl+C)
  130 interrupted by Ctrl+C; the port was closed (an upload is ended with its end marker first: temp.hex on
      the box then holds part of the file; do not program it by hand)
  143 ended by SIGTERM; the port was closed (likewise)
With several ports the exit code is that of the first port (in the order given) that failed. --loop ends with 0
only if every counted round passed (otherwise the code of the first that failed), with 3 if no adapter came for
its first round; --watch ends with the signal's code (130 for Ctrl+C).
)";

// "  -p, --port NAME", "      --wait-for-adapter [SECONDS]": what --help shows in front of the text.
QString helpHead(const CliOption &option) {
    QString head =
        option.shortName ? QStringLiteral("  -%1, ").arg(QLatin1Char(option.shortName)) : QStringLiteral("      ");
    head += QLatin1String(option.name);
    if (option.valueName) {
        const QString value = QLatin1String(option.valueName);
        head += option.value == CliValue::OptionalNumber ? QStringLiteral(" [%1]").arg(value) : u' ' + value;
    }
    return head;
}

// The words of text in lines of at most width characters (a longer word has a line of its own); a line break in the
// text always ends a line.
QStringList wrapped(const QString &text, qsizetype width) {
    QStringList lines;
    for (const QString &paragraph : text.split(u'\n')) {
        bool first = true;
        for (const QString &word : paragraph.split(u' ', Qt::SkipEmptyParts)) {
            if (!first && lines.last().size() + 1 + word.size() <= width)
                lines.last() += u' ' + word;
            else
                lines << word;
            first = false;
        }
    }
    return lines;
}

QString helpEntry(const CliOption &option) {
    const QString indent(HelpColumn, u' ');
    const QString head = helpHead(option);
    QString entry;
    const QStringList lines = wrapped(QString::fromUtf8(option.help), HelpWidth - HelpColumn);
    // The text starts beside the head when two blanks still fit between them, else on the next line.
    qsizetype at = 0;
    if (head.size() + 2 <= HelpColumn && !lines.isEmpty())
        entry = head.leftJustified(HelpColumn) + lines.at(at++) + u'\n';
    else
        entry = head + u'\n';
    for (; at < lines.size(); ++at)
        entry += indent + lines.at(at) + u'\n';
    return entry;
}

// A name as roff writes it: its hyphens as minus signs, so that the page can be searched and copied.
QString roffName(const QString &name) {
    return QString(name).replace(u'-', QLatin1String("\\-"));
}

// ".TP" and the entry's head line: `.BR \-p ", " \-\-port " \fINAME"`, `.B \-\-watch`.
QString manHead(const CliOption &option) {
    QStringList parts;
    if (option.shortName)
        parts << roffName(QStringLiteral("-") + QLatin1Char(option.shortName)) << QStringLiteral("\", \"");
    parts << roffName(QLatin1String(option.name));
    if (option.valueName) {
        const QString value = QLatin1String(option.valueName);
        parts << (option.value == CliValue::OptionalNumber ? QStringLiteral("\" [\\fI%1\\fR]\"").arg(value)
                                                           : QStringLiteral("\" \\fI%1\"").arg(value));
    }
    return QStringLiteral(".TP\n") + (parts.size() == 1 ? QStringLiteral(".B ") : QStringLiteral(".BR ")) +
           parts.join(u' ') + u'\n';
}

// Which options refuse a next argument that starts with "-" as their value, in roff: ".BR \-\-port ," lines, the
// last two joined by "or".
QString plainValueOptions(const QList<CliOption> &options) {
    QStringList names;
    for (const CliOption &option : options) {
        if (option.value == CliValue::Plain)
            names << roffName(QLatin1String(option.name));
    }
    QString text;
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (i + 2 < names.size())
            text += QStringLiteral(".BR %1 ,\n").arg(names.at(i));
        else if (i + 2 == names.size())
            text += QStringLiteral(".B %1\nor\n").arg(names.at(i));
        else
            text += QStringLiteral(".B %1\n").arg(names.at(i));
    }
    return text;
}

// A row's text for the page; the table's raw strings start with a line break, so that their lines stand flush.
QString manualText(const CliOption &option) {
    QString text = QString::fromUtf8(option.manual);
    if (text.startsWith(u'\n'))
        text.remove(0, 1);
    return text;
}

QString manEntries(const QList<CliOption> &options) {
    QString text = QStringLiteral("A next argument that starts with\n.B \\-\nis not taken as the value of\n") +
                   plainValueOptions(options) +
                   QStringLiteral("(\\fB\\-\\-port \\-f p14\\fR is refused as a forgotten value); such a value goes "
                                  "after an equals sign.\n");
    for (const CliOption &option : options)
        text += manHead(option) + manualText(option) + u'\n';
    return text;
}

} // namespace

QString cliUsage(const QList<CliOption> &options) {
    QString text = QString::fromUtf8(UsageHead).mid(1);
    for (const CliOption &option : options)
        text += helpEntry(option);
    return text + QString::fromUtf8(UsageTail).mid(1);
}

QString cliManPage(const QString &pageTemplate, const QList<CliOption> &options) {
    QStringList lines = pageTemplate.split(u'\n');
    const qsizetype marker = lines.indexOf(ManPageMarker);
    if (marker < 0)
        return QString();
    QString entries = manEntries(options);
    entries.chop(1); // the line break the marker line's place in the list gives back
    lines[marker] = entries;
    return lines.join(u'\n');
}
