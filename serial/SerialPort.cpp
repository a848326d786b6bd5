// The box's serial port on top of QSerialPort: open and close with status reports, raw reads and writes that work
// without an event loop, and delivery of received data on the GUI thread.
#include "SerialPort.h"

#include "PortNames.h"

#include <QDeadlineTimer>
#include <QSerialPort>

#include <poll.h>
#include <sys/ioctl.h>

namespace {

// Termios has no 1.5 stop bits (Qt sets one): a UART sends 1.5 for two stop bits with 5 data bits, the only width
// where 1.5 stop bits exist.
QSerialPort::StopBits stopBitsOnLine(const LineSettings &settings) {
    if (settings.stopBits() != QSerialPort::OneAndHalfStop)
        return settings.stopBits();
    return settings.dataBits() == QSerialPort::Data5 ? QSerialPort::TwoStop : QSerialPort::OneStop;
}

} // namespace

SerialPort::SerialPort(QObject *parent) : QObject(parent), m_port(new QSerialPort(this)) {
    connect(m_port, &QSerialPort::readyRead, this, &SerialPort::onReadyRead);
    connect(m_port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) { onError(e); });
}

SerialPort::~SerialPort() {
    // No status report from a dying object: the window that listens may be half gone.
    m_port->disconnect(this);
    m_port->close();
}

QString SerialPort::device() const {
    return m_device;
}
void SerialPort::setDevice(const QString &name) {
    m_device = name;
}
LineSettings SerialPort::settings() const {
    return m_settings;
}
void SerialPort::setSettings(const LineSettings &settings) {
    m_settings = settings;
}

bool SerialPort::isActive() const {
    return m_port->isOpen() && !m_failed;
}

bool SerialPort::open(QString *error) {
    if (isActive())
        return true;
    closeNow(); // a port that failed and waits for its queued close is closed (and reported) first

    const QString path = devicePathForName(m_device);
    m_port->setPortName(path);
    // Applied by QSerialPort::open, which fails (and closes again) when the line refuses one of them. The modem
    // lines DTR and RTS are left alone: pseudo-terminals refuse them, and the box does not need them.
    const bool applied = m_port->setBaudRate(m_settings.baudRate()) && m_port->setDataBits(m_settings.dataBits()) &&
                         m_port->setStopBits(stopBitsOnLine(m_settings)) && m_port->setParity(m_settings.parity()) &&
                         m_port->setFlowControl(m_settings.flowControl());
    if (!applied || !m_port->open(QIODevice::ReadWrite)) {
        if (m_port->isOpen()) // never left half open
            m_port->close();
        if (error)
            *error = QStringLiteral("Could not open device ") + path;
        return false;
    }
    m_failed = false;
    m_openPath = path;
    emit status(HR_Connect, path);
    return true;
}

void SerialPort::close() {
    closeNow();
}

void SerialPort::closeNow() {
    if (!m_port->isOpen())
        return;
    m_closing = true;
    m_port->close(); // restoring the old termios of a hung-up line fails and reports an error: ignored
    m_closing = false;
    m_failed = false;
    emit status(HR_SerialClose, m_openPath);
}

void SerialPort::onError(int error) {
    // Every timed-out wait reports TimeoutError; that is no fault of the line.
    if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError)
        return;
    if (m_closing || m_failed || !m_port->isOpen())
        return;
    // A notification that comes after the blocking calls below did its work (read() drained the line, or flush()
    // filled it, between the event loop's poll and the notifier's turn) fails with EAGAIN, which Qt reports as
    // ReadError, WriteError or (for EAGAIN itself) ResourceError. A line that has not hung up is fine then.
    const bool transient = error == QSerialPort::ReadError || error == QSerialPort::WriteError ||
                           error == QSerialPort::ResourceError;
    if (transient && !lineHungUp()) {
        if (error == QSerialPort::ResourceError)
            QMetaObject::invokeMethod(this, &SerialPort::rearmReading, Qt::QueuedConnection);
        return;
    }
    // Qt 6.4 keeps reporting ReadError in a busy loop on a hung-up line while the port stays open. Close on the
    // first error, but not from inside QSerialPort's own call chain: the blocking calls below close on their way
    // out, and the event loop closes through a queued call.
    m_failed = true;
    QMetaObject::invokeMethod(this, &SerialPort::closeAfterFailure, Qt::QueuedConnection);
}

void SerialPort::rearmReading() {
    if (!isActive())
        return;
    // After a ResourceError QSerialPort stops watching the line for input; its read path watches it again, and
    // with nothing buffered the read returns nothing.
    if (m_port->bytesAvailable() == 0)
        m_port->readAll();
    if (bytesWaiting())
        queueDelivery();
}

void SerialPort::closeAfterFailure() {
    if (m_failed)
        closeNow();
}

bool SerialPort::lineHungUp() const {
    pollfd p{int(m_port->handle()), POLLIN, 0};
    return ::poll(&p, 1, 0) < 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL));
}

qint64 SerialPort::write(const QByteArray &bytes) {
    if (!isActive())
        return 0;
    const qint64 queued = m_port->write(bytes);
    return queued < 0 ? 0 : queued;
}

bool SerialPort::flush(int msecs) {
    const QDeadlineTimer deadline(msecs);
    while (isActive() && m_port->bytesToWrite() > 0 && !deadline.hasExpired()) {
        if (!m_port->waitForBytesWritten(int(deadline.remainingTime())))
            break;
    }
    closeIfFailed();
    return isActive() && m_port->bytesToWrite() == 0;
}

qint64 SerialPort::kernelBytes() const {
    int count = 0;
    if (::ioctl(int(m_port->handle()), FIONREAD, &count) < 0)
        return 0;
    return count;
}

bool SerialPort::bytesWaiting() {
    if (!isActive())
        return false;
    return m_port->bytesAvailable() > 0 || kernelBytes() > 0;
}

QByteArray SerialPort::read() {
    if (!isActive())
        return {};
    // Bytes the event loop has not yet pulled into QSerialPort's buffer count as received too. The zero wait only
    // runs while the kernel holds some; the bound keeps a line that never falls quiet from holding us here.
    for (int round = 0; round < 64 && isActive() && kernelBytes() > 0; ++round)
        m_port->waitForReadyRead(0);
    closeIfFailed();
    ++m_readCount;
    return m_port->readAll();
}

bool SerialPort::waitForBytes(int msecs) {
    if (!isActive())
        return false;
    if (bytesWaiting())
        return true;
    // Emits readyRead synchronously; onReadyRead only queues a delivery, so no handler runs inside this call.
    const bool arrived = m_port->waitForReadyRead(msecs);
    closeIfFailed();
    return arrived && isActive();
}

void SerialPort::closeIfFailed() {
    if (m_failed)
        closeNow();
}

void SerialPort::resumeDelivery() {
    if (bytesWaiting())
        queueDelivery();
}

int SerialPort::handle() const {
    return m_port->isOpen() ? int(m_port->handle()) : -1;
}

void SerialPort::onReadyRead() {
    // The handler never runs inside readyRead: QIODevice does not emit readyRead again while one of its slots still
    // runs, so a handler that waits or pumps events there would miss what arrives meanwhile.
    queueDelivery();
}

void SerialPort::queueDelivery() {
    if (m_deliveryQueued)
        return;
    m_deliveryQueued = true;
    QMetaObject::invokeMethod(this, &SerialPort::deliver, Qt::QueuedConnection);
}

void SerialPort::deliver() {
    m_deliveryQueued = false;
    if (m_delivering) {
        // A handler pumps events: let it finish, then look again.
        m_lookAgain = true;
        return;
    }
    if (!bytesWaiting())
        return;
    m_delivering = true;
    m_lookAgain = false;
    const quint64 readsBefore = m_readCount;
    emit rxData();
    m_delivering = false;
    // Come again while unread bytes remain, but only if the handler took some: one that stood aside (an upload
    // owns the port) would otherwise be called in a busy loop. resumeDelivery() brings it back.
    if ((m_readCount != readsBefore || m_lookAgain) && bytesWaiting())
        queueDelivery();
}
