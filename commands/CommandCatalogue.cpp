// The catalogue of command buttons and the rules that build the lines the box understands.
#include "CommandCatalogue.h"

namespace {
using C = FamilyControl;

// The words of the lines that are not the catalogue's commands.
const char *const VppWord = "vpp";
const char *const ListingWord = "file";
const char *const FileWords[] = {"program", "verify", "view"}; // the lines on a file the box holds

QString prefix(Family family) {
    return QString::fromLatin1(familyInfo(family).prefix);
}

// p12 parts cannot identify themselves, so every p12 line that acts on a target names the device first.
QString p12Select(const LineInputs &in) {
    return QStringLiteral("p12 select ") + singleLine(in.deviceName);
}
} // namespace

// Captions and hints are marked for the window's translation (context "CommandCatalogue"); the lines use the words.
const std::array<CommandInfo, CommandCount> &commandCatalogue() {
    static const std::array<CommandInfo, CommandCount> table = {{
        {C::Id, QT_TRANSLATE_NOOP("CommandCatalogue", "id"),
         QT_TRANSLATE_NOOP("CommandCatalogue", "Display device identification."), "id", CommandRule::FamilyWord, true},
        {C::Erase, QT_TRANSLATE_NOOP("CommandCatalogue", "erase"),
         QT_TRANSLATE_NOOP("CommandCatalogue", "Erase EEPROM, flash, id or flash at row for n rows."), "erase",
         CommandRule::Erase, true, ChipChange::Always},
        {C::Blank, QT_TRANSLATE_NOOP("CommandCatalogue", "blank"),
         QT_TRANSLATE_NOOP("CommandCatalogue", "Blank device (disable protection and bulk erase)."), "blank",
         CommandRule::FamilyWord, true, ChipChange::Always},
        {C::Dump, QT_TRANSLATE_NOOP("CommandCatalogue", "dump"),
         QT_TRANSLATE_NOOP("CommandCatalogue", "Dump device content (INHX32 format)."), "dump", CommandRule::FamilyWord,
         true},
        {C::Flash, QT_TRANSLATE_NOOP("CommandCatalogue", "flash"),
         QT_TRANSLATE_NOOP("CommandCatalogue", "Display all or n words of program flash content from address."),
         "flash", CommandRule::FamilyWord, true},
        {C::Config, QT_TRANSLATE_NOOP("CommandCatalogue", "config"),
         QT_TRANSLATE_NOOP("CommandCatalogue", "Display device configuration."), "config", CommandRule::FamilyWord,
         true},
        {C::Exec, QT_TRANSLATE_NOOP("CommandCatalogue", "exec"),
         QT_TRANSLATE_NOOP("CommandCatalogue", "Display all or n words of executive flash content from address."),
         "exec", CommandRule::FamilyWord, true},
        {C::Boot, QT_TRANSLATE_NOOP("CommandCatalogue", "boot"),
         QT_TRANSLATE_NOOP("CommandCatalogue", "Display all or n words of boot flash content from address."), "boot",
         CommandRule::FamilyWord, true},
        {C::Data, QT_TRANSLATE_NOOP("CommandCatalogue", "data"),
         QT_TRANSLATE_NOOP("CommandCatalogue", "Display data EEPROM content."), "data", CommandRule::FamilyWord, true},
        {C::Osccal, QT_TRANSLATE_NOOP("CommandCatalogue", "osccal"),
         QT_TRANSLATE_NOOP("CommandCatalogue", "Display oscillator calibration."), "osccal", CommandRule::Osccal, true,
         ChipChange::WhenWriting},
        {C::Select, QT_TRANSLATE_NOOP("CommandCatalogue", "select"),
         QT_TRANSLATE_NOOP("CommandCatalogue", "Select a target device and show its properties."), "select",
         CommandRule::PlainWord, false},
        {C::Loader, QT_TRANSLATE_NOOP("CommandCatalogue", "loader"),
         QT_TRANSLATE_NOOP("CommandCatalogue", "Output boot loader configuration."), "loader", CommandRule::PlainWord,
         false},
        {C::Help, QT_TRANSLATE_NOOP("CommandCatalogue", "help"),
         QT_TRANSLATE_NOOP("CommandCatalogue", "Show the box's command help."), "help", CommandRule::PlainWord, false},
    }};
    return table;
}

const CommandInfo *findCommand(FamilyControl which) {
    for (const CommandInfo &command : commandCatalogue()) {
        if (command.command == which)
            return &command;
    }
    return nullptr;
}

const QStringList &commandWords() {
    static const QStringList words = [] {
        QStringList all;
        for (const CommandInfo &command : commandCatalogue())
            all << QString::fromLatin1(command.word);
        for (const VoltageMode mode : {VoltageMode::Lvp, VoltageMode::Hvp})
            all << voltageModeWord(mode).trimmed();
        for (int option = 0; option < 4; ++option)
            all << eraseOption(option, QString());
        all << QString::fromLatin1(VppWord) << QString::fromLatin1(ListingWord);
        for (const char *word : FileWords)
            all << QString::fromLatin1(word);
        all.removeDuplicates();
        return all;
    }();
    return words;
}

bool commandChangesChip(const CommandInfo &command, const LineInputs &in) {
    switch (command.changesChip) {
    case ChipChange::Never:
        return false;
    case ChipChange::Always:
        return true;
    case ChipChange::WhenWriting:
        return !in.osccalSuffix.isEmpty();
    }
    return false;
}

QString eraseOption(int selectedButton, const QString &rowText) {
    switch (selectedButton) {
    case 1:
        return QStringLiteral("id");
    case 2:
        return QStringLiteral("config");
    case 3:
        return QStringLiteral("eeprom");
    case 4:
        return rowText; // the row number alone; the word "row" is not sent
    default:
        return QStringLiteral("flash");
    }
}

QString osccalSuffix(bool write, const QString &value) {
    return write ? QLatin1Char(' ') + value : QString();
}

std::optional<QString> commandLine(const CommandInfo &command, const LineInputs &in) {
    const QString word = QString::fromLatin1(command.word);
    switch (command.rule) {
    case CommandRule::FamilyWord:
        // The mode word brings its own trailing blank and one more blank follows it, so these lines carry two
        // blanks before the word, also when there is no mode word; p32 has the same two blanks. Sent exactly so.
        switch (in.family) {
        case Family::p12:
            return p12Select(in) + QLatin1Char(' ') + word;
        case Family::p32:
            return QStringLiteral("p32  ") + word;
        default:
            return prefix(in.family) + QLatin1Char(' ') + in.voltageWord + QLatin1Char(' ') + word;
        }
    case CommandRule::PlainWord:
        return prefix(in.family) + QLatin1Char(' ') + word;
    case CommandRule::Erase:
        if (in.family == Family::p14)
            return QStringLiteral("p14 ") + in.voltageWord + QStringLiteral("erase ") + singleLine(in.eraseOption);
        if (in.family == Family::p16)
            return QStringLiteral("p16 erase ") + singleLine(in.eraseOption);
        return std::nullopt;
    case CommandRule::Osccal:
        if (in.family == Family::p12)
            return p12Select(in) + QStringLiteral(" osccal") + singleLine(in.osccalSuffix);
        if (in.family == Family::p14)
            return QStringLiteral("p14 ") + in.voltageWord + QStringLiteral("osccal") + singleLine(in.osccalSuffix);
        return std::nullopt;
    }
    return std::nullopt;
}

QString vppLine(const LineInputs &in) {
    if (in.family == Family::p12)
        return p12Select(in) + QLatin1Char(' ') + QLatin1String(VppWord);
    return prefix(in.family) + QLatin1Char(' ') + QLatin1String(VppWord);
}

QString fileCommandLine(const LineInputs &in, const QString &word, const QString &fileName) {
    const QString tail = word + QLatin1Char(' ') + singleLine(fileName);
    switch (in.family) {
    case Family::p12:
        return p12Select(in) + QLatin1Char(' ') + tail;
    case Family::p32:
        return QStringLiteral("p32 ") + tail;
    default:
        return prefix(in.family) + QLatin1Char(' ') + in.voltageWord + tail;
    }
}

QString listingLine(Family family) {
    return prefix(family) + QLatin1Char(' ') + QLatin1String(ListingWord);
}

QString singleLine(const QString &text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('\r') || text.at(i) == QLatin1Char('\n'))
            return text.left(i);
    }
    return text;
}
