// The serial port against a simulated box on a real pseudo-terminal: open and close reports, writes, reads and
// waits without an event loop, received-data delivery, hang-up, and the line settings as the kernel sees them.
#include "serial/SerialPort.h"
#include "tools/boxsim/BoxSimulator.h"
#include "tools/boxsim/Pty.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <asm/termbits.h> // termios2: the line's speed as a number, custom rates included
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <linux/serial.h>
#include <memory>
#include <sys/ioctl.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace {

// One box on its pseudo-terminal and the port that talks to it.
struct Rig {
    BoxSimulator box;
    SerialPort port;
    QSignalSpy status{&port, &SerialPort::portEvent};

    bool start(const BoxBehaviour &behaviour = {}) {
        if (!box.start(behaviour))
            return false;
        port.setDevice(box.portPath());
        return true;
    }
    bool startAndOpen(const BoxBehaviour &behaviour = {}) {
        const bool opened = start(behaviour) && port.open();
        status.clear();
        return opened;
    }
    int closeReports() const {
        int count = 0;
        for (const QList<QVariant> &args : status)
            count += args.at(0).value<PortEvent>() == PortEvent::Closed;
        return count;
    }
};

// The port on a bare pseudo-terminal whose other end the test writes itself, at times it chooses.
struct Line {
    Pty pty;
    SerialPort port;

    bool open() {
        if (!pty.open())
            return false;
        port.setDevice(pty.slavePath());
        return port.open();
    }
    bool write(const QByteArray &bytes) { return pty.write(bytes); }
};

using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Writes the chunks into the line `spacingMs` apart on a thread of its own and notes when each went in.
class PacedWriter {
public:
    PacedWriter(Line &line, QList<QByteArray> chunks, int spacingMs)
        : m_times(chunks.size()), m_thread([this, &line, chunks, spacingMs] {
              timespec next{};
              clock_gettime(CLOCK_MONOTONIC, &next);
              for (qsizetype i = 0; i < chunks.size(); ++i) {
                  if (i > 0) {
                      next.tv_nsec += spacingMs * 1000000L;
                      next.tv_sec += next.tv_nsec / 1000000000L;
                      next.tv_nsec %= 1000000000L;
                      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
                  }
                  m_times[i] = Clock::now();
                  line.write(chunks[i]);
              }
          }) {}
    ~PacedWriter() { join(); }
    void join() {
        if (m_thread.joinable())
            m_thread.join();
    }
    // When chunk i went into the line; valid after join().
    Clock::time_point at(qsizetype i) const { return m_times[i]; }

private:
    std::vector<Clock::time_point> m_times;
    std::thread m_thread;
};

// Every delivery: when it came and how many bytes had arrived in all by then.
struct Deliveries {
    QByteArray got;
    QList<QPair<Clock::time_point, qsizetype>> calls;

    void take(SerialPort &port) {
        got += port.read();
        calls.append({Clock::now(), got.size()});
    }
    // When the byte at offset `end - 1` was delivered.
    Clock::time_point deliveredAt(qsizetype end) const {
        for (const auto &[at, total] : calls) {
            if (total >= end)
                return at;
        }
        return Clock::time_point::max();
    }
};

// Runs only the event loop, with no timer of the test's own, until done() holds after a delivery; false when
// that took longer than msecs. Only the port's own look at the line can then deliver what it holds back.
bool runUntilDelivered(SerialPort &port, const std::function<bool()> &done, int msecs) {
    QEventLoop loop;
    bool timedOut = false;
    QObject::connect(&port, &SerialPort::rxData, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(msecs, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    if (!done())
        loop.exec();
    return !timedOut && done();
}

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

// Received bytes that still lie in the kernel, not yet taken into the port's buffer.
int kernelBytes(int fd) {
    int waiting = -1;
    return ::ioctl(fd, FIONREAD, &waiting) == 0 ? waiting : -1;
}

// Waits without an event loop until the kernel holds count bytes for the port.
bool waitForKernelBytes(int fd, int count) {
    const QDeadlineTimer deadline(5000);
    while (kernelBytes(fd) < count && !deadline.hasExpired())
        QThread::msleep(1);
    return kernelBytes(fd) >= count;
}

// Reads without an event loop until the text holds end.
QByteArray readUntil(SerialPort &port, const QByteArray &end) {
    const QDeadlineTimer deadline(5000);
    QByteArray got;
    while (!got.contains(end) && port.waitForBytes(int(deadline.remainingTime())))
        got += port.read();
    return got;
}

// Clears ASYNC_LOW_LATENCY on a real line.
void clearLowLatency(const QString &device) {
    const int fd = ::open(qPrintable(device), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    serial_struct info{};
    if (fd >= 0 && ::ioctl(fd, TIOCGSERIAL, &info) == 0 && (info.flags & ASYNC_LOW_LATENCY)) {
        info.flags &= ~ASYNC_LOW_LATENCY;
        ::ioctl(fd, TIOCSSERIAL, &info);
    }
    if (fd >= 0)
        ::close(fd);
}

} // namespace

class TestSerialPort : public QObject {
    Q_OBJECT
private slots:
    void openAndCloseReportStatus();
    void openFailureReportsNothing();
    void openOnActivePortDoesNothing();
    void deviceNameBecomesPath_data();
    void deviceNameBecomesPath();
    void writeIsByteExact_data();
    void writeIsByteExact();
    void writeOnClosedPortSendsNothing();
    void readTakesBytesStillInTheKernel();
    void waitForBytes();
    void rxDataComesAgainForUnreadBytes();
    void rxDataWaitsForResumeWhenReaderStandsAside();
    void readingInHandlerWhileDataStreamsKeepsPortOpen();
    void closeChunksComeTogether_data();
    void closeChunksComeTogether();
    void heldBytesComeBeforeOtherEvents_data();
    void heldBytesComeBeforeOtherEvents();
    void promptComesWithoutFurtherBytes_data();
    void promptComesWithoutFurtherBytes();
    void uploadReadsBesideAHeldDelivery();
    void floodArrivesWhole_data();
    void floodArrivesWhole();
    void hangUpClosesOnce_data();
    void hangUpClosesOnce();
    void lineSettingsReachTheLine_data();
    void lineSettingsReachTheLine();
    void lowLatencyAskedOnOpen_data();
    void lowLatencyAskedOnOpen();
};

void TestSerialPort::openAndCloseReportStatus() {
    Rig rig;
    QVERIFY(rig.start());
    QString error = "untouched";
    QVERIFY(rig.port.open(&error));
    // Reported before open() returned, with the device path.
    QCOMPARE(rig.status.size(), 1);
    QCOMPARE(rig.status.at(0), (QList<QVariant>{QVariant::fromValue(PortEvent::Connected), rig.box.portPath()}));
    QCOMPARE(error, "untouched");
    QVERIFY(rig.port.isActive());
    QVERIFY(rig.port.handle() >= 0);

    rig.port.close();
    QCOMPARE(rig.status.size(), 2);
    QCOMPARE(rig.status.at(1), (QList<QVariant>{QVariant::fromValue(PortEvent::Closed), rig.box.portPath()}));
    QVERIFY(!rig.port.isActive());
    QCOMPARE(rig.port.handle(), -1);

    rig.port.close(); // closing a closed port reports nothing
    QCOMPARE(rig.status.size(), 2);

    QVERIFY(rig.port.open()); // and it opens again
    QCOMPARE(rig.status.size(), 3);
}

void TestSerialPort::openFailureReportsNothing() {
    SerialPort port;
    QSignalSpy status(&port, &SerialPort::portEvent);
    port.setDevice("/dev/tallowin-no-such-port");
    QString error;
    QVERIFY(!port.open(&error));
    QCOMPARE(error, "Could not open device /dev/tallowin-no-such-port");
    QCOMPARE(status.size(), 0);
    QVERIFY(!port.isActive());
    QCOMPARE(port.handle(), -1);
    QVERIFY(!port.bytesWaiting());
    QVERIFY(port.read().isEmpty());
    QVERIFY(!port.waitForBytes(10));
}

void TestSerialPort::openOnActivePortDoesNothing() {
    Rig rig;
    QVERIFY(rig.startAndOpen());
    const int fd = rig.port.handle();
    rig.port.setDevice("/dev/tallowin-no-such-port");
    QString error;
    QVERIFY(rig.port.open(&error));
    QVERIFY(error.isEmpty());
    QCOMPARE(rig.status.size(), 0);
    QCOMPARE(rig.port.handle(), fd);
    // The probe still goes out on the port that stayed open.
    rig.port.write("*\n");
    QVERIFY(rig.port.flush());
    QVERIFY(rig.box.waitForReceived("*\n", 5000));
    // And close reports the path that was opened, not the new name.
    rig.port.close();
    QCOMPARE(rig.status.value(0).value(1).toString(), rig.box.portPath());
}

void TestSerialPort::deviceNameBecomesPath_data() {
    QTest::addColumn<QString>("name"); // %1: the simulated box's pseudo-terminal number
    QTest::addColumn<QString>("path");
    QTest::newRow("path as it is") << "/dev/pts/%1"
                                   << "/dev/pts/%1";
    QTest::newRow("bare name under /dev") << "pts/%1"
                                          << "/dev/pts/%1";
    QTest::newRow("COM3 is ttyS2") << "COM3"
                                   << "/dev/ttyS2";
    QTest::newRow("COM12 is ttyS11") << "COM12"
                                     << "/dev/ttyS11";
}

void TestSerialPort::deviceNameBecomesPath() {
    QFETCH(QString, name);
    QFETCH(QString, path);
    Rig rig;
    QVERIFY(rig.start());
    const QString number = rig.box.portPath().section('/', -1);
    rig.port.setDevice(QString(name).replace("%1", number));
    // The path shows in the connect report, or in the failure text where no such port exists here.
    QString error;
    QString seen;
    if (rig.port.open(&error))
        seen = rig.status.value(0).value(1).toString();
    else
        seen = error.mid(QStringLiteral("Could not open device ").size());
    QCOMPARE(seen, QString(path).replace("%1", number));
}

void TestSerialPort::writeIsByteExact_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("upload announcement") << QByteArray("\x83\x10\x00\x00", 4);
    QTest::newRow("two blanks, no CR added") << QByteArray("p14 lvp  id\n");
    QTest::newRow("CR and control bytes kept") << QByteArray("\r\r\x11\x13\x03\x04\x7f\xff~", 10);
    QByteArray big;
    for (int i = 0; big.size() < 100000; ++i)
        big += ":10" + QByteArray::number(i, 16).rightJustified(4, '0') + "00FF3FFF3FFF3FFF3FFF3FFF3FFF3FFF3F00\n";
    QTest::newRow("more than the line buffers") << big + ":00000001FF\n";
}

void TestSerialPort::writeIsByteExact() {
    QFETCH(QByteArray, bytes);
    BoxBehaviour quiet;
    quiet.silent = true;
    quiet.uploadSilentAfterAnnouncement = true;
    Rig rig;
    QVERIFY(rig.startAndOpen(quiet));
    QCOMPARE(rig.port.write(bytes), bytes.size());
    // No event loop runs here: only flush() can push the bytes out.
    QVERIFY(rig.port.flush(10000));
    QVERIFY(rig.box.waitForReceived(bytes.right(11), 5000)); // no row holds its last bytes anywhere else
    QCOMPARE(rig.box.received(), bytes);
}

void TestSerialPort::writeOnClosedPortSendsNothing() {
    Rig rig;
    QVERIFY(rig.startAndOpen());
    rig.port.close();
    QCOMPARE(rig.port.write("p14 id\n"), 0);
    QVERIFY(!rig.port.flush(100));
    QVERIFY(rig.port.open());
    rig.port.write("*\n");
    QVERIFY(rig.port.flush());
    QVERIFY(rig.box.waitForReceived("*\n", 5000));
    QCOMPARE(rig.box.received(), "*\n");
}

void TestSerialPort::readTakesBytesStillInTheKernel() {
    Rig rig;
    QVERIFY(rig.startAndOpen());
    rig.box.send("first ");
    // The event loop pulls "first " into the port's own buffer, out of the kernel.
    QTRY_VERIFY(rig.port.bytesWaiting() && kernelBytes(rig.port.handle()) == 0);
    rig.box.send("second");
    QVERIFY(waitForKernelBytes(rig.port.handle(), 6)); // "second" has not left the kernel yet
    QVERIFY(rig.port.bytesWaiting());
    QCOMPARE(rig.port.read(), "first second");
    QVERIFY(!rig.port.bytesWaiting());
    QCOMPARE(rig.port.read(), QByteArray());

    rig.box.send("only in the kernel");
    QVERIFY(waitForKernelBytes(rig.port.handle(), 18));
    QVERIFY(rig.port.bytesWaiting());
    QCOMPARE(rig.port.read(), "only in the kernel");
}

void TestSerialPort::waitForBytes() {
    Rig rig;
    QVERIFY(rig.startAndOpen());
    QVERIFY(!rig.port.waitForBytes(50)); // nothing comes
    QVERIFY(rig.port.isActive());        // a time-out is no failure of the line
    QCOMPARE(rig.status.size(), 0);

    rig.port.write("p16 id\n");
    QVERIFY(rig.port.flush());
    QCOMPARE(readUntil(rig.port, "\r\r"), "p16 id\r\nDevice ID: 2B45 rev 5 (PIC16F1827)\r\n\r\r");
}

void TestSerialPort::rxDataComesAgainForUnreadBytes() {
    BoxBehaviour late;
    late.replyDelayMs = 50; // the reply comes while the handler below is already waiting for it
    Rig rig;
    QVERIFY(rig.startAndOpen(late));
    QByteArray got;
    int calls = 0;
    connect(&rig.port, &SerialPort::rxData, this, [&] {
        ++calls;
        got += rig.port.read();
        // The wait pulls the reply into the port's buffer while this handler runs, and the handler leaves it
        // there: it must come in the next delivery, though no further byte arrives.
        if (calls == 1) {
            rig.port.write("p14 id\n");
            QVERIFY(rig.port.flush());
            QVERIFY(rig.port.waitForBytes(5000));
        }
    });
    rig.box.send("one ");
    QTRY_VERIFY(got.endsWith("\r\r"));
    QCOMPARE(got, "one p14 id\r\nDevice ID: 2B45 rev 5 (PIC16F1827)\r\n\r\r");
}

void TestSerialPort::rxDataWaitsForResumeWhenReaderStandsAside() {
    Rig rig;
    QVERIFY(rig.startAndOpen());
    bool standAside = true;
    int calls = 0;
    QByteArray got;
    connect(&rig.port, &SerialPort::rxData, this, [&] {
        ++calls;
        if (!standAside)
            got += rig.port.read();
    });
    rig.box.send("held back");
    QTRY_COMPARE(calls, 1);
    // The handler took nothing: the event does not come round in a busy loop.
    QTest::qWait(100);
    QCOMPARE(calls, 1);
    QVERIFY(rig.port.bytesWaiting());

    // The reader comes back: what waited is delivered without any new byte arriving.
    standAside = false;
    rig.port.resumeDelivery();
    QTRY_COMPARE(got, "held back");
    QCOMPARE(calls, 2);

    rig.port.resumeDelivery(); // nothing waits: no event
    QTest::qWait(20);
    QCOMPARE(calls, 2);
}

void TestSerialPort::readingInHandlerWhileDataStreamsKeepsPortOpen() {
    // Small chunks keep arriving while the handler reads the line itself; a notification that then finds the
    // line empty must not count as a failure.
    BoxBehaviour trickle;
    trickle.chunkSize = 3;
    trickle.chunkDelayMs = 1;
    Rig rig;
    QVERIFY(rig.startAndOpen(trickle));
    QByteArray got;
    connect(&rig.port, &SerialPort::rxData, this, [&] { got += rig.port.read(); });
    for (int i = 0; i < 4; ++i) {
        got.clear();
        rig.port.write("p14 dump\n");
        QTRY_VERIFY(got.endsWith("\r\r"));
        QVERIFY(got.startsWith("p14 dump\r\n:020000040000FA\r\n"));
    }
    QVERIFY(rig.port.isActive());
    QCOMPARE(rig.status.size(), 0);
}

void TestSerialPort::closeChunksComeTogether_data() {
    QTest::addColumn<int>("spacingMs");
    QTest::addColumn<int>("chunks");
    QTest::addColumn<int>("mostCalls");
    QTest::addColumn<bool>("afterFlood"); // a flood that filled the line's buffer went just before
    // 10 ms: a 921,600 baud line behind an adapter that hands over its bytes every 10 ms.
    QTest::newRow("1 ms apart") << 1 << 100 << 30 << false;
    QTest::newRow("5 ms apart") << 5 << 40 << 20 << false;
    QTest::newRow("10 ms apart") << 10 << 30 << 24 << false;
    // Served at every chunk for FastSourceSpellMs after the flood (some 20 calls), then held again (one call per
    // look, some 20 more); never held again would be 60 calls.
    QTest::newRow("10 ms apart, right after a flood") << 10 << 60 << 48 << true;
}

void TestSerialPort::closeChunksComeTogether() {
    QFETCH(int, spacingMs);
    QFETCH(int, chunks);
    QFETCH(int, mostCalls);
    QFETCH(bool, afterFlood);
    Line line;
    QVERIFY(line.open());
    if (afterFlood) {
        const QByteArray flood(256 * 1024, 'F');
        QByteArray got;
        const QMetaObject::Connection taking =
            connect(&line.port, &SerialPort::rxData, this, [&] { got += line.port.read(); });
        std::thread writer([&] { line.pty.write(flood, 20000); });
        const bool arrived = runUntilDelivered(
            line.port, [&] { return got.size() >= flood.size(); }, 20000);
        writer.join();
        disconnect(taking);
        QVERIFY(arrived);
    }
    QList<QByteArray> sent;
    QByteArray all;
    for (int i = 0; i < chunks; ++i) {
        sent.append(QByteArray::number(i).rightJustified(4, '0') + ":0123456789ABCDEF\r\n");
        all += sent.last();
    }
    Deliveries deliveries;
    connect(&line.port, &SerialPort::rxData, this, [&] { deliveries.take(line.port); });
    PacedWriter writer(line, sent, spacingMs);
    QVERIFY(runUntilDelivered(
        line.port, [&] { return deliveries.got.size() >= all.size(); }, 20000));
    writer.join();
    QCOMPARE(deliveries.got, all);
    // Several chunks per call...
    QVERIFY2(deliveries.calls.size() <= mostCalls, qPrintable(QString::number(deliveries.calls.size())));
    // ...and none waits longer than the bound: most by far less, a rare one a little more when the machine is busy.
    QList<double> waits;
    qsizetype end = 0;
    for (int i = 0; i < chunks; ++i) {
        end += sent[i].size();
        waits.append(msBetween(writer.at(i), deliveries.deliveredAt(end)));
    }
    // The bound is the port's own; the margins are a loaded machine's, where this thread and the writer wait their
    // turn for a core (a median of 51 ms was seen with both cores busy). Held until the next chunk, or until the
    // end, would be far beyond them; the figures on a quiet machine are bench_upload's.
    const double longest = *std::max_element(waits.begin(), waits.end());
    QVERIFY2(median(waits) <= 4 * SerialPort::MaxDeliveryDelayMs, qPrintable(QString::number(median(waits))));
    QVERIFY2(longest <= SerialPort::MaxDeliveryDelayMs + 1000, qPrintable(QString::number(longest)));
}

void TestSerialPort::heldBytesComeBeforeOtherEvents_data() {
    QTest::addColumn<QString>("event");
    QTest::newRow("timer (the exchange's tick)") << "timer";
    QTest::newRow("queued call") << "queued call";
    QTest::newRow("another socket (hot-plug notice)") << "socket";
}

void TestSerialPort::heldBytesComeBeforeOtherEvents() {
    QFETCH(QString, event);
    Line line;
    QVERIFY(line.open());
    const int fd = line.port.handle();
    QByteArray got;
    QByteArray seenByEvent = "(the event never came)";
    auto otherEvent = [&] { seenByEvent = got; };

    QTimer timer;
    timer.setSingleShot(true);
    timer.setInterval(1);
    connect(&timer, &QTimer::timeout, this, otherEvent);
    QObject receiver;
    int pipeFds[2];
    QCOMPARE(::pipe(pipeFds), 0);
    std::unique_ptr<QSocketNotifier> notice;

    int calls = 0;
    connect(&line.port, &SerialPort::rxData, this, [&] {
        got += line.port.read();
        ++calls;
        if (calls == 1) {
            // A second chunk right behind the first: the line streams, and what follows it is held back.
            line.write("two ");
            QVERIFY(waitForKernelBytes(fd, 4));
        } else if (calls == 2) {
            line.write("held");
            QVERIFY(waitForKernelBytes(fd, 4));
            // An event that comes due long before the port would look at the line again by itself.
            if (event == "timer") {
                timer.start();
                QThread::msleep(5);
            } else if (event == "queued call") {
                QMetaObject::invokeMethod(&receiver, otherEvent, Qt::QueuedConnection);
            } else {
                QCOMPARE(::write(pipeFds[1], "x", 1), 1);
                notice = std::make_unique<QSocketNotifier>(pipeFds[0], QSocketNotifier::Read);
                connect(notice.get(), &QSocketNotifier::activated, this, [&] {
                    notice->setEnabled(false);
                    otherEvent();
                });
            }
        }
    });
    line.write("one ");
    QTRY_COMPARE(seenByEvent, "one two held");
    notice.reset();
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

void TestSerialPort::promptComesWithoutFurtherBytes_data() {
    // Chunks written `gapMs` apart; the last completes the box's prompt "\r\r". No byte follows it.
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<int>("promptWithinMs"); // the chunk with the prompt is delivered this soon (best of 3 tries)

    QList<QByteArray> dump{"p14 dump\r\n"};
    for (int i = 0; i < 30; ++i)
        dump.append(":10" + QByteArray::number(i * 16, 16).rightJustified(4, '0') +
                    "00FF3FFF3FFF3FFF3FFF3FFF3FFF3FFF3F00\r\n");
    // After a quiet spell the echo and the answer come as they arrive: the lamp goes out as early as ever.
    QTest::newRow("short reply after a quiet spell")
        << QList<QByteArray>{"p14 id\r\n", "Device ID: 2B45 rev 5 (PIC16F1827)\r\n\r\r"} << 2
        << SerialPort::MaxDeliveryDelayMs / 2;
    // At the end of a stream the prompt may have been held back, never longer than the bound.
    QTest::newRow("end of a long reply") << dump + QList<QByteArray>{"\r\r"} << 2
                                         << SerialPort::MaxDeliveryDelayMs + 50;
    QTest::newRow("prompt split across held chunks")
        << dump + QList<QByteArray>{"\r", "\r"} << 2 << SerialPort::MaxDeliveryDelayMs + 50;
}

void TestSerialPort::promptComesWithoutFurtherBytes() {
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(int, gapMs);
    QFETCH(int, promptWithinMs);
    const QByteArray all = chunks.join();
    Line line;
    QVERIFY(line.open());
    // The best of several tries: a loaded machine may hold this thread up in any one of them.
    double best = 1e9;
    for (int attempt = 0; attempt < 10; ++attempt) {
        QTest::qWait(3 * SerialPort::MaxDeliveryDelayMs); // a quiet spell
        Deliveries deliveries;
        const QMetaObject::Connection taking =
            connect(&line.port, &SerialPort::rxData, this, [&] { deliveries.take(line.port); });
        PacedWriter writer(line, chunks, gapMs);
        // Delivered by the port itself: no further byte and no other event comes to push it out.
        QVERIFY(runUntilDelivered(
            line.port, [&] { return deliveries.got.size() >= all.size(); }, 5000));
        writer.join();
        disconnect(taking);
        QCOMPARE(deliveries.got, all);
        QVERIFY(deliveries.got.endsWith("\r\r"));
        best = qMin(best, msBetween(writer.at(chunks.size() - 1), deliveries.deliveredAt(all.size())));
    }
    QVERIFY2(best <= promptWithinMs, qPrintable(QString::number(best)));
}

void TestSerialPort::uploadReadsBesideAHeldDelivery() {
    // An upload takes over the port right after a stream, while the port holds back a delivery: its blocking reads
    // get every byte, no handler runs inside them, and the window's reader gets the rest once it comes back.
    Line line;
    QVERIFY(line.open());
    const int fd = line.port.handle();
    bool uploading = false;
    bool handlerInsideUpload = false;
    QByteArray got;
    int calls = 0;
    connect(&line.port, &SerialPort::rxData, this, [&] {
        handlerInsideUpload |= uploading;
        if (uploading)
            return;
        got += line.port.read();
        if (++calls == 1) {
            line.write("two ");
            QVERIFY(waitForKernelBytes(fd, 4));
        }
    });
    line.write("one ");
    QTRY_COMPARE(got, "one two ");

    uploading = true;
    QByteArray upload;
    for (const QByteArray &mark : {QByteArray("~"), QByteArray("~"), QByteArray("~\r\n")}) {
        line.write(mark);
        const QDeadlineTimer deadline(5000);
        while (!upload.endsWith(mark) && line.port.waitForBytes(int(deadline.remainingTime())))
            upload += line.port.read();
    }
    QCOMPARE(upload, "~~~\r\n");
    QVERIFY(!handlerInsideUpload);

    line.write("after");
    QVERIFY(waitForKernelBytes(fd, 5));
    QTest::qWait(3 * SerialPort::MaxDeliveryDelayMs); // the reader still stands aside
    uploading = false;
    line.port.resumeDelivery();
    QTRY_COMPARE(got, "one two after");
    QVERIFY(line.port.isActive());
}

void TestSerialPort::floodArrivesWhole_data() {
    // A source that writes as fast as the line takes it keeps the kernel's buffer full, from a quiet line or right
    // after a paced stream got the port holding its deliveries back.
    QTest::addColumn<bool>("afterPacedStream");
    QTest::newRow("from a quiet line") << false;
    QTest::newRow("right after a paced stream") << true;
}

void TestSerialPort::floodArrivesWhole() {
    QFETCH(bool, afterPacedStream);
    Line line;
    QVERIFY(line.open());
    Deliveries deliveries;
    connect(&line.port, &SerialPort::rxData, this, [&] { deliveries.take(line.port); });
    QByteArray expected;
    if (afterPacedStream) {
        QList<QByteArray> paced;
        for (int i = 0; i < 20; ++i)
            paced.append("paced " + QByteArray::number(i).rightJustified(2, '0') + "\r\n");
        expected = paced.join();
        PacedWriter writer(line, paced, 2);
        QVERIFY(runUntilDelivered(
            line.port, [&] { return deliveries.got.size() >= expected.size(); }, 5000));
    }
    // 2 MiB of numbered lines, so a lost, doubled or reordered piece shows where it happened.
    QByteArray flood;
    for (int i = 0; flood.size() < 2 * 1024 * 1024; ++i)
        flood += QByteArray::number(i).rightJustified(8, '0') + ":0123456789ABCDEF0123456789ABCDEF\r\n";
    expected += flood;
    std::atomic<bool> written{false};
    std::thread writer([&] { written = line.pty.write(flood, 20000); });
    const bool arrived = runUntilDelivered(
        line.port, [&] { return deliveries.got.size() >= expected.size(); }, 60000);
    writer.join();
    QVERIFY(written);
    QVERIFY(arrived);
    QCOMPARE(deliveries.got.size(), expected.size());
    QVERIFY(deliveries.got == expected);
    QVERIFY(line.port.isActive());
}

void TestSerialPort::hangUpClosesOnce_data() {
    QTest::addColumn<bool>("blocking");
    QTest::addColumn<bool>("streaming"); // the line streamed just before, so a delivery may be held back
    QTest::newRow("event loop running") << false << false;
    QTest::newRow("event loop running, line streaming") << false << true;
    QTest::newRow("blocked in waitForBytes") << true << false;
}

void TestSerialPort::hangUpClosesOnce() {
    QFETCH(bool, blocking);
    QFETCH(bool, streaming);
    Rig rig;
    QVERIFY(rig.startAndOpen());
    const QString path = rig.box.portPath();
    if (streaming) {
        QByteArray got;
        connect(&rig.port, &SerialPort::rxData, this, [&] {
            got += rig.port.read();
            if (got == "one ")
                rig.box.send("two ");
        });
        rig.box.send("one ");
        QTRY_COMPARE(got, "one two ");
    }
    rig.box.hangUp();
    if (blocking) {
        QVERIFY(!rig.port.waitForBytes(5000));
        QVERIFY(!rig.port.isActive());
    } else {
        QTRY_VERIFY(!rig.port.isActive());
    }
    QTest::qWait(100); // a storm of errors would show as further reports here
    QCOMPARE(rig.status.size(), 1);
    QCOMPARE(rig.status.at(0), (QList<QVariant>{QVariant::fromValue(PortEvent::Closed), path}));
    QCOMPARE(rig.closeReports(), 1);
    QCOMPARE(rig.port.handle(), -1);
    QVERIFY(!rig.port.bytesWaiting());
    QVERIFY(!rig.port.waitForBytes(10));
    rig.port.close();
    QCOMPARE(rig.status.size(), 1);
}

void TestSerialPort::lineSettingsReachTheLine_data() {
    // A pseudo-terminal forces CS8 and clears PARENB whatever is asked (the kernel's pty driver does so), so the
    // data bits and "parity on" cannot be seen here; the rest of each setting reaches the line as it is.
    QTest::addColumn<LineSettings>("settings");
    QTest::addColumn<uint>("baud");
    QTest::addColumn<uint>("cflags"); // expected among CSTOPB, PARODD, CMSPAR, CRTSCTS
    QTest::addColumn<uint>("iflags"); // expected among IXON, IXOFF

    QTest::newRow("defaults: 57600 8N1") << LineSettings{} << 57600u << 0u << 0u;
    using P = QSerialPort;
    QTest::newRow("110 even 2 stop") << LineSettings{110, P::Data7, P::TwoStop, P::EvenParity, P::NoFlowControl} << 110u
                                     << uint(CSTOPB) << 0u;
    QTest::newRow("9600 odd hardware") << LineSettings{9600, P::Data6, P::OneStop, P::OddParity, P::HardwareControl}
                                       << 9600u << uint(PARODD | CRTSCTS) << 0u;
    QTest::newRow("115200 mark software")
        << LineSettings{115200, P::Data5, P::OneStop, P::MarkParity, P::SoftwareControl} << 115200u
        << uint(PARODD | CMSPAR) << uint(IXON | IXOFF);
    QTest::newRow("921600 space") << LineSettings{921600, P::Data8, P::OneStop, P::SpaceParity, P::NoFlowControl}
                                  << 921600u << uint(CMSPAR) << 0u;
    QTest::newRow("56000, no B constant") << LineSettings{56000} << 56000u << 0u << 0u;
    QTest::newRow("256000, no B constant") << LineSettings{256000} << 256000u << 0u << 0u;
    QTest::newRow("1.5 stop with 5 bits")
        << LineSettings{57600, P::Data5, P::OneAndHalfStop} << 57600u << uint(CSTOPB) << 0u;
    QTest::newRow("1.5 stop with 8 bits") << LineSettings{57600, P::Data8, P::OneAndHalfStop} << 57600u << 0u << 0u;
    QTest::newRow("texts outside the tables: fallbacks")
        << LineSettings{baudRateFromText("99"), dataBitsFromText("-1"), stopBitsFromText("7"), parityFromText("9"),
                        flowControlFromText("5")}
        << 9600u << 0u << 0u;
}

void TestSerialPort::lineSettingsReachTheLine() {
    QFETCH(LineSettings, settings);
    QFETCH(uint, baud);
    QFETCH(uint, cflags);
    QFETCH(uint, iflags);
    Rig rig;
    QVERIFY(rig.start());
    rig.port.setSettings(settings);
    QVERIFY(rig.port.open());
    termios2 tio{};
    QCOMPARE(::ioctl(rig.port.handle(), TCGETS2, &tio), 0);
    QCOMPARE(tio.c_ospeed, baud);
    QCOMPARE(tio.c_ispeed, baud);
    QCOMPARE(tio.c_cflag & (CSTOPB | PARODD | CMSPAR | CRTSCTS), cflags);
    QCOMPARE(tio.c_iflag & (IXON | IXOFF), iflags);
}

void TestSerialPort::lowLatencyAskedOnOpen_data() {
    // The machine's first UART, where there is one: its 8250 driver takes the flag. A pseudo-terminal refuses it.
    QTest::addColumn<QString>("device"); // empty: a pseudo-terminal of the simulated box
    QTest::addColumn<bool>("granted");
    QTest::newRow("pseudo-terminal: refused quietly") << QString() << false;
    QTest::newRow("real serial line /dev/ttyS0") << "/dev/ttyS0" << true;
}

void TestSerialPort::lowLatencyAskedOnOpen() {
    QFETCH(QString, device);
    QFETCH(bool, granted);
    Rig rig;
    if (device.isEmpty()) {
        QVERIFY(rig.start());
    } else {
        // Whether the line is there and takes the flag at all, asked without our layer.
        const int fd = ::open(qPrintable(device), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        serial_struct info{};
        const bool usable = fd >= 0 && ::ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
        if (fd >= 0)
            ::close(fd);
        if (!usable)
            QSKIP(qPrintable(device + " is missing, cannot be opened here or has no UART behind it"));
        if (info.flags & ASYNC_LOW_LATENCY)
            QSKIP(qPrintable(device + " has low latency set already: whether we set it cannot be seen"));
        rig.port.setDevice(device);
    }
    // Whatever this test finds, the machine's line is left without the flag, as it was.
    const auto leaveAsFound = qScopeGuard([&] {
        rig.port.close();
        if (granted)
            clearLowLatency(device);
    });
    QVERIFY(rig.port.open());
    QCOMPARE(rig.port.lowLatency(), granted);
    serial_struct info{};
    if (granted) {
        // The driver holds the flag for the open port...
        QCOMPARE(::ioctl(rig.port.handle(), TIOCGSERIAL, &info), 0);
        QVERIFY(info.flags & ASYNC_LOW_LATENCY);
    } else {
        // ...or the port works on without it.
        QVERIFY(rig.port.isActive());
        rig.port.write("*\n");
        QVERIFY(rig.port.flush());
        QVERIFY(rig.box.waitForReceived("*\n", 5000));
        QVERIFY(readUntil(rig.port, "\r\r").contains("PIC programmer box"));
    }
    rig.port.close();
    QVERIFY(!rig.port.lowLatency());
    if (granted) {
        // Closing gives the line back as it was found.
        const int fd = ::open(qPrintable(device), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(fd >= 0);
        const int rc = ::ioctl(fd, TIOCGSERIAL, &info);
        ::close(fd);
        QCOMPARE(rc, 0);
        QVERIFY(!(info.flags & ASYNC_LOW_LATENCY));
    }
}

QTEST_GUILESS_MAIN(TestSerialPort)
#include "tst_serialport.moc"
