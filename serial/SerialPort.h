// The serial port the box sits on: open and close with status reports, raw writes and reads, delivery of
// received data on the GUI thread.
#pragma once

#include "LineSettings.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class QSerialPort;

// Reasons of the status report; the window acts on HR_SerialClose, HR_Connect and HR_Wait only.
enum HookSerialReason : int {
    HR_SerialClose = 0,
    HR_Connect = 1,
    HR_CanRead = 2,
    HR_CanWrite = 3,
    HR_ReadCount = 4,
    HR_WriteCount = 5,
    HR_Wait = 6,
};

class SerialPort : public QObject {
    Q_OBJECT
public:
    explicit SerialPort(QObject *parent = nullptr);
    ~SerialPort() override;

    // The port name the next open uses ("COM3", "ttyUSB0" or a path); see devicePathForName().
    QString device() const;
    void setDevice(const QString &name);

    // Line settings used by the next open.
    LineSettings settings() const;
    void setSettings(const LineSettings &settings);

    bool isActive() const;

    // Opens the device with the current settings. On failure returns false with
    // "Could not open device <path>" in *error and reports nothing. On success reports
    // status(HR_Connect, path) before it returns. On an active port it does nothing at all and returns true.
    bool open(QString *error = nullptr);

    // Closes an active port and reports status(HR_SerialClose, path); does nothing on an inactive one.
    void close();

    // Queues every byte for sending and returns the count; sends nothing on a closed port.
    qint64 write(const QByteArray &bytes);
    // Pushes queued bytes out without the event loop, waiting at most msecs.
    bool flush(int msecs = 1000);

    // Whether received bytes wait to be read; never waits, false on a closed port.
    bool bytesWaiting();
    // Every byte that waits now, possibly none; never waits; empty on a closed port.
    QByteArray read();
    // Blocks up to msecs, dispatching no events, until bytes wait. False on time-out or when the port is gone.
    bool waitForBytes(int msecs);

    // Emits rxData() again soon if bytes still wait (for a reader that stood aside, such as an upload).
    void resumeDelivery();

    // The operating system handle of the open port, -1 when closed (tests read termios through it).
    int handle() const;

signals:
    // Received bytes wait. Delivered on the GUI thread; comes again while unread bytes remain.
    void rxData();
    // Status report: reason as HookSerialReason, value the device path for HR_SerialClose / HR_Connect.
    void status(int reason, const QString &value);

private:
    void onReadyRead();
    void onError(int error);
    void deliver();
    void queueDelivery();
    void closeNow();
    void closeAfterFailure();
    void rearmReading();
    void closeIfFailed();
    bool lineHungUp() const;
    qint64 kernelBytes() const;

    QSerialPort *m_port;
    QString m_device = QStringLiteral("COM1");
    QString m_openPath;
    LineSettings m_settings;
    bool m_delivering = false;
    bool m_deliveryQueued = false;
    bool m_lookAgain = false; // a delivery came due while the handler still ran
    bool m_failed = false;    // the line reported an error; the port closes at the next safe point
    bool m_closing = false;
    quint64 m_readCount = 0; // read() calls, to tell whether a handler took anything
};
