// Fuzzes tallowin-cli's argument parser: the input is split into arguments at NUL bytes.
//
// Rules checked for every plan the parser accepts:
// - no line of it holds a CR or LF, so every line is exactly one line for the box;
// - the values the box reads as one word (the device, the osccal value, the erase row, the name of a file on the
//   box) hold no blank and no control character;
// - a plan with steps has a port or an adapter wait, and no port twice;
// - the numbers are within their documented ranges, and a --fail-on pattern is a valid regular expression.
#include "FuzzInput.h"

#include "box/BoxConnection.h"
#include "cli/CliPlan.h"

#include <QDir>
#include <QRegularExpression>
#include <QSet>

namespace {

bool oneWord(const QString &value) {
    for (const QChar c : value) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Control || c.isSpace())
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    QStringList args;
    for (const QByteArray &part : QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)).split('\0'))
        args << QString::fromUtf8(part);

    const CliParseResult parsed = parseCli(args);
    if (!parsed.error.isEmpty() || parsed.plan.action != CliPlan::Action::Run)
        return 0;
    const CliPlan &plan = parsed.plan;

    FUZZ_CHECK(!plan.steps.isEmpty());
    FUZZ_CHECK(!plan.ports.isEmpty() || plan.waitForAdapterSecs);
    FUZZ_CHECK(plan.ports.isEmpty() || !plan.waitForAdapterSecs);
    QSet<QString> devices;
    for (const QString &port : plan.ports) {
        FUZZ_CHECK(!port.contains(QLatin1Char('\n')) && !port.contains(QLatin1Char('\r')));
        // The device each name opens: a name with a "/" is a path from the working folder, a bare name one under
        // /dev, so "x/" and "x" are two devices.
        devices.insert(QDir::cleanPath(cliPortPath(port)));
    }
    FUZZ_CHECK(devices.size() == plan.ports.size());

    FUZZ_CHECK(plan.inputs.deviceName.isEmpty() || oneWord(plan.inputs.deviceName));
    for (const CliStep &step : plan.steps) {
        // The line the connection builds for the step (an upload's line on temp.hex is built at its end).
        const QString line =
            step.kind == CliStep::Kind::Upload ? QString() : BoxConnection::lineFor(step.request).value_or(QString());
        FUZZ_CHECK(!line.contains(QLatin1Char('\r')) && !line.contains(QLatin1Char('\n')));
        if (step.kind == CliStep::Kind::Upload) {
            FUZZ_CHECK(!step.hex.isEmpty() && step.sha256.size() == 32);
            continue;
        }
        if (step.what.startsWith(QLatin1String("send ")))
            continue;
        // The catalogue's words and at most one value from the user, each a single word: "osccal write VALUE",
        // "erase ROW", "view NAME".
        FUZZ_CHECK(oneWord(QString(step.what).remove(QLatin1Char(' '))));
        FUZZ_CHECK(step.what.split(QLatin1Char(' ')).size() <= (step.what.startsWith(u"osccal write ") ? 3 : 2));
        FUZZ_CHECK(oneWord(QString(line).remove(QLatin1Char(' '))));
    }

    FUZZ_CHECK(plan.timeoutSecs >= 1 && plan.timeoutSecs <= 86400);
    FUZZ_CHECK(plan.probeTimeoutMs >= 1 && plan.probeTimeoutMs <= 60000);
    FUZZ_CHECK(plan.retries >= 0 && plan.retries <= 100);
    FUZZ_CHECK(!plan.waitForAdapterSecs || (*plan.waitForAdapterSecs >= 0 && *plan.waitForAdapterSecs <= 86400));
    if (plan.failOnMode == CliPlan::FailOn::Pattern)
        FUZZ_CHECK(!plan.failOn.isEmpty() && QRegularExpression(plan.failOn).isValid());
    return 0;
}
