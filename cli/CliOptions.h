// The command line's options in one table: each row's names, value, help text, manual page text and what it sets.
// The parser, --help and the manual page all read it.
#pragma once

#include "CliPlan.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What the options give: the plan's fields, and what the parser weighs once every argument is read.
struct CliOptionsGiven {
    CliPlan plan;
    QString family; // as given; checked, with --mode, once the commands are known
    QString mode;
    bool modeGiven = false;
    // --fail-on and --no-fail-on exclude each other, whatever their order.
    bool failOnGiven = false;
    bool noFailOnGiven = false;
    std::optional<CliPlan::Verbosity> verbosity; // the last of -q and -v given
    QStringList portKeys;                        // the devices of plan.ports, to refuse one given twice
};

// How an option takes its value: glued to it ("--port=NAME", "-pNAME") or as the next argument.
enum class CliValue {
    None,           // a flag; "--json=yes" is refused
    Plain,          // a next argument that starts with "-" is taken for a forgotten value (--port -f p14) and refused
    Any,            // the next argument whatever it starts with: a number or a regular expression
    OptionalNumber, // the next argument only when it is a number; the option may stand alone
};

// Sets what one option gives. option is the name as given, for messages; value is empty for a flag and absent when
// an optional value was not given. Returns why the value is refused, or an empty string.
using CliOptionSetter = QString (*)(CliOptionsGiven &given, const QString &option, const std::optional<QString> &value);

struct CliOption {
    const char *name;      // "--port"
    char shortName;        // 'p', or 0 for none
    const char *valueName; // "NAME" as --help and the manual page show it; nullptr for a flag
    CliValue value;
    const char *help;   // --help's text, wrapped when shown; "\n" breaks a line where the sense wants it
    const char *manual; // the manual page's text: roff, its lines as they go into the page (after a first line break)
    CliOptionSetter set;
};

// Every option, in the order --help and the manual page list them.
const QList<CliOption> &cliOptions();

// Value rules the commands share with the options.
bool hasLineBreak(const QString &text);
bool isDigits(const QString &text);
// Why a value the box reads as one word (a part, an osccal value, a file name on the box) is not one, or an empty
// string. A blank would split it: "--device 'PIC12F508 erase'" would make the box select the part and then erase.
QString notOneWord(const QString &value);
