// Parsing the command line's arguments into a plan. Every step says what its line is for (the connection builds the
// line); the checks here refuse what the window would never let through (a command the family does not offer, a
// value with a line break or a blank, a local file that is not a good hex file) so that a bad run sends nothing.
#include "CliPlan.h"

#include "CliOptions.h"
#include "SerialState.h"
#include "box/BoxConnection.h"
#include "commands/HexCheck.h"
#include "commands/HexFile.h"
#include "commands/NativeFileName.h"
#include "serial/PortNames.h"

#include <QFileInfo>

#include <algorithm>
#include <sys/stat.h>

namespace {

const CommandInfo *commandByCaption(const QString &caption) {
    for (const CommandInfo &command : commandCatalogue()) {
        if (caption == QLatin1String(command.caption))
            return &command;
    }
    return nullptr;
}

// A command as given, before the family is known.
struct PendingCommand {
    QString name;       // a catalogue caption, "vpp", "program", "verify", "view", "list" or "send"
    QString argument;   // erase option, osccal value, file path, box file name or free line
    bool write = false; // osccal write
    bool onBox = false; // program/verify/view of a file on the box
};

class Parser {
public:
    Parser(const QStringList &args, const QList<CliOption> &options) : m_args(args), m_options(options) {}

    CliParseResult run();

private:
    bool fail(const QString &message) {
        if (m_error.isEmpty())
            m_error = message;
        return false;
    }
    const CliOption *findOption(const QString &name) const;
    bool option(const QString &arg);
    bool shortFlags(const QString &arg);
    bool apply(const CliOption &option, const QString &name, const std::optional<QString> &value);
    bool checkCombinations();
    bool command(const QString &arg);
    bool build();
    bool checkSerial();
    bool buildStep(const PendingCommand &pending);
    bool readUpload(const QString &path, CliStep &step);

    QStringList m_args;
    const QList<CliOption> &m_options;
    qsizetype m_at = 0;
    CliOptionsGiven m_given;
    CliPlan &m_plan = m_given.plan;
    QString m_error;
    bool m_optionsEnded = false; // after "--" every argument is a command or a command's argument
    QStringList m_notes;
    QList<PendingCommand> m_commands;
};

// The row of "--name" or "-n".
const CliOption *Parser::findOption(const QString &name) const {
    for (const CliOption &option : m_options) {
        if (name == QLatin1String(option.name) ||
            (option.shortName && name.size() == 2 && name.at(1) == QLatin1Char(option.shortName)))
            return &option;
    }
    return nullptr;
}

// Short flags given together (-qv, -vq, -qq) count one after the other, so the last one of -q and -v wins. False
// when arg is not such a group.
bool Parser::shortFlags(const QString &arg) {
    QList<const CliOption *> flags;
    for (const QChar letter : QStringView(arg).mid(1)) {
        const CliOption *flag = findOption(QStringLiteral("-") + letter);
        if (!flag || flag->value != CliValue::None)
            return false;
        flags << flag;
    }
    for (const CliOption *flag : std::as_const(flags))
        apply(*flag, QStringLiteral("-") + QLatin1Char(flag->shortName), QString());
    return true;
}

bool Parser::option(const QString &arg) {
    if (arg == u"--") {
        m_optionsEnded = true;
        return true;
    }
    QString name = arg;
    std::optional<QString> glued;
    bool shortGlued = false;
    if (arg.startsWith(u"--")) {
        // --name=value
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        if (eq > 0) {
            name = arg.left(eq);
            glued = arg.mid(eq + 1);
        }
    } else if (arg.size() > 2) {
        if (shortFlags(arg))
            return m_error.isEmpty();
        // A short option's value glued to it: -pttyUSB0, -fp16; -p=ttyUSB0 as well.
        name = arg.left(2);
        glued = arg.mid(2);
        if (glued->startsWith(QLatin1Char('=')))
            glued->remove(0, 1);
        shortGlued = true;
    }
    const CliOption *option = findOption(name);
    // A short flag with letters after it that are not all flags ("-qz") is no option either.
    if (!option || (shortGlued && option->value == CliValue::None))
        return fail(QStringLiteral("unknown option %1").arg(arg));

    std::optional<QString> value = glued;
    const QString next = m_at < m_args.size() ? m_args.at(m_at) : QString();
    switch (option->value) {
    case CliValue::None:
        if (glued)
            return fail(QStringLiteral("%1 takes no value").arg(name));
        value = QString();
        break;
    case CliValue::Plain:
    case CliValue::Any:
        if (glued)
            break;
        if (m_at >= m_args.size())
            return fail(QStringLiteral("%1 needs a value").arg(name));
        if (option->value == CliValue::Plain && next.size() > 1 && next.startsWith(QLatin1Char('-')))
            return fail(QStringLiteral("%1 needs a value, not the option %2 (a value that starts with \"-\" is "
                                       "given as %1=VALUE)")
                            .arg(name, next));
        value = next;
        ++m_at;
        break;
    case CliValue::OptionalNumber:
        if (!glued && isDigits(next)) {
            value = next;
            ++m_at;
        }
        break;
    }
    return apply(*option, name, value);
}

bool Parser::apply(const CliOption &option, const QString &name, const std::optional<QString> &value) {
    const QString why = option.set(m_given, name, value);
    return why.isEmpty() || fail(why);
}

// Options that contradict each other, whatever their order.
bool Parser::checkCombinations() {
    if (m_given.failOnGiven && m_given.noFailOnGiven)
        return fail(QStringLiteral("--fail-on and --no-fail-on exclude each other"));
    if (m_given.noFailOnGiven)
        m_plan.failOnMode = CliPlan::FailOn::Off;
    if (m_given.verbosity)
        m_plan.verbosity = *m_given.verbosity;
    return true;
}

bool Parser::command(const QString &arg) {
    PendingCommand pending;
    pending.name = arg;
    auto next = [&]() -> QString { return m_at < m_args.size() ? m_args.at(m_at) : QString(); };

    if (arg == u"erase") {
        // The option is optional: the next word counts as one only when it is one of them or a row number.
        // The erase dialog's five choices: flash, id, config, eeprom, or a row number alone.
        const QString candidate = next();
        int choice = 0;
        while (choice < 4 && eraseOption(choice, QString()) != candidate)
            ++choice;
        if (choice < 4 || isDigits(candidate)) {
            pending.argument = eraseOption(choice, candidate);
            ++m_at;
        } else {
            pending.argument = eraseOption(0, QString());
        }
    } else if (arg == u"osccal") {
        if (next() == u"read") {
            ++m_at;
        } else if (next() == u"write") {
            ++m_at;
            if (m_at >= m_args.size() || m_args.at(m_at).isEmpty())
                return fail(QStringLiteral("osccal write needs a value"));
            pending.write = true;
            pending.argument = m_args.at(m_at++);
        }
    } else if (arg == u"program" || arg == u"verify" || arg == u"view") {
        if (next() == u"--on-box") {
            ++m_at;
            pending.onBox = true;
        }
        if (m_at >= m_args.size() || m_args.at(m_at).isEmpty())
            return fail(pending.onBox ? QStringLiteral("%1 --on-box needs the name of a file on the box").arg(arg)
                                      : QStringLiteral("%1 needs a hex file").arg(arg));
        pending.argument = m_args.at(m_at++);
    } else if (arg == u"send") {
        if (m_at >= m_args.size() || m_args.at(m_at).trimmed().isEmpty())
            return fail(QStringLiteral("send needs a line"));
        pending.argument = m_args.at(m_at++);
    } else if (arg != u"vpp" && arg != u"list" && !commandByCaption(arg)) {
        return fail(QStringLiteral("unknown command \"%1\"").arg(arg));
    }
    if (hasLineBreak(pending.argument))
        return fail(QStringLiteral("the value of %1 holds a line break").arg(arg));
    // Values the box reads as one word; a local file's path is never sent and may hold blanks.
    if (pending.write || pending.onBox || arg == u"erase") {
        const QString why = notOneWord(pending.argument);
        if (!why.isEmpty())
            return fail(QStringLiteral("the value of %1 %2").arg(arg, why));
    }
    m_commands << pending;
    return true;
}

// Reads and checks a local file for an upload step; a file named before is taken from that step.
bool Parser::readUpload(const QString &path, CliStep &step) {
    for (const CliStep &earlier : std::as_const(m_plan.steps)) {
        if (earlier.kind == CliStep::Kind::Upload && earlier.path == path) {
            step.hex = earlier.hex;
            step.sha256 = earlier.sha256;
            step.image = earlier.image;
            return true;
        }
    }
    QString why;
    if (!readUploadFile(path, m_plan.checkHex, step, &why))
        return fail(why);
    return true;
}

bool Parser::buildStep(const PendingCommand &pending) {
    LineInputs in = m_plan.inputs;
    const Family family = in.family;
    const QString prefix = QString::fromLatin1(familyInfo(family).prefix);
    const bool p12 = family == Family::p12;
    auto needsDevice = [&] {
        return p12 && in.deviceName.isEmpty()
                   ? fail(QStringLiteral("%1 on p12 needs --device (the part to select)").arg(pending.name))
                   : true;
    };
    CliStep step;
    step.what = pending.name;

    if (pending.name == u"vpp") {
        if (!needsDevice())
            return false;
        step.request = {LineRequest::Kind::Vpp, nullptr, in};
    } else if (pending.name == u"list") {
        step.kind = CliStep::Kind::List;
        step.request = {LineRequest::Kind::Listing, nullptr, in};
    } else if (pending.name == u"send") {
        step.what = QStringLiteral("send \"%1\"").arg(pending.argument);
        step.changesChip = true; // a free line may do anything
        step.request = {LineRequest::Kind::Free, nullptr, in, {}, pending.argument};
    } else if (pending.name == u"program" || pending.name == u"verify" || pending.name == u"view") {
        if (!needsDevice())
            return false;
        step.what = pending.name + QLatin1Char(' ') + pending.argument;
        step.changesChip = pending.name == u"program";
        if (pending.onBox) {
            step.request = {LineRequest::Kind::BoxFile, nullptr, in, pending.name, pending.argument};
        } else {
            // A name that is not a local file is refused, never passed on to the box as a name of its own. The name
            // is looked up by its bytes: it need not be UTF-8.
            struct stat node = {};
            if (::stat(nativeFileName(pending.argument).constData(), &node) != 0)
                return fail(QStringLiteral("%1: no such file (a file on the box is named with %2 --on-box NAME)")
                                .arg(pending.argument, pending.name));
            if (!readUpload(pending.argument, step))
                return false;
            step.kind = CliStep::Kind::Upload;
            step.word = pending.name;
            step.path = pending.argument;
        }
    } else {
        const CommandInfo &command = *commandByCaption(pending.name);
        if (!familyOffers(family, command.command))
            return fail(QStringLiteral("%1 is not offered for %2").arg(pending.name, prefix));
        if (command.asksDevice && !needsDevice())
            return false;
        if (command.rule == CommandRule::Erase) {
            in.eraseOption = pending.argument;
            step.what = QStringLiteral("erase ") + pending.argument;
        }
        if (command.rule == CommandRule::Osccal) {
            in.osccalSuffix = osccalSuffix(pending.write, pending.argument);
            step.what = pending.write ? QStringLiteral("osccal write ") + pending.argument : QStringLiteral("osccal");
        }
        step.request = {LineRequest::Kind::Command, &command, in};
        step.changesChip = commandChangesChip(command, in);
        if (!BoxConnection::lineFor(step.request))
            return fail(QStringLiteral("%1 is not offered for %2").arg(pending.name, prefix));
    }
    m_plan.steps << step;
    return true;
}

// --serial and its companions: what they need, and that the number's place lies inside every image it goes into.
bool Parser::checkSerial() {
    const bool companions = !m_plan.serialStatePath.isEmpty() || !m_plan.serialListPath.isEmpty();
    if (!m_plan.serial)
        return !companions || fail(QStringLiteral("--serial-state and --serial-list go with --serial"));
    if (m_plan.serialStatePath.isEmpty())
        return fail(QStringLiteral("--serial needs --serial-state FILE (where the next number is kept)"));
    if (!m_plan.checkHex)
        return fail(QStringLiteral("--serial and --no-check exclude each other: the patched image is checked"));
    if (m_plan.serialListPath.isEmpty() && !m_plan.serial->start)
        return fail(QStringLiteral("--serial needs a START (START@ADDRESS:FORMAT), or the numbers from --serial-list"));
    if (!m_plan.serialListPath.isEmpty() && m_plan.serial->start)
        return fail(QStringLiteral("--serial-list gives the numbers: write --serial @ADDRESS:FORMAT, without a start"));
    const bool programs = std::any_of(m_plan.steps.cbegin(), m_plan.steps.cend(), [](const CliStep &step) {
        return step.kind == CliStep::Kind::Upload && step.word == u"program";
    });
    if (!programs)
        return fail(QStringLiteral("--serial needs program FILE (a local file to write the number into)"));
    // Any number of the format takes the same bytes: where they go is checked with the smallest.
    QString why;
    if (!stepsWithSerial(m_plan.steps, *m_plan.serial, 0, &why))
        return fail(QStringLiteral("--serial: %1").arg(why));
    return true;
}

bool Parser::build() {
    if (m_commands.isEmpty()) {
        if (!m_given.family.isEmpty() || m_given.modeGiven)
            return fail(QStringLiteral("no command given"));
        return fail(QStringLiteral("nothing to do: give --port and --family and one or more commands"));
    }
    if (m_given.family.isEmpty())
        return fail(QStringLiteral("--family is required (p12, p14, n14, p16, n16, p24 or p32)"));
    // Family and mode words are taken in any case and sent as the box spells them, in lower case.
    const QString familyWord = m_given.family.toLower();
    const QString modeWord = m_given.mode.toLower();
    bool known = false;
    for (const FamilyInfo &info : families()) {
        if (familyWord == QLatin1String(info.prefix)) {
            m_plan.inputs.family = info.family;
            known = true;
        }
    }
    if (!known)
        return fail(QStringLiteral("unknown family \"%1\" (p12, p14, n14, p16, n16, p24 or p32)").arg(m_given.family));

    VoltageMode mode = VoltageMode::None;
    if (modeWord == u"lvp")
        mode = VoltageMode::Lvp;
    else if (modeWord == u"hvp")
        mode = VoltageMode::Hvp;
    else if (!modeWord.isEmpty() && modeWord != u"none")
        return fail(QStringLiteral("unknown mode \"%1\" (lvp, hvp or none)").arg(m_given.mode));
    if (mode != VoltageMode::None && !familyInfo(m_plan.inputs.family).voltageButtons)
        return fail(QStringLiteral("%1 parts have no voltage mode").arg(familyWord));
    m_plan.inputs.voltageWord = voltageModeWord(mode);
    // Only p12 lines select a part; elsewhere the box identifies it.
    if (m_plan.inputs.family != Family::p12 && !m_plan.inputs.deviceName.isEmpty())
        m_notes
            << QStringLiteral("--device %1 is ignored: %2 selects no part").arg(m_plan.inputs.deviceName, familyWord);

    if (m_plan.ports.isEmpty() && !m_plan.waitForAdapterSecs)
        return fail(QStringLiteral("no port given (--port NAME or --wait-for-adapter)"));
    if (!m_plan.ports.isEmpty() && m_plan.waitForAdapterSecs)
        return fail(QStringLiteral("--port and --wait-for-adapter exclude each other"));

    if (m_plan.watch && m_plan.loop)
        return fail(QStringLiteral("--watch and --loop exclude each other"));
    if (m_plan.loopDelaySecs && !m_plan.loop)
        return fail(QStringLiteral("--loop-delay goes with --loop"));
    if (m_plan.loopDelaySecs && m_plan.waitForAdapterSecs)
        m_notes << QStringLiteral("--loop-delay is ignored: with --wait-for-adapter the next round starts when the "
                                  "next adapter is plugged in");

    for (const PendingCommand &pending : m_commands) {
        if (!buildStep(pending))
            return false;
    }
    if (!checkSerial())
        return false;
    if (!m_plan.expectDevice.isEmpty()) {
        // p12 parts carry no ID: the id line names the part the user gives, so its reply proves nothing.
        if (m_plan.inputs.family == Family::p12)
            return fail(QStringLiteral("--expect-device does not go with p12 (p12 parts carry no ID)"));
        if (std::none_of(m_plan.steps.cbegin(), m_plan.steps.cend(),
                         [](const CliStep &step) { return step.changesChip; }))
            m_notes << QStringLiteral("--expect-device is ignored: no command changes the chip");
    }
    if (m_plan.watch) {
        const bool watchesFile = std::any_of(m_plan.steps.cbegin(), m_plan.steps.cend(), [](const CliStep &step) {
            return step.kind == CliStep::Kind::Upload && step.word != u"view";
        });
        if (!watchesFile)
            return fail(QStringLiteral("--watch needs a local file to watch (program FILE or verify FILE)"));
        // The rewrites are seen through Qt's file watcher, which knows a file by its name's text.
        for (const CliStep &step : std::as_const(m_plan.steps)) {
            if (step.kind == CliStep::Kind::Upload && holdsNonUtf8Bytes(step.path))
                return fail(
                    QStringLiteral("--watch needs file names in UTF-8 (give %1 through a link with a name that is)")
                        .arg(step.path));
        }
    }
    return true;
}

CliParseResult Parser::run() {
    while (m_at < m_args.size() && m_error.isEmpty()) {
        const QString arg = m_args.at(m_at++);
        if (!m_optionsEnded && arg.startsWith(QLatin1Char('-')) && arg.size() > 1)
            option(arg);
        else
            command(arg);
    }
    if (m_error.isEmpty())
        checkCombinations();
    if (m_error.isEmpty() && m_plan.action == CliPlan::Action::Run)
        build();
    return {m_plan, m_error, m_notes};
}

} // namespace

bool readUploadFile(const QString &path, bool check, CliStep &step, QString *error) {
    // The window takes a local file through the same function, so both faces refuse the same files alike.
    TakenHexFile file = takeLocalHexFile(path, check);
    if (file.verdict != TakenHexFile::Verdict::Taken) {
        *error = file.problem;
        return false;
    }
    step.hex = std::move(file.lines);
    step.sha256 = file.sha256;
    step.image = summarizeHex(step.hex, step.sha256);
    return true;
}

QString cliPortPath(const QString &name) {
    if (name.contains(QLatin1Char('/')))
        return QFileInfo(name).absoluteFilePath();
    return devicePathForName(name);
}

CliParseResult parseCli(const QStringList &args) {
    return parseCli(args, cliOptions());
}

CliParseResult parseCli(const QStringList &args, const QList<CliOption> &options) {
    return Parser(args, options).run();
}
