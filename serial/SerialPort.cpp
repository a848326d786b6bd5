// The box's serial port on top of QSerialPort: open and close with status reports, raw reads and writes that work
// without an event loop, and delivery of received data on the port's thread (see SerialPort.h).
#include "SerialPort.h"

#include "PortNames.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QTimerEvent>

#include <cerrno>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Termios has no 1.5 stop bits (Qt sets one): a UART sends 1.5 for two stop bits with 5 data bits, the only width
// where 1.5 stop bits exist.
QSerialPort::StopBits stopBitsOnLine(const LineSettings &settings) {
    if (settings.stopBits != QSerialPort::OneAndHalfStop)
        return settings.stopBits;
    return settings.dataBits == QSerialPort::Data5 ? QSerialPort::TwoStop : QSerialPort::OneStop;
}

// Events whose handlers may act on what the box said: timers (the exchange's ticks, the probe's watchdog), other
// sockets (hot-plug notices), queued calls and the user's input. Bytes held back are delivered before any of them.
bool mayActOnReceivedData(const QEvent *event) {
    switch (event->type()) {
    case QEvent::Timer:
    case QEvent::SockAct:
    case QEvent::MetaCall:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
        return true;
    default:
        return false;
    }
}

// QSerialPort's notifier that watches the line for input; it exists while the port is open. Qt 6.4 deletes a
// closed line's notifier at once; one that let go of it with deleteLater() would leave it among the children after
// a close and an open in one pass (no event loop turn between), possibly on the same descriptor number. The newest
// on the line's descriptor is the live one.
QSocketNotifier *readNotifierOf(QSerialPort *port) {
    const QList<QSocketNotifier *> notifiers = port->findChildren<QSocketNotifier *>(Qt::FindDirectChildrenOnly);
    for (auto it = notifiers.crbegin(); it != notifiers.crend(); ++it) {
        if ((*it)->type() == QSocketNotifier::Read && (*it)->socket() == port->handle())
            return *it;
    }
    return nullptr;
}

// Sets or clears ASYNC_LOW_LATENCY on the line and reads it back; false where the driver refuses (a pseudo-terminal
// answers ENOTTY) or ignores the flag. With the flag the FTDI driver hands received bytes over after 1 ms instead of
// its 16 ms latency timer; the flag is among those the owner of the port may change without privileges.
bool setLowLatency(int fd, bool on, bool *wasOn = nullptr) {
    serial_struct info{};
    if (::ioctl(fd, TIOCGSERIAL, &info) < 0)
        return false;
    if (wasOn)
        *wasOn = info.flags & ASYNC_LOW_LATENCY;
    if (bool(info.flags & ASYNC_LOW_LATENCY) != on) {
        info.flags ^= ASYNC_LOW_LATENCY;
        if (::ioctl(fd, TIOCSSERIAL, &info) < 0 || ::ioctl(fd, TIOCGSERIAL, &info) < 0)
            return false;
    }
    return bool(info.flags & ASYNC_LOW_LATENCY) == on;
}

} // namespace

// Marks a blocking call of ours for as long as it runs; see onReadyRead().
class SerialPort::Blocking {
public:
    explicit Blocking(SerialPort *port) : m_port(port) { ++m_port->m_blocking; }
    ~Blocking() { --m_port->m_blocking; }
    Blocking(const Blocking &) = delete;
    Blocking &operator=(const Blocking &) = delete;

private:
    SerialPort *m_port;
};

SerialPort::SerialPort(QObject *parent) : QObject(parent), m_port(new QSerialPort(this)) {
    connect(m_port, &QSerialPort::readyRead, this, &SerialPort::onReadyRead);
    connect(m_port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) { onError(e); });
}

SerialPort::~SerialPort() {
    stopHolding(false);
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
    const bool applied = m_port->setBaudRate(m_settings.baudRate) && m_port->setDataBits(m_settings.dataBits) &&
                         m_port->setStopBits(stopBitsOnLine(m_settings)) && m_port->setParity(m_settings.parity) &&
                         m_port->setFlowControl(m_settings.flowControl);
    if (!applied || !m_port->open(QIODevice::ReadWrite)) {
        if (m_port->isOpen()) // never left half open
            m_port->close();
        if (error)
            *error = QStringLiteral("Could not open device ") + path;
        return false;
    }
    m_failed = false;
    m_openPath = path;
    bool wasOn = false;
    m_lowLatency = setLowLatency(int(m_port->handle()), true, &wasOn);
    m_restoreLatency = m_lowLatency && !wasOn;
    m_lineNotifier = readNotifierOf(m_port);
    m_sinceDelivery.invalidate();
    m_sinceFullBuffer.invalidate();
    emit portEvent(PortEvent::Connected, path);
    return true;
}

void SerialPort::close() {
    closeNow();
}

void SerialPort::closeNow() {
    if (!m_port->isOpen())
        return;
    stopHolding(false);
    // The flag outlives the open file: the next program on the port gets the driver's usual behaviour back. On a
    // line that is gone this fails, quietly.
    if (m_restoreLatency)
        setLowLatency(int(m_port->handle()), false);
    m_lowLatency = m_restoreLatency = false;
    m_closing = true;
    m_port->close(); // restoring the old termios of a hung-up line fails and reports an error: ignored
    m_closing = false;
    m_failed = false;
    emit portEvent(PortEvent::Closed, m_openPath);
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
    const bool transient =
        error == QSerialPort::ReadError || error == QSerialPort::WriteError || error == QSerialPort::ResourceError;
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
    // While a delivery is held back the line is unwatched on purpose; the end of the hold watches it again.
    if (!isActive() || m_holding)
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
    const Blocking blocking(this);
    const QDeadlineTimer deadline(msecs);
    while (isActive() && m_port->bytesToWrite() > 0 && !deadline.hasExpired()) {
        if (!m_port->waitForBytesWritten(int(deadline.remainingTime())))
            break;
    }
    closeIfFailed();
    return isActive() && m_port->bytesToWrite() == 0;
}

bool SerialPort::writeNow(const QByteArray &bytes) {
    if (!isActive())
        return false;
    qsizetype done = 0;
    if (m_port->bytesToWrite() == 0) {
        const Blocking blocking(this);
        const ssize_t n = ::write(int(m_port->handle()), bytes.constData(), size_t(bytes.size()));
        if (n > 0)
            done = n;
        else if (n < 0 && errno != EAGAIN && errno != EINTR && lineHungUp())
            m_failed = true;
        closeIfFailed();
    }
    if (done == bytes.size())
        return true;
    // What the line did not take at once goes through the queue, which the port's thread empties as the line takes it.
    write(bytes.mid(done));
    return isActive();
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
    const Blocking blocking(this);
    // First what QSerialPort has buffered, taken without its read path: that would watch the line again, which must
    // stay unwatched while a delivery is held back.
    QByteArray bytes;
    if (const qint64 buffered = m_port->bytesAvailable(); buffered > 0)
        bytes = m_port->read(buffered);
    // Then what the kernel holds, straight from the line, until it reports nothing waiting: more than the line
    // discipline's 4 KiB may be queued behind a full buffer. The bound keeps a line that never falls quiet from
    // holding us here.
    const int fd = int(m_port->handle());
    for (int round = 0; round < 64; ++round) {
        const qint64 waiting = kernelBytes();
        if (waiting <= 0)
            break;
        const qsizetype at = bytes.size();
        bytes.resize(at + waiting);
        const ssize_t got = ::read(fd, bytes.data() + at, size_t(waiting));
        bytes.resize(at + qMax<ssize_t>(got, 0));
        if (got <= 0) {
            if (got < 0 && errno != EAGAIN && errno != EINTR && lineHungUp())
                m_failed = true;
            break;
        }
    }
    closeIfFailed();
    ++m_readCount;
    m_bytesTaken += bytes.size();
    return bytes;
}

bool SerialPort::waitForBytes(int msecs) {
    if (!isActive())
        return false;
    if (bytesWaiting())
        return true;
    // Emits readyRead synchronously; onReadyRead only queues a delivery then, so no handler runs inside this call.
    const Blocking blocking(this);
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

void SerialPort::setReceiveHold(bool allowed) {
    m_holdAllowed = allowed;
    if (!allowed)
        stopHolding();
}

bool SerialPort::receiveHoldAvailable() const {
    return isActive() && canHold();
}

bool SerialPort::lowLatency() const {
    return m_lowLatency && isActive();
}

int SerialPort::handle() const {
    return m_port->isOpen() ? int(m_port->handle()) : -1;
}

void SerialPort::onReadyRead() {
    // Inside our own blocking calls no handler may run (they dispatch no events, and a handler there could take the
    // bytes the blocking reader waits for): the delivery waits for the event loop.
    if (m_blocking > 0) {
        queueDelivery();
        return;
    }
    // From the event loop the handler runs at once, in the wake-up that brought the bytes: a queued call would cost a
    // second pass of the event loop for every chunk. QIODevice does not emit readyRead again while this runs, so
    // what a handler that waits or pumps events lets pile up in the buffer is delivered once it returns.
    const bool streaming = m_sinceDelivery.isValid() && !m_sinceDelivery.hasExpired(MaxDeliveryDelayMs);
    delivered(deliver(true), streaming);
}

void SerialPort::queueDelivery() {
    if (m_deliveryQueued)
        return;
    m_deliveryQueued = true;
    QMetaObject::invokeMethod(this, &SerialPort::onDeliveryDue, Qt::QueuedConnection);
}

void SerialPort::onDeliveryDue() {
    m_deliveryQueued = false;
    deliver();
}

bool SerialPort::deliver(bool knownWaiting) {
    if (m_delivering) {
        // A handler pumps events: let it finish, then look again.
        m_lookAgain = true;
        return false;
    }
    if (!knownWaiting && !bytesWaiting())
        return false;
    m_delivering = true;
    m_lookAgain = false;
    const quint64 readsBefore = m_readCount;
    const quint64 takenBefore = m_bytesTaken;
    emit rxData();
    m_delivering = false;
    const bool tookSome = m_readCount != readsBefore;
    if (m_bytesTaken - takenBefore >= FullLineBuffer)
        m_sinceFullBuffer.start();
    // Come again while unread bytes remain, but only if the handler took some: one that stood aside (an upload
    // owns the port) would otherwise be called in a busy loop. resumeDelivery() brings it back. Bytes still in the
    // kernel need no look here: the line's notifier, or the hold below, reports them.
    if ((tookSome || m_lookAgain) && isActive() && m_port->bytesAvailable() > 0)
        queueDelivery();
    return tookSome;
}

// Every wake-up costs the GUI thread far more than the bytes it brings, and a line at full speed brings a chunk
// every few milliseconds. So once chunks follow each other closely the line's notifier is switched off and the
// line is looked at MaxDeliveryDelayMs after the last delivery instead, which takes all the chunks that came
// meanwhile in one call. Bytes never wait past that bound, nor past any event that might act on them (see
// mayActOnReceivedData); an empty look, a hang-up or a handler that stands aside watch the line again. A source
// that fills the line buffer between looks would be held to one buffer per look (a pty hands out 4 KiB per read:
// some 0.2 MB/s), so while deliveries find the buffer full the notifier serves every chunk.
void SerialPort::delivered(bool tookSome, bool streaming) {
    if (!tookSome || !isActive()) {
        stopHolding();
        return;
    }
    m_sinceDelivery.start();
    // A source that fills the kernel's buffer between two looks is faster than any pace of looking: the line's
    // notifier serves it, and holding waits until it has not filled the buffer for a while.
    const bool fastSource = m_sinceFullBuffer.isValid() && !m_sinceFullBuffer.hasExpired(FastSourceSpellMs);
    if (fastSource)
        stopHolding();
    else if (m_holdAllowed && (m_holding || (streaming && canHold())))
        startHolding();
}

bool SerialPort::canHold() const {
    // The catch-up before other events needs the application's event filter, which only sees the main thread.
    const QCoreApplication *app = QCoreApplication::instance();
    return m_lineNotifier && app && thread() == app->thread();
}

void SerialPort::startHolding() {
    if (!m_holding) {
        m_holding = true;
        m_lineNotifier->setEnabled(false);
        QCoreApplication::instance()->installEventFilter(this);
    }
    m_holdTimer.start(MaxDeliveryDelayMs, Qt::PreciseTimer, this);
}

void SerialPort::stopHolding(bool watchAgain) {
    if (!m_holding)
        return;
    m_holding = false;
    m_holdTimer.stop();
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
    if (watchAgain && m_lineNotifier && isActive())
        m_lineNotifier->setEnabled(true);
}

short SerialPort::lineEvents() const {
    pollfd p{int(m_port->handle()), POLLIN, 0};
    return ::poll(&p, 1, 0) < 0 ? short(POLLERR) : p.revents;
}

void SerialPort::catchUp(bool lookIsDue) {
    const short events = lineEvents();
    // A hang-up goes the usual way: the notifier reports it and the port closes on the error. A due look that finds
    // nothing ends the hold; before another event, nothing waiting leaves the hold as it is.
    if ((events & (POLLHUP | POLLERR | POLLNVAL)) || (lookIsDue && !(events & POLLIN)))
        stopHolding();
    else if (events & POLLIN)
        delivered(deliver(true), true);
}

void SerialPort::timerEvent(QTimerEvent *event) {
    if (event->timerId() != m_holdTimer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    catchUp(true);
}

bool SerialPort::eventFilter(QObject *watched, QEvent *event) {
    // Installed only while holding. Inside a handler the catch-up waits for the handler to return.
    if (m_holding && !m_delivering && watched != this && mayActOnReceivedData(event))
        catchUp(false);
    return QObject::eventFilter(watched, event);
}
