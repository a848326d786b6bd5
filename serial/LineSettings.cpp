// The five line-setting tables and the rules between their texts and the port's settings.
#include "LineSettings.h"

namespace {

// Compares with only the ASCII letters a to z folded to capitals; other characters must match exactly.
QString foldAsciiUpper(QString text) {
    // The parameter is a copy, so folding in place leaves the caller's string and the table's rows
    // unchanged.
    for (QChar &c : text) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 'a' + 'A');
    }
    return text;
}

// A lookup cannot fail: an unknown text lands on the fallback row. The at() call needs values to
// have an entry for each row of texts, and fallback to be a valid row.
qint32 valueOfText(const SettingTable &table, const QString &text) {
    return table.values.at(table.rowOfText(text));
}

QString textOfValue(const SettingTable &table, qint32 value) {
    return table.texts.at(table.rowOfValue(value));
}

} // namespace

int SettingTable::rowOfText(const QString &text) const {
    const QString wanted = foldAsciiUpper(text);
    for (int row = 0; row < texts.size(); ++row) {
        // Both sides are folded because the rows are in mixed case themselves: "hardware" finds
        // "HardWare" as HARDWARE.
        if (foldAsciiUpper(texts.at(row)) == wanted)
            return row;
    }
    return fallback;
}

int SettingTable::rowOfValue(qint32 value) const {
    // indexOf() gives -1 for a value that is not listed, which must not reach at() as a row.
    const qsizetype row = values.indexOf(value);
    return row >= 0 ? int(row) : fallback;
}

const SettingTable &baudRateTable() {
    static const SettingTable table = [] {
        SettingTable t{{"110", "300", "600", "1200", "2400", "4800", "9600", "14400", "19200", "38400", "56000",
                        "57600", "115200", "128000", "230400", "256000", "460800", "921600"},
                       {},
                       6};
        // The numbers are derived from the texts in row order, so the two lists cannot drift
        // apart. Fallback row 6, counted from 0, is "9600"; a row inserted before it would shift
        // that.
        for (const QString &text : t.texts)
            t.values.append(text.toInt());
        return t;
    }();
    return table;
}

const SettingTable &dataBitsTable() {
    static const SettingTable table{
        {"8", "7", "6", "5"}, {QSerialPort::Data8, QSerialPort::Data7, QSerialPort::Data6, QSerialPort::Data5}, 0};
    return table;
}

const SettingTable &stopBitsTable() {
    // Texts and values pair up by position, not by the enumerators' numbers: OneAndHalfStop is 3
    // but sits in row 1, before TwoStop, which is 2.
    static const SettingTable table{
        {"1", "1.5", "2"}, {QSerialPort::OneStop, QSerialPort::OneAndHalfStop, QSerialPort::TwoStop}, 0};
    return table;
}

const SettingTable &parityTable() {
    static const SettingTable table{{"None", "Odd", "Even", "Mark", "Space"},
                                    {QSerialPort::NoParity, QSerialPort::OddParity, QSerialPort::EvenParity,
                                     QSerialPort::MarkParity, QSerialPort::SpaceParity},
                                    0};
    return table;
}

const SettingTable &flowControlTable() {
    static const SettingTable table{
        {"None", "Software", "HardWare"},
        {QSerialPort::NoFlowControl, QSerialPort::SoftwareControl, QSerialPort::HardwareControl},
        0};
    return table;
}

// A typed "115200 " with a trailing blank matches no row and gives 9600.
qint32 baudRateFromText(const QString &text) {
    return valueOfText(baudRateTable(), text);
}
QSerialPort::DataBits dataBitsFromText(const QString &text) {
    // The cast yields a real enumerator, since the table holds nothing else, fallback row
    // included.
    return QSerialPort::DataBits(valueOfText(dataBitsTable(), text));
}
QSerialPort::StopBits stopBitsFromText(const QString &text) {
    return QSerialPort::StopBits(valueOfText(stopBitsTable(), text));
}
QSerialPort::Parity parityFromText(const QString &text) {
    return QSerialPort::Parity(valueOfText(parityTable(), text));
}
QSerialPort::FlowControl flowControlFromText(const QString &text) {
    return QSerialPort::FlowControl(valueOfText(flowControlTable(), text));
}

// A rate outside the table, such as 250000, shows as "9600", so converting that text back does not
// restore it.
QString baudRateText(qint32 baudRate) {
    return textOfValue(baudRateTable(), baudRate);
}
QString dataBitsText(QSerialPort::DataBits dataBits) {
    return textOfValue(dataBitsTable(), dataBits);
}
QString stopBitsText(QSerialPort::StopBits stopBits) {
    return textOfValue(stopBitsTable(), stopBits);
}
QString parityText(QSerialPort::Parity parity) {
    return textOfValue(parityTable(), parity);
}
QString flowControlText(QSerialPort::FlowControl flowControl) {
    return textOfValue(flowControlTable(), flowControl);
}
