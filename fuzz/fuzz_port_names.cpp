// Fuzzes the rules on port names and line settings with arbitrary names, as a user types them or a system's port
// list reports them: LastPos, the port list's entries, device paths, new-port detection and the settings tables.
//
// Rules checked:
// - LastPos agrees with a plain search from the end;
// - a port list entry gives back the port name it was made from;
// - a device path is the name itself (a path) or lies under /dev;
// - the new port is the first scanned name that the known list lacks;
// - every settings lookup lands inside its table, and each table text (in any letter case) finds itself;
// - any setting, even one no row holds, shows as a row text that gives a setting of the table back.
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

void checkTable(const SettingTable &table, const QString &typed, FuzzInput &in) {
    const int row = table.rowOfText(typed);
    FUZZ_CHECK(row >= 0 && row < table.texts.size());
    if (!table.texts.contains(typed, Qt::CaseInsensitive))
        FUZZ_CHECK(row == table.fallback);
    for (int i = 0; i < table.texts.size(); ++i)
        FUZZ_CHECK(table.rowOfText(flipCase(table.texts.at(i), in)) == i);
}

// A setting's text is a row of its table, and that row's text gives a setting the table holds.
template <typename Value> void checkShown(const SettingTable &table, Value value, QString (*show)(Value)) {
    const QString text = show(value);
    FUZZ_CHECK(table.texts.contains(text));
    const qint32 back = table.values.at(table.rowOfText(text));
    FUZZ_CHECK(table.values.contains(qint32(value)) ? back == qint32(value) : text == table.texts.at(table.fallback));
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
    for (const SettingTable *table :
         {&baudRateTable(), &dataBitsTable(), &stopBitsTable(), &parityTable(), &flowControlTable()})
        checkTable(*table, typed, in);

    qint32 baud = 0;
    for (int i = 0; i < 3; ++i)
        baud = baud << 8 | in.byte();
    checkShown(baudRateTable(), baud, baudRateText);
    // Any value each enum can hold (its range of values: 4, 2, 3 and 2 bits), also those no table row holds; a value
    // beyond that range is no valid setting at all.
    checkShown(dataBitsTable(), QSerialPort::DataBits(in.byte() % 16), dataBitsText);
    checkShown(stopBitsTable(), QSerialPort::StopBits(in.byte() % 4), stopBitsText);
    checkShown(parityTable(), QSerialPort::Parity(in.byte() % 8), parityText);
    checkShown(flowControlTable(), QSerialPort::FlowControl(in.byte() % 4), flowControlText);
    return 0;
}
