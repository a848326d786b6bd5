// The five line-setting tables (baud rate, data bits, stop bits, parity, flow control) and their index rules.
#pragma once

#include <QSerialPort>
#include <QStringList>

// One table of texts as the settings dialog lists them; the position of a text is the setting's value.
struct SettingTable {
    QStringList texts;
    int fallback; // index that stands in for a text that matches no entry
};

const SettingTable &BaudRateTexts();    // 18 entries, "110" .. "921600", fallback 6 ("9600")
const SettingTable &DataBitsTexts();    // "8", "7", "6", "5"
const SettingTable &StopBitsTexts();    // "1", "1.5", "2"
const SettingTable &ParityTexts();      // "None", "Odd", "Even", "Mark", "Space"
const SettingTable &FlowControlTexts(); // "None", "Software", "HardWare"

// Index of text in its table, comparing with ASCII letters folded to capitals; no blanks removed.
int BaudRateIndex(const QString &text);
int DataBitsIndex(const QString &text);
int StopBitsIndex(const QString &text);
int ParityIndex(const QString &text);
int FlowControlIndex(const QString &text);

// The settings the port is opened with, as indices into the tables above.
struct LineSettings {
    int BaudRate = 11; // 57600
    int DataBits = 0;  // 8
    int StopBits = 0;  // 1
    int Parity = 0;    // none
    int FlowControl = 0;

    qint32 baudRate() const;
    QSerialPort::DataBits dataBits() const;
    QSerialPort::StopBits stopBits() const;
    QSerialPort::Parity parity() const;
    QSerialPort::FlowControl flowControl() const;
};
