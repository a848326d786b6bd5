// The serial port the box sits on: open and close with status reports, raw writes and reads, delivery of
// received data on the port's thread.
#pragma once

#include "LineSettings.h"

#include <QBasicTimer>
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

class QSerialPort;
class QSocketNotifier;

// What the port reports about itself: it closed, it opened (connected), or something it waits for.
enum class PortEvent {
    Closed,
    Connected,
    Waiting,
};

class SerialPort : public QObject {
    Q_OBJECT
public:
    // The longest time received bytes may wait before rxData() while the line streams (see rxData()).
    static constexpr int MaxDeliveryDelayMs = 20;
    // The line discipline's buffer (N_TTY_BUF_SIZE): a delivery that takes this much found the line full.
    static constexpr int FullLineBuffer = 4096;
    // How long after the last full buffer the line is still served at every chunk rather than held.
    static constexpr int FastSourceSpellMs = 200;

    // A port belongs to the thread it was made on: the GUI thread in the window; in the command line the thread of
    // the run that owns it (a gang runs one per port). Its calls, timers and signals all happen there: "the port's
    // thread" below.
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
    // portEvent(PortEvent::Connected, path) before it returns. On an active port it does nothing at all and returns
    // true.
    bool open(QString *error = nullptr);

    // Closes an active port and reports portEvent(PortEvent::Closed, path); does nothing on an inactive one.
    void close();

    // Queues every byte for sending and returns the count; sends nothing on a closed port.
    qint64 write(const QByteArray &bytes);
    // Pushes queued bytes out without the event loop, waiting at most msecs.
    bool flush(int msecs = 1000);
    // Writes every byte now: straight to the line when nothing waits in the queue (one system call, where write()
    // and flush() arm and disarm the port's write watch for each line), else, and for what the line does not take
    // at once, through the queue, which the port's thread empties without waiting here. False when the port is closed
    // or fails.
    bool writeNow(const QByteArray &bytes);

    // Whether received bytes wait to be read; never waits, false on a closed port.
    bool bytesWaiting();
    // Every byte that waits now, possibly none; never waits; empty on a closed port.
    QByteArray read();
    // Blocks up to msecs, dispatching no events, until bytes wait. False on time-out or when the port is gone.
    bool waitForBytes(int msecs);

    // Emits rxData() again soon if bytes still wait (for a reader that stood aside, such as an upload).
    void resumeDelivery();

    // Whether received data may be held back while the line streams (see rxData()); on by default. The console
    // benchmark measures the window with and without it.
    void setReceiveHold(bool allowed);
    bool receiveHoldAllowed() const { return m_holdAllowed; }
    // Whether this open can hold received data back: the hold switches QSerialPort's own notifier for the line off
    // and on, which Qt does not document, and the port finds it among QSerialPort's children. Without it (a Qt that
    // keeps its notifier elsewhere, or a port off the main thread: the command line's) every chunk is delivered as it
    // comes.
    bool receiveHoldAvailable() const;

    // Whether the driver of the open port granted low latency (ASYNC_LOW_LATENCY, asked for on every open): an FTDI
    // adapter then hands received bytes over after 1 ms, not 16. Pseudo-terminals and some drivers refuse it.
    bool lowLatency() const;

    // The operating system handle of the open port, -1 when closed (tests read termios through it).
    int handle() const;

signals:
    // Received bytes wait. Delivered on the port's thread; comes again while unread bytes remain.
    // The first chunks after a quiet spell come at once. Once chunks follow each other closely (two within
    // MaxDeliveryDelayMs) the line is looked at every MaxDeliveryDelayMs instead of at every chunk, so one call
    // takes several chunks. A source that fills the kernel's line buffer (FullLineBuffer) between two looks is
    // served at every chunk instead, until it has not done so for FastSourceSpellMs. Before the port's thread handles a
    // timer, a socket notice, a queued call or the user's input, every byte that has arrived is delivered first:
    // timers and handlers see the data they saw before.
    void rxData();
    // A report about the port: value is the device path for Closed and Connected.
    void portEvent(PortEvent event, const QString &value);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    class Blocking;

    void onReadyRead();
    void onError(int error);
    bool deliver(bool knownWaiting = false);
    void queueDelivery();
    void onDeliveryDue();
    void delivered(bool tookSome, bool streaming);
    void catchUp(bool lookIsDue);
    bool canHold() const;
    void startHolding();
    void stopHolding(bool watchAgain = true);
    short lineEvents() const;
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
    int m_blocking = 0;                       // depth of our own blocking calls (read, waitForBytes, flush) now running
    QPointer<QSocketNotifier> m_lineNotifier; // QSerialPort's watch on the line for input
    QBasicTimer m_holdTimer;
    bool m_holdAllowed = true;
    bool m_lowLatency = false;       // the driver granted ASYNC_LOW_LATENCY on this open
    bool m_restoreLatency = false;   // we set the flag, so close clears it again
    bool m_holding = false;          // the line's notifier is off; m_holdTimer or another event looks at the line
    QElapsedTimer m_sinceDelivery;   // since the last delivery that took bytes
    QElapsedTimer m_sinceFullBuffer; // since the last delivery that took a full line buffer or more
    quint64 m_bytesTaken = 0;        // bytes read() returned, in all
    quint64 m_readCount = 0;         // read() calls, to tell whether a handler took anything
};
