// Fuzzes the command-line builder over arbitrary typed names (device, erase row, oscillator value, file name) and
// pasted command texts, for every family, mode word and command.
//
// Rules checked: no CR or LF ever reaches a line, so the line the window writes (the line and one LF) is exactly
// one line for the box; a line keeps what was typed up to its first line break; the family's prefix leads.
#include "FuzzInput.h"

#include "commands/CommandCatalogue.h"
#include "commands/Families.h"

namespace {

void checkLine(const QString &line, const QString &prefix) {
    FUZZ_CHECK(!line.contains(QLatin1Char('\r')) && !line.contains(QLatin1Char('\n')));
    const QByteArray wire = line.toUtf8() + '\n';
    FUZZ_CHECK(wire.count('\n') == 1 && !wire.contains('\r'));
    FUZZ_CHECK(line.startsWith(prefix + QLatin1Char(' ')));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    const Family family = families().at(in.byte() % families().size()).family;
    const VoltageMode mode = VoltageMode(in.byte() % 3);

    LineInputs inputs;
    inputs.family = family;
    inputs.voltageWord = voltageModeWord(mode);
    inputs.deviceName = in.utf16(40);
    const uint8_t eraseButton = in.byte();
    const QString rowText = in.utf16(20);
    inputs.eraseOption = eraseOption(eraseButton % 6, rowText);
    const bool osccalWrite = in.byte() & 1;
    inputs.osccalSuffix = osccalSuffix(osccalWrite, in.utf16(20));
    const QString fileName = in.utf16(80);
    const QString typed = in.utf16(200);

    const QString prefix = QString::fromLatin1(familyInfo(family).prefix);
    for (const CommandInfo &command : commandCatalogue()) {
        if (const std::optional<QString> line = commandLine(command, inputs))
            checkLine(*line, prefix);
    }
    checkLine(vppLine(inputs), prefix);
    for (const char *word : {"program", "verify", "view"})
        checkLine(fileCommandLine(inputs, QString::fromLatin1(word), fileName), prefix);
    checkLine(listingLine(family), prefix);

    // The free command line: what was typed up to the first line break, and no more.
    const QString single = singleLine(typed);
    FUZZ_CHECK(typed.startsWith(single));
    FUZZ_CHECK(!single.contains(QLatin1Char('\r')) && !single.contains(QLatin1Char('\n')));
    if (single.size() < typed.size())
        FUZZ_CHECK(typed.at(single.size()) == QLatin1Char('\r') || typed.at(single.size()) == QLatin1Char('\n'));
    return 0;
}
