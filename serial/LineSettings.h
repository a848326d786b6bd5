// The line settings the port opens with, and the five tables (baud rate, data bits, stop bits, parity, flow
// control) that map the settings dialog's texts to them.
#pragma once

#include <QList>
#include <QSerialPort>
#include <QStringList>

// One table as the settings dialog lists it: each row a text and the setting it stands for (the baud rate, or the
// QSerialPort enum's value).
struct SettingTable {
    QStringList texts;
    QList<qint32> values;
    int fallback; // the row that stands in for a text or a value that matches no row

    // The row whose text equals text with ASCII letters folded to capitals (no blanks removed), else fallback.
    int rowOfText(const QString &text) const;
    // The row that holds value, else fallback.
    int rowOfValue(qint32 value) const;
};

const SettingTable &baudRateTable();    // 18 rows, "110" .. "921600", fallback "9600"
const SettingTable &dataBitsTable();    // "8", "7", "6", "5"
const SettingTable &stopBitsTable();    // "1", "1.5", "2"
const SettingTable &parityTable();      // "None", "Odd", "Even", "Mark", "Space"
const SettingTable &flowControlTable(); // "None", "Software", "HardWare"

// The setting a typed text stands for, by the table's row rule: a text that matches no row gives the fallback.
qint32 baudRateFromText(const QString &text);
QSerialPort::DataBits dataBitsFromText(const QString &text);
QSerialPort::StopBits stopBitsFromText(const QString &text);
QSerialPort::Parity parityFromText(const QString &text);
QSerialPort::FlowControl flowControlFromText(const QString &text);

// The row text that shows a setting; a value no row holds shows as the fallback row.
QString baudRateText(qint32 baudRate);
QString dataBitsText(QSerialPort::DataBits dataBits);
QString stopBitsText(QSerialPort::StopBits stopBits);
QString parityText(QSerialPort::Parity parity);
QString flowControlText(QSerialPort::FlowControl flowControl);

// The settings the port is opened with.
struct LineSettings {
    qint32 baudRate = 57600;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::FlowControl flowControl = QSerialPort::NoFlowControl;

    bool operator==(const LineSettings &other) const = default;
};
