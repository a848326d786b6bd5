// The five line-setting tables and the mapping from their indices to Qt Serial Port's settings.
#include "LineSettings.h"

namespace {

// Compares with only the ASCII letters a to z folded to capitals; other characters must match exactly.
QString foldAsciiUpper(QString text) {
    for (QChar &c : text) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 'a' + 'A');
    }
    return text;
}

int indexIn(const SettingTable &table, const QString &text) {
    const QString wanted = foldAsciiUpper(text);
    for (int i = 0; i < table.texts.size(); ++i) {
        if (foldAsciiUpper(table.texts.at(i)) == wanted)
            return i;
    }
    return table.fallback;
}

// An index outside its table means the table's fallback.
int checked(const SettingTable &table, int index) {
    return index >= 0 && index < table.texts.size() ? index : table.fallback;
}

} // namespace

const SettingTable &BaudRateTexts() {
    static const SettingTable table{{"110", "300", "600", "1200", "2400", "4800", "9600", "14400", "19200", "38400",
                                     "56000", "57600", "115200", "128000", "230400", "256000", "460800", "921600"},
                                    6};
    return table;
}

const SettingTable &DataBitsTexts() {
    static const SettingTable table{{"8", "7", "6", "5"}, 0};
    return table;
}

const SettingTable &StopBitsTexts() {
    static const SettingTable table{{"1", "1.5", "2"}, 0};
    return table;
}

const SettingTable &ParityTexts() {
    static const SettingTable table{{"None", "Odd", "Even", "Mark", "Space"}, 0};
    return table;
}

const SettingTable &FlowControlTexts() {
    static const SettingTable table{{"None", "Software", "HardWare"}, 0};
    return table;
}

int BaudRateIndex(const QString &text) {
    return indexIn(BaudRateTexts(), text);
}
int DataBitsIndex(const QString &text) {
    return indexIn(DataBitsTexts(), text);
}
int StopBitsIndex(const QString &text) {
    return indexIn(StopBitsTexts(), text);
}
int ParityIndex(const QString &text) {
    return indexIn(ParityTexts(), text);
}
int FlowControlIndex(const QString &text) {
    return indexIn(FlowControlTexts(), text);
}

qint32 LineSettings::baudRate() const {
    const SettingTable &table = BaudRateTexts();
    return table.texts.at(checked(table, BaudRate)).toInt();
}

QSerialPort::DataBits LineSettings::dataBits() const {
    static constexpr QSerialPort::DataBits bits[] = {QSerialPort::Data8, QSerialPort::Data7, QSerialPort::Data6,
                                                     QSerialPort::Data5};
    return bits[checked(DataBitsTexts(), DataBits)];
}

QSerialPort::StopBits LineSettings::stopBits() const {
    static constexpr QSerialPort::StopBits bits[] = {QSerialPort::OneStop, QSerialPort::OneAndHalfStop,
                                                     QSerialPort::TwoStop};
    return bits[checked(StopBitsTexts(), StopBits)];
}

QSerialPort::Parity LineSettings::parity() const {
    static constexpr QSerialPort::Parity parities[] = {QSerialPort::NoParity, QSerialPort::OddParity,
                                                       QSerialPort::EvenParity, QSerialPort::MarkParity,
                                                       QSerialPort::SpaceParity};
    return parities[checked(ParityTexts(), Parity)];
}

QSerialPort::FlowControl LineSettings::flowControl() const {
    static constexpr QSerialPort::FlowControl flows[] = {QSerialPort::NoFlowControl, QSerialPort::SoftwareControl,
                                                         QSerialPort::HardwareControl};
    return flows[checked(FlowControlTexts(), FlowControl)];
}
