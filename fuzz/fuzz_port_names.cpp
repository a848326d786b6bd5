// Fuzzes the rules on port names and line settings with arbitrary names, as a user types them or a system's port
// list reports them: LastPos, the port list's entries, device paths, new-port detection and the settings tables.
//
// Rules checked:
// - LastPos agrees with a plain search from the end;
// - a port list entry gives back the port name it was made from;
// - a device path is the name itself (a path) or lies under /dev;
// - the new port is the first scanned name that the known list lacks;
// - every settings lookup lands inside its table, and each table text (in any letter case) finds itself;
// - any indices, even out of range, give valid line settings.
#include "FuzzInput.h"

#include "serial/LineSettings.h"
#include "serial/PortNames.h"

namespace {

int lastPosByHand(const QString &sub, const QString &s) {
    if (sub.isEmpty())
        return 0;
    for (qsizetype i = s.size() - sub.size(); i >= 0; --i) {
        if (QStringView(s).mid(i, sub.size()) == sub)
            return int(i) + 1;
    }
    return 0;
}

QString flipCase(QString text, FuzzInput &in) {
    for (QChar &c : text) {
        if (in.byte() & 1)
            c = c.isUpper() ? c.toLower() : c.toUpper();
    }
    return text;
}

void checkTable(const SettingTable &table, int (*lookup)(const QString &), const QString &typed, FuzzInput &in) {
    const int index = lookup(typed);
    FUZZ_CHECK(index >= 0 && index < table.texts.size());
    if (!table.texts.contains(typed, Qt::CaseInsensitive))
        FUZZ_CHECK(index == table.fallback);
    for (int i = 0; i < table.texts.size(); ++i)
        FUZZ_CHECK(lookup(flipCase(table.texts.at(i), in)) == i);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    const QString name = in.utf16(64);
    const QString friendly = in.utf16(200);
    const QString sub = in.utf16(8);

    FUZZ_CHECK(LastPos(sub, friendly) == lastPosByHand(sub, friendly));
    FUZZ_CHECK(LastPos(QString(), friendly) == 0);

    const QString entry = formatPortEntry(name, friendly);
    FUZZ_CHECK(entry.startsWith(name));
    FUZZ_CHECK(entry.size() >= 6);
    bool plainName = !name.isEmpty();
    for (const QChar c : name)
        plainName = plainName && c.unicode() > 32;
    if (plainName)
        FUZZ_CHECK(portNameFromEntry(entry) == name);
    const QString chosen = portNameFromEntry(friendly);
    FUZZ_CHECK(!chosen.contains(QLatin1Char(' ')));
    if (!chosen.isEmpty())
        FUZZ_CHECK(chosen.at(0).unicode() > 32 && chosen.back().unicode() > 32);

    const QString path = devicePathForName(name);
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')))
        FUZZ_CHECK(path == name);
    else
        FUZZ_CHECK(path.startsWith(QLatin1String("/dev/")));

    QStringList known, scanned;
    for (int i = in.byte() % 5; i > 0; --i)
        known.append(in.text(12));
    for (int i = in.byte() % 5; i > 0; --i)
        scanned.append(in.text(12));
    QString firstUnknown;
    for (const QString &port : scanned) {
        if (!known.contains(port, Qt::CaseInsensitive)) {
            firstUnknown = port;
            break;
        }
    }
    FUZZ_CHECK(FindNewPort(known, scanned) == firstUnknown);

    const QString typed = in.text(16);
    checkTable(BaudRateTexts(), BaudRateIndex, typed, in);
    checkTable(DataBitsTexts(), DataBitsIndex, typed, in);
    checkTable(StopBitsTexts(), StopBitsIndex, typed, in);
    checkTable(ParityTexts(), ParityIndex, typed, in);
    checkTable(FlowControlTexts(), FlowControlIndex, typed, in);

    LineSettings settings;
    settings.BaudRate = int(in.byte()) - 128;
    settings.DataBits = int(in.byte()) - 128;
    settings.StopBits = int(in.byte()) - 128;
    settings.Parity = int(in.byte()) - 128;
    settings.FlowControl = int(in.byte()) - 128;
    FUZZ_CHECK(settings.baudRate() >= 110);
    (void)settings.dataBits();
    (void)settings.stopBits();
    (void)settings.parity();
    (void)settings.flowControl();
    return 0;
}
