// The command lines the box understands: the table of the thirteen commands, and the rules that build each
// line from the family, the voltage mode word, the p12 device name and the dialog options.
#pragma once

#include "Families.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// How a button's line is built.
enum class CommandRule {
    FamilyWord, // "<family> <mode word> <word>", p12 with "select <device>", p32 with two blanks
    PlainWord,  // "<family> <word>"
    Erase,      // p14 and p16 only, with the erase option
    Osccal,     // p12 and p14 only, with the oscillator value suffix
};

// Whether a command changes the chip in the socket (the production checks run before the first that does).
enum class ChipChange {
    Never,
    Always,      // erase, blank
    WhenWriting, // osccal: its write, not its read
};

struct CommandInfo {
    FamilyControl command; // which command, e.g. FamilyControl::Id
    const char *caption;   // "id"
    const char *hint;      // tooltip text
    const char *word;      // command word sent to the box
    CommandRule rule;
    bool asksDevice; // shows the target device dialog first when p12 is selected
    ChipChange changesChip = ChipChange::Never;
};

// How many commands the catalogue holds; the window has a button for each.
constexpr std::size_t CommandCount = 13;

// id, erase, blank, dump, flash, config, exec, boot, data, osccal, select, loader, help.
const std::array<CommandInfo, CommandCount> &commandCatalogue();
// The catalogue's entry for command; none for the program, verify and view commands, the file choice and the modes.
const CommandInfo *findCommand(FamilyControl command);

// Everything a line may be built from, read from the window at the moment the line is built.
struct LineInputs {
    Family family = Family::p12;
    QString voltageWord;  // "lvp ", "hvp " or empty
    QString deviceName;   // p12 target device, as typed
    QString eraseOption;  // "flash", "id", "config", "eeprom" or the row number as typed
    QString osccalSuffix; // empty for read, " <value>" for write
};

// The erase option for the selected radio button (0 flash, 1 id, 2 config, 3 eeprom, 4 row) and the row text.
QString eraseOption(int selectedButton, const QString &rowText);
// The oscillator value suffix: empty for read, a blank and the value for write.
QString osccalSuffix(bool write, const QString &value);

// Whether the command, built from in, changes the chip: the catalogue's column (an osccal with a value writes). Of
// the lines outside the catalogue, program (of any file) and a free line change it; verify, view, vpp and the
// listing do not.
bool commandChangesChip(const CommandInfo &command, const LineInputs &in);

// The line of a command button, or nothing when the family has no line for it.
std::optional<QString> commandLine(const CommandInfo &command, const LineInputs &in);
// The "Vpp" button's line.
QString vppLine(const LineInputs &in);
// A line that names a file on the box: program, verify or view.
QString fileCommandLine(const LineInputs &in, const QString &word, const QString &fileName);
// The box's file listing command, "<family> file".
QString listingLine(Family family);

// Every word of the box's command language the lines above use, besides the family prefixes and what the user gives
// (names, values): the catalogue's words, the voltage mode words, the erase options, vpp, file, program, verify, view.
const QStringList &commandWords();

// A line never carries a line break of its own: the text is cut at its first CR or LF, so that a pasted
// multi-line text cannot become two commands.
QString singleLine(const QString &text);
