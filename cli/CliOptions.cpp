// The table of the command line's options and the rules each one's value must pass.
#include "CliOptions.h"

#include "commands/NativeFileName.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// A whole number from min to max into field, digits only (no sign, no blanks); otherwise why not.
QString wholeNumber(const QString &option, const QString &value, int min, int max, const char *unit, int &field) {
    // The digit test comes first because toInt() on its own would also take "+5", "-5" or " 5 ".
    // After it, the rest of the line can only fail through the number's size.
    bool ok = isDigits(value);
    // More digits than an int holds pass isDigits, but toInt() then clears ok and returns 0.
    // Without ok, 99999999999 would count as 0, which is inside the range of --loop-delay and
    // --retries. A leading zero is harmless, as the base is ten: "010" is 10.
    const int parsed = ok ? value.toInt(&ok) : 0;
    // Both limits belong to the range: with 1 to 86400, "86400" passes, while "0" gives:
    // --timeout: "0" is not a number of seconds (1 to 86400). The limits are turned into strings
    // so that one arg() call fills all five places; in a chain of calls, a value holding "%3"
    // would have text put into it by a later call.
    if (!ok || parsed < min || parsed > max)
        return QStringLiteral("%1: \"%2\" is not a number of %3 (%4 to %5)")
            .arg(option, value, QLatin1String(unit), QString::number(min), QString::number(max));
    // Reached on success only. Callers such as --timeout hand in the plan's own field, so a
    // refused value must leave what was there before.
    field = parsed;
    return QString();
}

// One of a setting table's texts, letter case ignored, into field as its value; otherwise why not.
template <typename Field>
QString setting(const QString &option, const QString &value, const SettingTable &table, Field &field) {
    // texts and values are read by the same index, so entry i of one belongs to entry i of the
    // other, and values must be at least as long as texts. A row added to only one of them would
    // shift or overrun the pairs.
    for (int i = 0; i < table.texts.size(); ++i) {
        // The whole text must match, not its beginning: with the texts "1", "1.5" and "2", "1.5"
        // skips the first entry and takes the second. Blanks around the value are not removed and
        // so prevent a match.
        if (table.texts.at(i).compare(value, Qt::CaseInsensitive) == 0) {
            // Field is deduced from the variable the caller passes, and the table's value is
            // converted to it. This is what lets one function fill the different fields of the
            // plan's settings.
            field = Field(table.values.at(i));
            return QString();
        }
    }
    // Nothing matched, so field keeps its earlier value. The choices in the message are joined
    // from the table itself and therefore follow it when an entry is added.
    return QStringLiteral("%1: \"%2\" is not one of %3").arg(option, value, table.texts.join(u", "));
}

// The device a port name means, so that ttyUSB0, /dev/ttyUSB0 and a link to it count as one port.
QString portKey(const QString &name) {
    // cleanPath works on the text alone, so it helps even where no such file exists: /dev//ttyUSB0
    // and /dev/./ttyUSB0 both become /dev/ttyUSB0.
    const QString path = QDir::cleanPath(cliPortPath(name));
    // Follows symbolic links to the file behind them, so a link under /dev/serial/by-id gets the
    // same key as the ttyUSB node it points to. The result is empty when the path does not exist.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // The cleaned path stands in for a device that is not there. If the empty text were the key,
    // any two absent ports would look like the same port, and the second would be refused as given
    // twice.
    return canonical.isEmpty() ? path : canonical;
}

// Takes one --port value: the name is checked, reduced to its device by portKey, compared with the
// ports already taken and only then added. The result is empty when the port was added; otherwise
// it is the message, and given is unchanged.
QString addPort(CliOptionsGiven &given, const QString &name) {
    // Must come before the test for an empty name: trimmed() also removes line ends, so a name of
    // just "\n" would otherwise be reported as empty. Output lines may start with the port name,
    // and a break in it would split them.
    if (hasLineBreak(name))
        return QStringLiteral("the port name holds a line break");
    // Trimming serves this test only. A name with blanks around other text passes and is stored
    // with its blanks.
    if (name.trimmed().isEmpty())
        return QStringLiteral("the port name is empty");
    // The serial layer opens a port by its text: a name with bytes that are not UTF-8 cannot be opened as given.
    if (name.contains(QChar::ReplacementCharacter) || holdsNonUtf8Bytes(name))
        return QStringLiteral("the port name is not valid UTF-8 (give it through a link with a name that is)");
    // Worked out after the text checks, since it asks the file system about the name.
    const QString key = portKey(name);
    // Finds the earlier port with the same device, or -1. The index is used on plan.ports below,
    // which is right only because the two lists grow together.
    const qsizetype same = given.portKeys.indexOf(key);
    // The same spelling twice gets the short message. For --port ttyUSB0 --port /dev/ttyUSB0 both
    // keys are equal but the names differ, so the message is: port /dev/ttyUSB0 is given twice (as
    // ttyUSB0 and /dev/ttyUSB0). There %2 is the earlier name and stands first, so the two appear
    // in the order typed.
    if (same >= 0)
        return name == given.plan.ports.at(same)
                   ? QStringLiteral("port %1 is given twice").arg(name)
                   : QStringLiteral("port %1 is given twice (as %2 and %1)").arg(name, given.plan.ports.at(same));
    // The plan keeps the name as typed, in the order given; the resolved path goes into portKeys
    // only.
    given.plan.ports << name;
    // Has to follow each addition to plan.ports, so that index i means the same port in both
    // lists.
    given.portKeys << key;
    return QString();
}

} // namespace

// Either character is enough, so "\r\n", a lone "\n" and a lone "\r" all count.
bool hasLineBreak(const QString &text) {
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

// Accepts the ASCII digits 0 to 9 only, unlike QChar::isDigit, which also takes the digits of
// other scripts. It says nothing about the size of the number: a text of fifty digits is true
// here, and wholeNumber finds out that it does not fit.
bool isDigits(const QString &text) {
    // The loop finds nothing wrong with an empty text, so without this test "" would count as a
    // number.
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// Returns the reason as the end of a sentence, to be put after a subject such as "the device
// name", or an empty text when nothing is wrong. An empty value has no offending character and
// gets no reason, so a caller that needs some text must test for that itself, as --expect-device
// does.
QString notOneWord(const QString &value) {
    // Line ends are below 0x20 and would be reported as U+000A or U+000D by the loop. Looking for
    // them first in the whole text gives the plainer message, even when a blank stands before the
    // break.
    if (hasLineBreak(value))
        return QStringLiteral("holds a line break");
    // The first offending character decides the message; later ones are not mentioned.
    for (const QChar c : value) {
        // The category test adds U+0080 to U+009F to the ASCII control characters. The code is
        // shown with at least four hex digits: 0x7F becomes "7F" and then U+007F. A tab is caught
        // here as U+0009, before the test for blanks could see it.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Control)
            return QStringLiteral("holds a control character (U+%1)")
                .arg(QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0')));
        // Goes beyond the ASCII space: a no-break space (U+00A0), easily picked up when a part
        // name is copied from a document, is refused too.
        if (c.isSpace())
            return QStringLiteral("holds a blank (the box reads it as one word)");
    }
    return QString();
}

// Each row: name, short name, value name, how the value is taken, the --help text, the manual page's text (roff)
// and what it sets.
const QList<CliOption> &cliOptions() {
    // Built once, at the first call, and shared by all later ones. The last item of a row is a
    // setter without captures: it writes only to given and returns an empty text when it took the
    // value, otherwise the message. Rows that require a value use *value without testing it, so
    // the reader of the command line must supply one for Plain and Any; only OptionalNumber may
    // come without. The manual texts are raw literals, so roff escapes such as \- are written with
    // a single backslash.
    static const QList<CliOption> table{
        {"--port", 'p', "NAME", CliValue::Plain,
         "the box's port: ttyUSB0 (under /dev), COM1, or a path (any name with a \"/\": /dev/ttyUSB0, ./box0); give it "
         "several times to run the same commands on several boxes at once\n(output lines then start with the port "
         "name)",
         R"roff(
The box's port: a bare name such as
.I ttyUSB0
is looked up under
.IR /dev ,
.I COM1
means
.IR /dev/ttyS0 ,
and any name with a
.B /
is a path, relative to the working folder
.RI ( ./box0 ,
.IR /dev/ttyUSB0 ):
write
.I /dev/serial/by\-id/...
in full.
A symbolic link that loops and a name that is not valid UTF\-8 get messages of their own.
Given several times, the same commands run on every port at once, each over its own connection (gang
programming).
Every output line then starts with the port name, and standard error ends with one summary line per port.
The same port given twice, also in two forms such as
.I ttyUSB0
and
.IR /dev/ttyUSB0 ,
is a usage error.)roff",
         [](CliOptionsGiven &given, const QString &, const std::optional<QString> &value) {
             // Each --port adds to the list, while repeating another option replaces its earlier
             // value. The messages come from addPort and do not start with the option's name.
             return addPort(given, *value);
         }},
        {"--wait-for-adapter", 0, "SECONDS", CliValue::OptionalNumber,
         "wait for a USB serial adapter to be plugged in and use its port (no limit without SECONDS; also "
         "--wait-for-adapter=SECONDS)",
         R"roff(
Wait for a USB serial adapter to be plugged in, about one and a half seconds more for its driver, and use the
port that appeared, as the window does.
.I SECONDS
(1 to 86400) is taken from the next argument when that is a number, or given as
.BR \-\-wait\-for\-adapter=\fISECONDS ;
without it the wait has no limit.)roff",
         [](CliOptionsGiven &given, const QString &option, const std::optional<QString> &value) {
             // Without a number the wait has no limit (0); bounded so that the wait in milliseconds fits an int.
             int secs = 0;
             // Without a value, why stays empty and secs stays 0. A typed 0 is below the minimum
             // of 1 and is refused, so the 0 that stands for "no limit" comes only from leaving
             // the number out. The upper limit gives 86,400,000 ms, well below the largest 32-bit
             // int, 2,147,483,647.
             const QString why = value ? wholeNumber(option, *value, 1, 86400, "seconds", secs) : QString();
             // Writes the 0 of an option without a number as well; only a refused number leaves
             // the field as it was.
             if (why.isEmpty())
                 given.plan.waitForAdapterSecs = secs;
             return why;
         }},
        {"--watch", 0, nullptr, CliValue::None,
         "run the commands, then again after every rewrite of their local files (settled for 0.5 s) until Ctrl+C; a "
         "line and a record per round, the totals at the end",
         R"roff(
Program on rebuild: run the commands once, then again after every rewrite of the local files they name, until
Ctrl+C (status 130).
A rewrite counts once the file has stayed unchanged for 0.5 s, so a file written in several steps or replaced by a
rename gives one round, for its last content; the file and its folder are watched through inotify, never polled.
Other files in the folder and a rewrite with the same bytes start no round.
A file that fails the hex check is not sent: its round fails with the check's message and the next rewrite tries
again.
Each round ends with a line such as
.B "round 2, ttyUSB0: PASS (2 commands)"
or
.BR "round 3, ttyUSB0: FAIL (exit 5): ..." ;
a failed round does not end the watch.
The port stays open and locked between rounds; a lost port is opened again once a second until the box answers.
At the end the totals are printed; a round cut short by Ctrl+C is not counted.
Output that cannot be written (status 7) ends the watch after the round in which it happened.
Needs a local file to program or verify.)roff",
         [](CliOptionsGiven &given, const QString &, const std::optional<QString> &) {
             // A setter sees neither the commands nor the options still to come, so the need for a
             // local file cannot be tested here.
             given.plan.watch = true;
             return QString();
         }},
        {"--loop", 0, nullptr, CliValue::None,
         "round after round: with --wait-for-adapter on each adapter plugged in (then unplugged), with --port after "
         "Enter or --loop-delay; the end of input or Ctrl+C ends the loop",
         R"roff(
Box after box: run the commands round after round.
With
.BR \-\-wait\-for\-adapter ,
each round waits for an adapter to be plugged in, runs on it, prints PASS or FAIL with the reason, and waits for
that adapter to be unplugged.
With
.BR \-\-port ,
each round runs on the given ports (several: the gang, round by round) and then waits for Enter, or
.BR \-\-loop\-delay ;
the end of input (a closed pipe,
.IR /dev/null )
ends the loop.
The records of a round carry its number
.RB ( round )
and the adapter's identity.
At the end the totals (rounds, passed, failed) are printed and recorded
.RB ( "\(dqtype\(dq: \(dqtotals\(dq" ).
Local files are read and checked once, before the first round: a file rebuilt during the loop is not taken (for
that, use
.BR \-\-watch );
start the loop again for a new image.
At a terminal, Enter pressed while a round runs is dropped: only Enter typed after the prompt starts the next round.
The status is 0 only if every counted round passed, otherwise that of the first round that failed; 3 when no
adapter came for the first round within the time given to
.BR \-\-wait\-for\-adapter ;
7 when output could not be written (the loop ends after that round); Ctrl+C gives
130 and the round it cut short is not counted.)roff",
         [](CliOptionsGiven &given, const QString &, const std::optional<QString> &) {
             // Sets the flag whether or not a port or --wait-for-adapter is known, since either
             // may follow on the command line. What starts the next round depends on them and
             // cannot be settled at this point.
             given.plan.loop = true;
             return QString();
         }},
        {"--loop-delay", 0, "SECONDS", CliValue::Any,
         "with --loop and --port: the next round after SECONDS instead of Enter",
         R"roff(
With
.B \-\-loop
on given ports: start the next round after
.I SECONDS
(0 to 86400) instead of waiting for Enter.)roff",
         [](CliOptionsGiven &given, const QString &option, const std::optional<QString> &value) {
             // wholeNumber needs an int to write to; the plan's field is set from it once the
             // value has passed.
             int secs = 0;
             // The minimum is 0 here, unlike --wait-for-adapter: 0 is a real delay, with which the
             // next round starts without a pause.
             const QString why = wholeNumber(option, *value, 0, 86400, "seconds", secs);
             // On a refusal loopDelaySecs is not touched, so a wrong value is not mistaken for a
             // delay of 0.
             if (why.isEmpty())
                 given.plan.loopDelaySecs = secs;
             return why;
         }},
        {"--serial", 0, "START[+STEP]@ADDRESS:FORMAT", CliValue::Plain,
         "with program FILE: write the next serial number into the image before each round, at the file's byte "
         "ADDRESS, stored as FORMAT: le-N, be-N (N bytes), ascii-N (N digits), bcd-N (N bytes), retlw12-N, "
         "retlw14-N, retlw16-N (N RETLW words); needs --serial-state",
         R"roff(
Production: before each round take the next serial number from the state file
.RB ( \-\-serial\-state ),
write it into the image of every local file the commands stream, check the patched image as any file is
checked, and stream that image
.RB ( "program f verify f"
verifies the patched image).
.I START
(the counter's first number, used while the state file holds none) and
.I STEP
(default 1) are decimal or
.B 0x
hex; leave
.I START
out with
.BR \-\-serial\-list .
.I ADDRESS
is the hex file's byte address (a 12\- or 14\-bit word W is at byte 2W) and must lie inside the file's data
records.
.I FORMAT
names how the number is stored:
.BI le\- N
and
.BI be\- N
.RI ( N
bytes, least or most significant first),
.BI ascii\- N
.RI ( N
decimal digits, zeros in front),
.BI bcd\- N
.RI ( N
bytes of packed BCD, the most significant digit first),
.BI retlw12\- N\fR,
.BI retlw14\- N
and
.BI retlw16\- N
.RI ( N
bytes, least significant first, each as the RETLW instruction
.BR 0x800|k ,
.B 0x3400|k
or
.BR 0x0C00|k ,
the word's low byte first).
A
.I START
too large for its format is a usage error (status 2); a counter that ran past its format, or an exhausted list,
stops the run before anything is sent (status 8).
Not with
.BR \-\-no\-check .)roff",
         [](CliOptionsGiven &given, const QString &option, const std::optional<QString> &value) {
             // parseSerialOption reports through why, and its result is stored before why is
             // looked at. After a refusal plan.serial therefore holds whatever the parser
             // returned, and the message is the sign that the plan must not be used.
             QString why;
             given.plan.serial = parseSerialOption(*value, &why);
             // The parser's reason does not pass through wholeNumber or setting, which name the
             // option themselves, so the name is put in front here.
             return why.isEmpty() ? QString() : QStringLiteral("%1: %2").arg(option, why);
         }},
        {"--serial-state", 0, "FILE", CliValue::Plain,
         "the batch's serial number state: the next number and each number issued, as programmed, spoiled or skipped",
         R"roff(
The state of the batch's serial numbers: the next number (or how far the list was taken), then every number
issued, one a line, as
.B programmed
(its round passed),
.B spoiled
(its stream reached the box and the round failed) or
.B skipped
(taken, never sent).
A number is taken once the part is checked
.RB ( \-\-expect\-device ),
before the round's first command that changes the chip or streams a file; it is written to the file, synced, before
that command goes out, and is never issued again, whatever ends the run.
A number a killed run left is recorded as skipped, or as spoiled when its stream had begun.
The file's next number wins over
.IR START :
a batch goes on where it stopped.
The file is locked
.RI ( FILE.lock ,
local file systems) while a run uses it and replaced atomically on every change; a second run on the same
file ends with status 9.)roff",
         [](CliOptionsGiven &given, const QString &option, const std::optional<QString> &value) {
             // An empty argument, such as a quoted shell variable that is not set, arrives as a
             // value of length 0. It is present, so dereferencing works, but it names no file.
             if (value->isEmpty())
                 return QStringLiteral("%1 needs a file name").arg(option);
             // Only the name is kept: the setter neither opens nor locks the file, and does not
             // ask whether --serial was given.
             given.plan.serialStatePath = *value;
             return QString();
         }},
        {"--serial-list", 0, "FILE", CliValue::Plain,
         "with --serial @ADDRESS:FORMAT: take the numbers from FILE, one a line, in order",
         R"roff(
Take the serial numbers from
.IR FILE ,
one number a line (decimal or
.B 0x
hex; blank lines and lines starting with
.B #
are skipped), in order, instead of a counter; the state file records how far the list was taken.
A number already issued under the state file is passed over.
An exhausted list stops the run before anything of the round is sent (status 8).)roff",
         [](CliOptionsGiven &given, const QString &option, const std::optional<QString> &value) {
             // The same rule as for --serial-state: the option was typed, so an empty name is an
             // error and not a way to go back to the counter.
             if (value->isEmpty())
                 return QStringLiteral("%1 needs a file name").arg(option);
             // The list is not read here, so a missing file or a bad line in it does not show up
             // while the options are taken.
             given.plan.serialListPath = *value;
             return QString();
         }},
        {"--expect-device", 0, "PART", CliValue::Plain,
         "before the first command that changes the chip (erase, blank, osccal write, program, send), send id and go "
         "on only if the box names PART (not with p12)",
         R"roff(
Production: before the first command of a run (or of a round) that changes the chip \(em erase, blank, osccal
write, program and a free line \(em send
.B id
(with the family's inputs) and go on only if the reply, without the echo, names
.I PART
as a whole token (letter case ignored), ends with the prompt and holds none of the box's error words.
Otherwise the run stops with status 10 and the message
.BR "wrong part in the socket: the box reports ..." ;
nothing that changes the chip is sent.
The id's record carries what the box answered.
Not with p12: its parts carry no ID, and its id line names the part given with
.BR \-\-device .)roff",
         [](CliOptionsGiven &given, const QString &, const std::optional<QString> &value) {
             // The part is compared with whole tokens of the box's reply, so a value with a blank
             // or a line break inside could not match one; it is refused before any run starts.
             const QString why = notOneWord(*value);
             // notOneWord gives no reason for an empty value, hence the second test. The two cases
             // read "the expected device is empty" and, for "PIC16F84 A", "the expected device
             // holds a blank (the box reads it as one word)".
             if (!why.isEmpty() || value->isEmpty())
                 return QStringLiteral("the expected device %1")
                     .arg(value->isEmpty() ? QStringLiteral("is empty") : why);
             // Stored in the letter case typed; whoever compares it has to ignore case.
             given.plan.expectDevice = *value;
             return QString();
         }},
        {"--baud", 0, "RATE", CliValue::Plain, "57600 (default), 110 ... 921600",
         R"roff(
110 to 921600; default 57600.)roff",
         [](CliOptionsGiven &given, const QString &option, const std::optional<QString> &value) {
             // The rate is looked up as text and not parsed, so it passes only in a spelling the
             // table holds; being between the lowest and the highest rate is not enough. A new
             // rate belongs in the table, and the texts for --help and the manual page, written by
             // hand in this row, have to be changed with it.
             return setting(option, *value, baudRateTable(), given.plan.settings.baudRate);
         }},
        {"--data", 0, "BITS", CliValue::Plain, "8 (default), 7, 6, 5", R"roff(
8, 7, 6 or 5; default 8.)roff",
         [](CliOptionsGiven &given, const QString &option, const std::optional<QString> &value) {
             // Without the option the field keeps the default it has in plan.settings; the "8
             // (default)" in the help text only describes that and does not set it.
             return setting(option, *value, dataBitsTable(), given.plan.settings.dataBits);
         }},
        {"--stop", 0, "BITS", CliValue::Plain, "1 (default), 1.5, 2", R"roff(
1, 1.5 or 2; default 1.)roff",
         [](CliOptionsGiven &given, const QString &option, const std::optional<QString> &value) {
             // Comparing texts spares any parsing of fractions: "1.5" is matched as three
             // characters, and "1,5" is refused with the list of choices.
             return setting(option, *value, stopBitsTable(), given.plan.settings.stopBits);
         }},
        {"--parity", 0, "PARITY", CliValue::Plain, "none (default), odd, even, mark, space",
         R"roff(
none, odd, even, mark or space; default none.)roff",
         [](CliOptionsGiven &given, const QString &option, const std::optional<QString> &value) {
             // Case is ignored in the lookup, so "Even" and "EVEN" select the same entry as
             // "even".
             return setting(option, *value, parityTable(), given.plan.settings.parity);
         }},
        {"--flow", 0, "FLOW", CliValue::Plain, "none (default), software, hardware",
         R"roff(
none, software or hardware; default none.)roff",
         [](CliOptionsGiven &given, const QString &option, const std::optional<QString> &value) {
             // An abbreviation such as "hard" is not completed to "hardware" but refused, as
             // setting compares whole texts.
             return setting(option, *value, flowControlTable(), given.plan.settings.flowControl);
         }},
        {"--family", 'f', "FAMILY", CliValue::Plain, "p12, p14, n14, p16, n16, p24 or p32 (any letter case)",
         R"roff(
p12, p14, n14, p16, n16, p24 or p32, in any letter case; the lines carry it in lower case.)roff",
         [](CliOptionsGiven &given, const QString &, const std::optional<QString> &value) {
             // Takes any text, a misspelled family included, and keeps it in given as typed. Code
             // that uses it must check the name and bring it to lower case.
             given.family = *value; // checked once the commands are known
             return QString();
         }},
        {"--mode", 0, "MODE", CliValue::Plain, "lvp, hvp or none (default); p32 has none",
         R"roff(
lvp, hvp or none (the default), in any letter case.
p32 parts have no voltage mode.)roff",
         [](CliOptionsGiven &given, const QString &, const std::optional<QString> &value) {
             // Not checked here either: whether a mode fits depends on the family, which may be
             // given later on the command line.
             given.mode = *value;
             // The text alone cannot tell a typed "--mode none" from the default, none; this flag
             // can.
             given.modeGiven = true;
             return QString();
         }},
        {"--device", 0, "PART", CliValue::Plain, "the part p12 commands select, e.g. PIC12F508 (one word)",
         R"roff(
The part that p12 commands select first, such as PIC12F508; required for p12 commands that act on a part.
One word: a blank or a control character in it is refused.
With another family it is ignored, and a note says so.)roff",
         [](CliOptionsGiven &given, const QString &, const std::optional<QString> &value) {
             // A value copied with a blank at its end, "PIC12F508 ", is refused with "the device
             // name holds a blank ..." rather than trimmed.
             const QString why = notOneWord(*value);
             if (!why.isEmpty())
                 return QStringLiteral("the device name %1").arg(why);
             // Stored whatever the family is, since that may not be known yet.
             given.plan.inputs.deviceName = *value;
             return QString();
         }},
        {"--timeout", 0, "SECONDS", CliValue::Any,
         "how long one command may wait for the box's prompt (1 to 86400, default 300)",
         R"roff(
How long one command may wait for the box's prompt; default 300.
Five minutes cover erasing, programming and verifying the largest flash parts at the box's pace with room to
spare, and still let a script notice a hung box.
A dump of a large part at a low baud rate may need more.
For an upload the time counts from the end of the stream.)roff",
         [](CliOptionsGiven &given, const QString &option, const std::optional<QString> &value) {
             // Bounded so that the time in milliseconds fits an int.
             return wholeNumber(option, *value, 1, 86400, "seconds", given.plan.timeoutSecs);
         }},
        {"--probe-timeout", 0, "MS", CliValue::Any,
         "how long the banner may take after the probe (1 to 60000, default 100)",
         R"roff(
How long the banner may take after the probe, 1 to 60000 milliseconds; default 100, as in the window.)roff",
         [](CliOptionsGiven &given, const QString &option, const std::optional<QString> &value) {
             // Writes straight into the plan's field, which works without a helper variable
             // because wholeNumber leaves the field alone when it refuses a value.
             return wholeNumber(option, *value, 1, 60000, "milliseconds", given.plan.probeTimeoutMs);
         }},
        {"--retries", 0, "N", CliValue::Any,
         "probe again up to N times when the banner does not come (0 to 100, default 0)",
         R"roff(
Probe again up to
.I N
times, 0 to 100, when no banner came; default 0.
For boxes behind slow adapters; a late banner that answers an earlier probe is dropped, never shown as a reply.
What already waits in the line when the port opens (a banner that came after an earlier run gave up on it) is
dropped before the probe, and the answers to probes the banner made needless are dropped however late they come,
up to as long after the banner as the probes went out before it (at least the probe time\-out).
A box that answers the probe with
.B \(ti
is not probed again.)roff",
         [](CliOptionsGiven &given, const QString &option, const std::optional<QString> &value) {
             // Counts the repeats, not the probes: 0 means a single probe, and 3 allows up to four
             // in all.
             return wholeNumber(option, *value, 0, 100, "retries", given.plan.retries);
         }},
        {"--fail-on", 0, "REGEX", CliValue::Any,
         "fail when a reply, or the box's answer after an upload, matches REGEX,\ne.g. --fail-on 'error|failed' "
         "(default: when it holds one of the box's error words)",
         R"roff(
Fail (exit status 6) when a line of a reply matches
.IR REGEX ,
a Perl\-compatible regular expression, in place of the box's error words; matched like them, against the reply
without its echo, a match wholly inside a name of the line sent excused, for example
.BR "\-\-fail\-on \(aqerror|failed|mismatch\(aq" .
The box's answer after the end marker of an upload is judged by the same expression: a match there is a refusal
(exit status 5), and no line on
.B temp.hex
goes out.)roff",
         [](CliOptionsGiven &given, const QString &, const std::optional<QString> &value) {
             // The empty pattern needs its own test: it is a valid expression that matches every
             // text, so each reply would count as a failure. isValid() compiles the pattern and
             // catches faults such as the open bracket in "error|(" while the options are read,
             // not in the middle of a run.
             if (value->isEmpty() || !QRegularExpression(*value).isValid())
                 return QStringLiteral("--fail-on: \"%1\" is not a valid regular expression").arg(*value);
             // Kept beside the mode so that a clash with --no-fail-on can be seen afterwards, in
             // whichever order the two were typed.
             given.failOnGiven = true;
             // Puts the expression in place of the box's error words; mode and pattern are set
             // together so that the mode Pattern comes with a tested expression.
             given.plan.failOnMode = CliPlan::FailOn::Pattern;
             // The plan holds the pattern's text; the expression compiled for the test above is
             // dropped, so the code that matches replies builds its own.
             given.plan.failOn = *value;
             return QString();
         }},
        {"--no-fail-on", 0, nullptr, CliValue::None,
         "judge command replies by the prompt alone (an upload's answer is still judged)",
         R"roff(
Judge command replies by the prompt alone, without looking for error words; not together with
.BR \-\-fail\-on .
The box's answer after the end marker of an upload is still judged by its error words (it says whether the box
stored the stream, it is not a reply): an answer that holds one fails the upload (exit status 5).)roff",
         [](CliOptionsGiven &given, const QString &, const std::optional<QString> &) {
             // failOnMode is left alone on purpose. "--fail-on X --no-fail-on" and the reverse
             // both end with the two flags set and the mode Pattern, so the outcome does not
             // depend on their order.
             given.noFailOnGiven = true; // weighed against --fail-on once all options are read
             return QString();
         }},
        {"--no-check", 0, nullptr, CliValue::None, "stream local hex files as they stand, without checking them first",
         R"roff(
Stream local hex files as they stand, without the Intel HEX check (see
.BR "LOCAL FILES" );
the box then judges them.
The rules on a file's type and size still apply.)roff",
         [](CliOptionsGiven &given, const QString &, const std::optional<QString> &) {
             // The option is worded as a "no" but the field as a "yes", so giving it clears the
             // field. The rule against using it with --serial needs both options and is not tested
             // here.
             given.plan.checkHex = false;
             return QString();
         }},
        {"--quiet", 'q', nullptr, CliValue::None, "fewer messages on standard error",
         R"roff(
Leave out upload progress and notes; errors are still said.
Of
.B \-q
and
.B \-v
the last one given wins;
.BR \-qv ,
.B \-vq
and
.B \-qq
(as
.BR \-q )
are taken.)roff",
         [](CliOptionsGiven &given, const QString &, const std::optional<QString> &) {
             // -q and -v write the same field, which is all it takes for the later one to win: -vq
             // writes Verbose, then Quiet.
             given.verbosity = CliPlan::Verbosity::Quiet; // the last of -q and -v wins
             return QString();
         }},
        {"--verbose", 'v', nullptr, CliValue::None,
         "more messages on standard error (of -q and -v the last one given wins; -qv is -v)",
         R"roff(
Also say each line sent, the box's banner (its firmware version), how long each command took, and each local file
at a glance: its data bytes, the address ranges they fill (extended address records applied) and the first 12 hex
digits of its SHA\-256, as in
.BR "blink.hex: 1,024 data bytes in 0x0000\-0x03FF; sha256 3f2a9c01be77" .)roff",
         [](CliOptionsGiven &given, const QString &, const std::optional<QString> &) {
             // The counterpart of -q: for -qv this write comes second and replaces Quiet. Giving
             // -v twice changes nothing, as there is no level above it.
             given.verbosity = CliPlan::Verbosity::Verbose;
             return QString();
         }},
        {"--json", 0, nullptr, CliValue::None,
         "one JSON record per command and a summary per port on standard output (in \"reply\", bytes that are not "
         "UTF-8, ESC, NUL and the backslash are written as \\xHH)",
         R"roff(
Standard output holds only JSON records, one object per line: one per command on each port
.RB ( "\(dqtype\(dq: \(dqcommand\(dq" ),
then one per port
.RB ( "\(dqtype\(dq: \(dqsummary\(dq" ).
Every record has
.B port
and, where udev knows the adapter,
.B adapter
.RB ( byId ,
the
.I /dev/serial/by\-id
link;
.BR serial ,
ID_SERIAL_SHORT;
.BR serialName ,
ID_SERIAL), absent for pseudo\-terminals;
.B result
(ok, no\-box, timeout, upload\-failed, box\-error, output\-failed, serials\-exhausted, serial\-state\-failed,
wrong\-part, interrupted, terminated),
.B exit
(the exit status),
.B ms
(milliseconds taken) and, on failure or interruption,
.BR message .
A command adds
.BR command ,
.B line
(the line sent; for an upload the line on
.IR temp.hex )
and
.B reply
(its text with every byte kept: well\-formed UTF\-8 as it stands, any other byte and ESC, NUL and the backslash
itself as
.BI \ex HH ,
so a backslash in a reply always starts such an escape); an upload adds
.BR file ,
.B fileLines
and
.B sha256
(hex) and
.B image
.RB ( bytes ,
.B ranges
such as \(dq0x0000\-0x03FF\(dq, and
.BR sha256 ,
its first 12 hex digits); a listing
.BR files .
Under
.B \-\-watch
and
.B \-\-loop
commands and summaries carry
.BR round ,
and a last record
.RB ( "\(dqtype\(dq: \(dqtotals\(dq" )
gives
.BR rounds ,
.BR passed ,
.BR failed ,
.B result
and
.BR exit .
A summary adds
.B commands
(ended with the prompt) and
.BR planned .
The box's text is in the records only; messages stay on standard error.)roff",
         [](CliOptionsGiven &given, const QString &, const std::optional<QString> &) {
             // Decides the form of standard output only. The files of --log and --report have
             // fields of their own, so each can be given with or without this option.
             given.plan.json = true;
             return QString();
         }},
        {"--report", 0, "FILE.csv", CliValue::Plain,
         "append a CSV row per part (per round on each port) to FILE: time, host, port, adapter, serial number and its "
         "state, file and image SHA-256, the part id reported, the commands' results, exit code",
         R"roff(
Append one CSV row per round on each port to
.IR FILE ,
rendered from the same records as
.BR \-\-log :
.BR time ,
.BR host ,
.BR port ,
.B adapter
(its
.I /dev/serial/by\-id
link or serial number),
.B serial
and
.BR serial_state ,
.B file_sha256
and
.B image_sha256
(the patched image's, with
.BR \-\-serial ),
.B device
(what
.B id
answered),
.B results
(each command's result, such as
.BR erase=ok;program=ok;verify=box\-error )
and
.BR exit .
The header is written when the file is empty; fields are quoted as RFC 4180 says and rows end with CR LF; each row
is one write on a file opened for appending, as the log's records.
The totals of a loop are not rows: they go to standard error and the
.B totals
record.)roff",
         [](CliOptionsGiven &given, const QString &, const std::optional<QString> &value) {
             // The message spells the option's name itself, as this setter leaves the option
             // parameter unnamed; a renamed option needs the change here too.
             if (value->isEmpty())
                 return QStringLiteral("--report needs a file name");
             // Keeps the name only; the file is not opened here, and a second --report replaces
             // the first instead of adding another file.
             given.plan.reportPath = *value;
             return QString();
         }},
        {"--log", 0, "FILE", CliValue::Plain, "append the same records, timestamped, to FILE",
         R"roff(
Append the same records to
.IR FILE ,
each with
.B time
(ISO 8601 UTC), one whole line per write on a file opened for appending: a record of which image went to which
adapter.
Works with and without
.BR \-\-json ;
an empty name is a usage error.
A FIFO that no program reads is refused at once (status 2) rather than waited on; start its reader first.)roff",
         [](CliOptionsGiven &given, const QString &, const std::optional<QString> &value) {
             // Tested here so that a typed but empty name is reported as a usage error instead of
             // silently giving a run without its log.
             if (value->isEmpty())
                 return QStringLiteral("--log needs a file name");
             // Nothing is opened at this point, so the refusal of a FIFO without a reader has to
             // come from the code that opens the log.
             given.plan.logPath = *value;
             return QString();
         }},
        {"--raw", 0, nullptr, CliValue::None,
         "pass the box's bytes through unchanged (otherwise control bytes are shown as \\xHH)",
         R"roff(
Pass the box's bytes through unchanged.)roff",
         [](CliOptionsGiven &given, const QString &, const std::optional<QString> &) {
             // Sets a flag of its own, independent of plan.json; this setter does not weigh the
             // two against each other.
             given.plan.raw = true;
             return QString();
         }},
        {"--list-ports", 0, nullptr, CliValue::None, "print the serial ports with the device behind each, and end",
         R"roff(
Print the serial ports, each with the device behind it, as the port settings dialog lists them, and end.)roff",
         [](CliOptionsGiven &given, const QString &, const std::optional<QString> &) {
             // --list-ports, --help and --version share the field action, so the last one read
             // decides: "--list-ports --help" leaves Help.
             given.plan.action = CliPlan::Action::ListPorts;
             return QString();
         }},
        {"--help", 'h', nullptr, CliValue::None, "print this help",
         R"roff(
Print the options, commands and exit statuses, and end.)roff",
         [](CliOptionsGiven &given, const QString &, const std::optional<QString> &) {
             // Replaces the action and leaves the rest of the plan as it is; ports or settings
             // already read stay in it.
             given.plan.action = CliPlan::Action::Help;
             return QString();
         }},
        {"--version", 'V', nullptr, CliValue::None, "print the version", R"roff(
Print the version and end.)roff",
         [](CliOptionsGiven &given, const QString &, const std::optional<QString> &) {
             // Its short form is a capital V, because the small v is taken by --verbose; the two
             // must not be compared with letter case ignored.
             given.plan.action = CliPlan::Action::Version;
             return QString();
         }},
    };
    // The list is static, so the reference stays valid after the call. cliUsage and cliManPage
    // rely on this when they use it as their default argument, and thereby describe the same rows
    // that set the values.
    return table;
}
