// Parsing the command line's arguments into a plan. Every step says what its line is for (the connection builds the
// line); the checks here refuse what the window would never let through (a command the family does not offer, a
// value with a line break or a blank, a local file that is not a good hex file) so that a bad run sends nothing.
#include "CliPlan.h"

#include "box/BoxConnection.h"
#include "commands/HexCheck.h"
#include "commands/HexFile.h"
#include "serial/PortNames.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <type_traits>

namespace {

bool hasLineBreak(const QString &text) {
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

// Why a value the box reads as one word (a part, an osccal value, a file name on the box) is not one, or an empty
// string. A blank would split it: "--device 'PIC12F508 erase'" would make the box select the part and then erase.
QString notOneWord(const QString &value) {
    if (hasLineBreak(value))
        return QStringLiteral("holds a line break");
    for (const QChar c : value) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Control)
            return QStringLiteral("holds a control character (U+%1)")
                .arg(QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0')));
        if (c.isSpace())
            return QStringLiteral("holds a blank (the box reads it as one word)");
    }
    return QString();
}

// The device a port name means, so that ttyUSB0, /dev/ttyUSB0 and a link to it count as one port.
QString portKey(const QString &name) {
    const QString path = QDir::cleanPath(cliPortPath(name));
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

// The row of text in a setting table, letter case ignored; -1 when the table does not hold it.
int settingRow(const SettingTable &table, const QString &text) {
    for (int i = 0; i < table.texts.size(); ++i) {
        if (table.texts.at(i).compare(text, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

const CommandInfo *commandByCaption(const QString &caption) {
    for (const CommandInfo &command : commandCatalogue()) {
        if (caption == QLatin1String(command.caption))
            return &command;
    }
    return nullptr;
}

bool isDigits(const QString &text) {
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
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
    explicit Parser(const QStringList &args) : m_args(args) {}

    CliParseResult run();

private:
    bool fail(const QString &message) {
        if (m_error.isEmpty())
            m_error = message;
        return false;
    }
    // The option's value: glued to it, or the next argument. optionLike: a next argument starting with "-" may be the
    // value (a regular expression); otherwise it is taken for a forgotten value (--port -f p14) and refused.
    bool takeValue(const QString &option, QString &inlineValue, bool hasInline, QString &value,
                   bool optionLike = false);
    bool number(const QString &option, const QString &value, int min, int max, const char *unit, int &field);
    bool option(const QString &arg);
    bool checkCombinations();
    bool command(const QString &arg);
    bool build();
    bool buildStep(const PendingCommand &pending);
    bool readUpload(const QString &path, CliStep &step);

    QStringList m_args;
    qsizetype m_at = 0;
    CliPlan m_plan;
    QString m_error;
    bool m_optionsEnded = false; // after "--" every argument is a command or a command's argument
    QStringList m_portKeys;      // the devices of m_plan.ports, to refuse one given twice
    bool m_failOnGiven = false;
    bool m_noFailOnGiven = false;
    std::optional<CliPlan::Verbosity> m_verbosity; // the last of -q and -v given
    QStringList m_notes;
    QString m_family;
    QString m_mode;
    bool m_modeGiven = false;
    QList<PendingCommand> m_commands;
};

bool Parser::takeValue(const QString &option, QString &inlineValue, bool hasInline, QString &value, bool optionLike) {
    if (hasInline) {
        value = inlineValue;
        return true;
    }
    if (m_at >= m_args.size())
        return fail(QStringLiteral("%1 needs a value").arg(option));
    const QString next = m_args.at(m_at);
    if (!optionLike && next.size() > 1 && next.startsWith(QLatin1Char('-')))
        return fail(QStringLiteral("%1 needs a value, not the option %2 (a value that starts with \"-\" is given as "
                                   "%1=VALUE)")
                        .arg(option, next));
    value = next;
    ++m_at;
    return true;
}

// A whole number from min to max, digits only (no sign, no blanks).
bool Parser::number(const QString &option, const QString &value, int min, int max, const char *unit, int &field) {
    bool ok = isDigits(value);
    const int parsed = ok ? value.toInt(&ok) : 0;
    if (!ok || parsed < min || parsed > max)
        return fail(QStringLiteral("%1: \"%2\" is not a number of %3 (%4 to %5)")
                        .arg(option, value, QLatin1String(unit), QString::number(min), QString::number(max)));
    field = parsed;
    return true;
}

bool Parser::option(const QString &arg) {
    if (arg == u"--") {
        m_optionsEnded = true;
        return true;
    }
    QString name = arg;
    QString inlineValue;
    bool hasInline = false;
    if (arg.startsWith(u"--")) {
        // --name=value
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        hasInline = eq > 0;
        if (hasInline) {
            name = arg.left(eq);
            inlineValue = arg.mid(eq + 1);
        }
    } else if (arg.size() > 2) {
        // Short flags given together: -qv, -vq, -qq; the last one wins.
        if (QStringView(arg).mid(1).count(QLatin1Char('q')) + QStringView(arg).mid(1).count(QLatin1Char('v')) ==
            arg.size() - 1) {
            m_verbosity = arg.endsWith(QLatin1Char('q')) ? CliPlan::Verbosity::Quiet : CliPlan::Verbosity::Verbose;
            return true;
        }
        // A short option's value glued to it: -pttyUSB0, -fp16; -p=ttyUSB0 as well.
        name = arg.left(2);
        inlineValue = arg.mid(2);
        if (inlineValue.startsWith(QLatin1Char('=')))
            inlineValue.remove(0, 1);
        hasInline = true;
        if (name != u"-p" && name != u"-f")
            return fail(QStringLiteral("unknown option %1").arg(arg));
    }
    QString value;

    auto flag = [&](auto set) {
        if (hasInline)
            return fail(QStringLiteral("%1 takes no value").arg(name));
        set();
        return true;
    };
    auto setting = [&](const SettingTable &table, auto &field) {
        if (!takeValue(name, inlineValue, hasInline, value))
            return false;
        const int row = settingRow(table, value);
        if (row < 0)
            return fail(QStringLiteral("%1: \"%2\" is not one of %3").arg(name, value, table.texts.join(u", ")));
        field = std::remove_reference_t<decltype(field)>(table.values.at(row));
        return true;
    };

    if (name == u"--help" || name == u"-h")
        return flag([&] { m_plan.action = CliPlan::Action::Help; });
    if (name == u"--version" || name == u"-V")
        return flag([&] { m_plan.action = CliPlan::Action::Version; });
    if (name == u"--list-ports")
        return flag([&] { m_plan.action = CliPlan::Action::ListPorts; });
    if (name == u"--raw")
        return flag([&] { m_plan.raw = true; });
    if (name == u"--no-check")
        return flag([&] { m_plan.checkHex = false; });
    if (name == u"--json")
        return flag([&] { m_plan.json = true; });
    if (name == u"--no-fail-on")
        return flag([&] { m_noFailOnGiven = true; });
    if (name == u"--watch")
        return flag([&] { m_plan.watch = true; });
    if (name == u"--loop")
        return flag([&] { m_plan.loop = true; });
    if (name == u"--loop-delay") {
        int secs = 0;
        if (!takeValue(name, inlineValue, hasInline, value, true) || !number(name, value, 0, 86400, "seconds", secs))
            return false;
        m_plan.loopDelaySecs = secs;
        return true;
    }
    // -q and -v: the last one given wins.
    if (name == u"--quiet" || name == u"-q")
        return flag([&] { m_verbosity = CliPlan::Verbosity::Quiet; });
    if (name == u"--verbose" || name == u"-v")
        return flag([&] { m_verbosity = CliPlan::Verbosity::Verbose; });
    if (name == u"--wait-for-adapter") {
        // The number of seconds is optional: it is taken from the next argument only when that is a number.
        if (!hasInline && m_at < m_args.size() && isDigits(m_args.at(m_at))) {
            inlineValue = m_args.at(m_at++);
            hasInline = true;
        }
        if (!hasInline) {
            m_plan.waitForAdapterSecs = 0;
            return true;
        }
        int secs = 0;
        // Bounded so that the wait in milliseconds fits an int.
        if (!number(name, inlineValue, 1, 86400, "seconds", secs))
            return false;
        m_plan.waitForAdapterSecs = secs;
        return true;
    }
    if (name == u"--port" || name == u"-p") {
        if (!takeValue(name, inlineValue, hasInline, value))
            return false;
        if (hasLineBreak(value))
            return fail(QStringLiteral("the port name holds a line break"));
        if (value.trimmed().isEmpty())
            return fail(QStringLiteral("the port name is empty"));
        // Bytes that are not UTF-8 reach the program as U+FFFD: the name given could never be opened by that text.
        if (value.contains(QChar::ReplacementCharacter))
            return fail(QStringLiteral("the port name is not valid UTF-8 (give it through a link with a name that "
                                       "is)"));
        const QString key = portKey(value);
        const qsizetype same = m_portKeys.indexOf(key);
        if (same >= 0)
            return value == m_plan.ports.at(same)
                       ? fail(QStringLiteral("port %1 is given twice").arg(value))
                       : fail(
                             QStringLiteral("port %1 is given twice (as %2 and %1)").arg(value, m_plan.ports.at(same)));
        m_plan.ports << value;
        m_portKeys << key;
        return true;
    }
    if (name == u"--family" || name == u"-f")
        return takeValue(name, inlineValue, hasInline, m_family);
    if (name == u"--mode") {
        m_modeGiven = true;
        return takeValue(name, inlineValue, hasInline, m_mode);
    }
    if (name == u"--device") {
        if (!takeValue(name, inlineValue, hasInline, value))
            return false;
        const QString why = notOneWord(value);
        if (!why.isEmpty())
            return fail(QStringLiteral("the device name %1").arg(why));
        m_plan.inputs.deviceName = value;
        return true;
    }
    if (name == u"--timeout") {
        // Bounded so that the time in milliseconds fits an int.
        return takeValue(name, inlineValue, hasInline, value, true) &&
               number(name, value, 1, 86400, "seconds", m_plan.timeoutSecs);
    }
    if (name == u"--probe-timeout") {
        return takeValue(name, inlineValue, hasInline, value, true) &&
               number(name, value, 1, 60000, "milliseconds", m_plan.probeTimeoutMs);
    }
    if (name == u"--retries")
        return takeValue(name, inlineValue, hasInline, value, true) &&
               number(name, value, 0, 100, "retries", m_plan.retries);
    if (name == u"--fail-on") {
        if (!takeValue(name, inlineValue, hasInline, value, true))
            return false;
        const QRegularExpression re(value);
        if (value.isEmpty() || !re.isValid())
            return fail(QStringLiteral("--fail-on: \"%1\" is not a valid regular expression").arg(value));
        m_failOnGiven = true;
        m_plan.failOnMode = CliPlan::FailOn::Pattern;
        m_plan.failOn = value;
        return true;
    }
    if (name == u"--log") {
        if (!takeValue(name, inlineValue, hasInline, value))
            return false;
        if (value.isEmpty())
            return fail(QStringLiteral("--log needs a file name"));
        m_plan.logPath = value;
        return true;
    }
    if (name == u"--baud")
        return setting(baudRateTable(), m_plan.settings.baudRate);
    if (name == u"--data")
        return setting(dataBitsTable(), m_plan.settings.dataBits);
    if (name == u"--stop")
        return setting(stopBitsTable(), m_plan.settings.stopBits);
    if (name == u"--parity")
        return setting(parityTable(), m_plan.settings.parity);
    if (name == u"--flow")
        return setting(flowControlTable(), m_plan.settings.flowControl);
    return fail(QStringLiteral("unknown option %1").arg(arg));
}

// Options that contradict each other, whatever their order.
bool Parser::checkCombinations() {
    if (m_failOnGiven && m_noFailOnGiven)
        return fail(QStringLiteral("--fail-on and --no-fail-on exclude each other"));
    if (m_noFailOnGiven)
        m_plan.failOnMode = CliPlan::FailOn::Off;
    if (m_verbosity)
        m_plan.verbosity = *m_verbosity;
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
        step.request = {LineRequest::Kind::Free, nullptr, in, {}, pending.argument};
    } else if (pending.name == u"program" || pending.name == u"verify" || pending.name == u"view") {
        if (!needsDevice())
            return false;
        step.what = pending.name + QLatin1Char(' ') + pending.argument;
        if (pending.onBox) {
            step.request = {LineRequest::Kind::BoxFile, nullptr, in, pending.name, pending.argument};
        } else {
            // A name that is not a local file is refused, never passed on to the box as a name of its own.
            if (!QFileInfo::exists(pending.argument))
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
        if (!BoxConnection::lineFor(step.request))
            return fail(QStringLiteral("%1 is not offered for %2").arg(pending.name, prefix));
    }
    m_plan.steps << step;
    return true;
}

bool Parser::build() {
    if (m_commands.isEmpty()) {
        if (!m_family.isEmpty() || m_modeGiven)
            return fail(QStringLiteral("no command given"));
        return fail(QStringLiteral("nothing to do: give --port and --family and one or more commands"));
    }
    if (m_family.isEmpty())
        return fail(QStringLiteral("--family is required (p12, p14, n14, p16, n16, p24 or p32)"));
    // Family and mode words are taken in any case and sent as the box spells them, in lower case.
    const QString familyWord = m_family.toLower();
    const QString modeWord = m_mode.toLower();
    bool known = false;
    for (const FamilyInfo &info : families()) {
        if (familyWord == QLatin1String(info.prefix)) {
            m_plan.inputs.family = info.family;
            known = true;
        }
    }
    if (!known)
        return fail(QStringLiteral("unknown family \"%1\" (p12, p14, n14, p16, n16, p24 or p32)").arg(m_family));

    VoltageMode mode = VoltageMode::None;
    if (modeWord == u"lvp")
        mode = VoltageMode::Lvp;
    else if (modeWord == u"hvp")
        mode = VoltageMode::Hvp;
    else if (!modeWord.isEmpty() && modeWord != u"none")
        return fail(QStringLiteral("unknown mode \"%1\" (lvp, hvp or none)").arg(m_mode));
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
    if (m_plan.watch) {
        const bool watchesFile = std::any_of(m_plan.steps.cbegin(), m_plan.steps.cend(), [](const CliStep &step) {
            return step.kind == CliStep::Kind::Upload && step.word != u"view";
        });
        if (!watchesFile)
            return fail(QStringLiteral("--watch needs a local file to watch (program FILE or verify FILE)"));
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
    return Parser(args).run();
}

QString cliUsage() {
    return QStringLiteral(
        R"(Usage: tallowin-cli --port NAME --family FAMILY [OPTIONS] [--] COMMAND...
       tallowin-cli --list-ports

Sends commands to a PIC programmer box on a serial port, the same lines the Tallowin window sends, and prints
what the box answers. Several commands run in order over one connection; the run stops at the first that fails.

Options (a short option's value may follow it directly: -pttyUSB0, -fp16; "--" ends the options):
  -p, --port NAME         the box's port: ttyUSB0 (under /dev), COM1, or a path (any name with a "/": /dev/ttyUSB0,
                          ./box0); give it several times to run the same commands on several boxes at once
                          (output lines then start with the port name)
      --wait-for-adapter [SECONDS]
                          wait for a USB serial adapter to be plugged in and use its port (no limit without SECONDS;
                          also --wait-for-adapter=SECONDS)
      --watch             run the commands, then again after every rewrite of their local files (settled for
                          0.5 s) until Ctrl+C; a line and a record per round, the totals at the end
      --loop              round after round: with --wait-for-adapter on each adapter plugged in (then unplugged),
                          with --port after Enter or --loop-delay; the end of input or Ctrl+C ends the loop
      --loop-delay S      with --loop and --port: the next round after S seconds instead of Enter
      --baud RATE         57600 (default), 110 ... 921600
      --data BITS         8 (default), 7, 6, 5
      --stop BITS         1 (default), 1.5, 2
      --parity PARITY     none (default), odd, even, mark, space
      --flow FLOW         none (default), software, hardware
  -f, --family FAMILY     p12, p14, n14, p16, n16, p24 or p32 (any letter case)
      --mode MODE         lvp, hvp or none (default); p32 has none
      --device PART       the part p12 commands select, e.g. PIC12F508 (one word)
      --timeout SECONDS   how long one command may wait for the box's prompt (1 to 86400, default 300)
      --probe-timeout MS  how long the banner may take after the probe (1 to 60000, default 100)
      --retries N         probe again up to N times when the banner does not come (0 to 100, default 0)
      --fail-on REGEX     fail when a reply matches REGEX, e.g. --fail-on 'error|failed'
                          (default: when a reply holds one of the box's error words)
      --no-fail-on        judge commands by the prompt alone
      --no-check          stream local hex files as they stand, without checking them first
  -q, --quiet             fewer messages on standard error
  -v, --verbose           more messages on standard error (of -q and -v the last one given wins; -qv is -v)
      --json              one JSON record per command and a summary per port on standard output (in "reply",
                          bytes that are not UTF-8, ESC, NUL and the backslash are written as \xHH)
      --log FILE          append the same records, timestamped, to FILE
      --raw               pass the box's bytes through unchanged (otherwise control bytes are shown as \xHH)
      --list-ports        print the serial ports with the device behind each, and end
  -h, --help              print this help
  -V, --version           print the version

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
      finished, no further one was started
  130 interrupted by Ctrl+C; the port was closed (an upload is ended with its end marker first: temp.hex on
      the box then holds part of the file; do not program it by hand)
  143 ended by SIGTERM; the port was closed (likewise)
With several ports the exit code is that of the first port (in the order given) that failed. --loop ends with 0
only if every counted round passed (otherwise the code of the first that failed); --watch ends with 130.
)");
}
