// The simulated box as the program meets it over a pseudo-terminal: banner, echo and prompt, the file listing,
// and the hex upload handshake, with some of its misbehaviours; and the serial line it can play, the wire's pace
// and the USB adapter's latency timer, timed at both ends.
#include "serial/SerialPort.h"
#include "tools/boxsim/BoxSimulator.h"
#include "tools/boxsim/Pty.h"

#include <QDeadlineTimer>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <sys/ioctl.h>
#include <termios.h>

Q_DECLARE_METATYPE(BoxBehaviour)

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

// How late a byte may come and still pass: a loaded two-core machine may keep a thread from running that long.
// Bytes coming early pass no slack at all.
constexpr double LateSlackMs = 200;
// What the clock's rounding to whole nanoseconds may take off a due time.
constexpr double RoundingMs = 0.001;

// One look at one end of the line: every byte due by beforeMs must be there (slack allowed), and none due after
// afterMs may be.
struct Sample {
    double beforeMs;
    double afterMs;
    qsizetype count;
};

double sinceMs(Clock::time_point start) {
    return Ms(Clock::now() - start).count();
}

// Checks samples against the time each byte is due at the far end (in ms from the start, ascending).
void checkArrivals(const QList<Sample> &samples, const QList<double> &dueMs) {
    QVERIFY(!samples.isEmpty());
    for (const Sample &s : samples) {
        const auto dueBy = [&](double ms) { return std::upper_bound(dueMs.begin(), dueMs.end(), ms) - dueMs.begin(); };
        const qsizetype mostAllowed = dueBy(s.afterMs + RoundingMs);
        const qsizetype leastAllowed = dueBy(s.beforeMs - LateSlackMs);
        QVERIFY2(s.count <= mostAllowed,
                 qPrintable(
                     QString("%1 bytes by %2 ms, but only %3 were due").arg(s.count).arg(s.afterMs).arg(mostAllowed)));
        QVERIFY2(s.count >= leastAllowed, qPrintable(QString("%1 bytes by %2 ms, but %3 were due %4 ms earlier")
                                                         .arg(s.count)
                                                         .arg(s.beforeMs)
                                                         .arg(leastAllowed)
                                                         .arg(LateSlackMs)));
    }
    QCOMPARE(samples.last().count, dueMs.size());
}

// Reads what the box says until size bytes have come, looking every few milliseconds also while nothing comes.
QList<Sample> collectAtHost(SerialPort &port, qsizetype size, Clock::time_point start, QByteArray *got = nullptr) {
    QList<Sample> samples;
    QByteArray bytes;
    const QDeadlineTimer deadline(10000);
    while (bytes.size() < size && !deadline.hasExpired()) {
        const double before = sinceMs(start); // whatever came before this is in the read below
        port.waitForBytes(5);
        bytes += port.read();
        samples.append({before, sinceMs(start), bytes.size()});
    }
    if (got)
        *got = bytes;
    return samples;
}

// Watches what the box has taken in until size bytes have come.
QList<Sample> collectAtBox(const BoxSimulator &box, qsizetype size, Clock::time_point start) {
    QList<Sample> samples;
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        const double before = sinceMs(start);
        const qsizetype count = box.received().size();
        samples.append({before, sinceMs(start), count});
        if (count >= size)
            break;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return samples;
}

// When each of size bytes reaches the far end of a line at baud that starts at firstMs.
QList<double> pacedDue(qsizetype size, int baud, double firstMs = 0) {
    QList<double> due;
    for (qsizetype k = 1; k <= size; ++k)
        due.append(firstMs + double(k) * 10000.0 / baud);
    return due;
}

void send(SerialPort &port, const QByteArray &bytes) {
    port.write(bytes);
    QVERIFY(port.flush());
}

// Everything the box says until it has been quiet for quietMs (generous: a loaded machine delays the box thread).
QByteArray readQuiet(SerialPort &port, int quietMs = 500) {
    QByteArray got;
    while (port.waitForBytes(quietMs))
        got += port.read();
    return got;
}

} // namespace

class TestBoxSim : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void probe_data();
    void probe();
    void commandReply_data();
    void commandReply();
    void listingIsFramed();
    void uploadHandshake_data();
    void uploadHandshake();
    void uploadEndAnswer_data();
    void uploadEndAnswer();
    void pacedLine_data();
    void pacedLine();
    void answerAfterArrival_data();
    void answerAfterArrival();
    void adapterLatency_data();
    void adapterLatency();
    void pulledLineLeavesNoStranger();
    void linesOpenedAtOnceKnowTheirOwnNames();

private:
    bool start(const BoxBehaviour &behaviour);
    std::unique_ptr<BoxSimulator> m_box;
    std::unique_ptr<SerialPort> m_port;
};

void TestBoxSim::init() {
    m_box = std::make_unique<BoxSimulator>();
    m_port = std::make_unique<SerialPort>();
}

void TestBoxSim::cleanup() {
    m_port.reset();
    m_box.reset();
}

bool TestBoxSim::start(const BoxBehaviour &behaviour) {
    if (!m_box->start(behaviour))
        return false;
    m_port->setDevice(m_box->portPath());
    return m_port->open();
}

void TestBoxSim::probe_data() {
    QTest::addColumn<bool>("sendBanner");
    QTest::addColumn<int>("bannerDelayMs");
    QTest::newRow("banner at once") << true << 0;
    QTest::newRow("late banner") << true << 400;
    QTest::newRow("no banner") << false << 0;
}

void TestBoxSim::probe() {
    QFETCH(bool, sendBanner);
    QFETCH(int, bannerDelayMs);
    BoxBehaviour behaviour;
    behaviour.sendBanner = sendBanner;
    behaviour.bannerDelayMs = bannerDelayMs;
    behaviour.silent = true; // the probe is answered all the same
    QVERIFY(start(behaviour));
    send(*m_port, "*\n");
    if (bannerDelayMs > 0)
        QVERIFY(!m_port->waitForBytes(100)); // not within the program's watchdog interval
    const QByteArray reply = readQuiet(*m_port, 600);
    QCOMPARE(reply.contains("5.01"), sendBanner);
    QCOMPARE(reply.isEmpty(), !sendBanner);
    QVERIFY(!reply.contains('*')); // the probe is not echoed
}

void TestBoxSim::commandReply_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<BoxBehaviour>("behaviour");
    QTest::addColumn<QByteArray>("start");    // how the reply begins
    QTest::addColumn<QByteArray>("contains"); // the command's own answer
    QTest::addColumn<bool>("prompt");         // the reply ends with "\r\r"

    BoxBehaviour plain, noEcho, noPrompt, chunked, silent;
    noEcho.echo = false;
    noPrompt.sendPrompt = false;
    chunked.chunkSize = 3;
    chunked.chunkDelayMs = 2;
    silent.silent = true;

    QTest::newRow("two blanks before the word")
        << QByteArray("p14 lvp  id") << plain << QByteArray("p14 lvp  id\r\n") << QByteArray("Device ID") << true;
    QTest::newRow("p12 with empty device") << QByteArray("p12 select  blank") << plain
                                           << QByteArray("p12 select  blank\r\n") << QByteArray("Blank check") << true;
    QTest::newRow("p32 dump gives INHX32") << QByteArray("p32  dump") << plain << QByteArray("p32  dump\r\n:02000004")
                                           << QByteArray(":00000001FF\r\n") << true;
    QTest::newRow("help") << QByteArray("n16 help") << plain << QByteArray("n16 help\r\n") << QByteArray("program")
                          << true;
    QTest::newRow("unknown family") << QByteArray("x99 id") << plain << QByteArray("x99 id\r\n")
                                    << QByteArray("unknown") << true;
    QTest::newRow("no echo") << QByteArray("p16 id") << noEcho << QByteArray("Device ID") << QByteArray("Device ID")
                             << true;
    QTest::newRow("no prompt") << QByteArray("p16 id") << noPrompt << QByteArray("p16 id\r\n")
                               << QByteArray("Device ID") << false;
    QTest::newRow("chunked") << QByteArray("p14 flash") << chunked << QByteArray("p14 flash\r\n0000: 3FFF")
                             << QByteArray("0008: 3FFF") << true;
    QTest::newRow("silent") << QByteArray("p14 id") << silent << QByteArray() << QByteArray() << false;
}

void TestBoxSim::commandReply() {
    QFETCH(QByteArray, line);
    QFETCH(BoxBehaviour, behaviour);
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, contains);
    QFETCH(bool, prompt);
    QVERIFY(this->start(behaviour));
    send(*m_port, line + '\n');
    const QByteArray reply = readQuiet(*m_port);
    QVERIFY2(reply.startsWith(start), reply.constData());
    QVERIFY(reply.contains(contains));
    QCOMPARE(reply.endsWith("\r\r"), prompt);
    QCOMPARE(reply.count("\r\r"), prompt ? 1 : 0);
    QCOMPARE(m_box->received(), line + '\n');
}

void TestBoxSim::listingIsFramed() {
    BoxBehaviour behaviour;
    behaviour.files = {"zeta.hex", "alpha.hex", "my file.hex"};
    QVERIFY(start(behaviour));
    send(*m_port, "p16 file\n");
    const QList<QByteArray> lines = readQuiet(*m_port).split('\n');
    // Echo, opening marker, one "name<TAB>size" line per file in the box's order, closing marker, prompt.
    QCOMPARE(lines.size(), 7);
    QCOMPARE(lines.at(0), "p16 file\r");
    QCOMPARE(lines.at(1), "-----\r");
    for (int i = 0; i < behaviour.files.size(); ++i) {
        const QList<QByteArray> fields = lines.at(2 + i).chopped(1).split('\t');
        QCOMPARE(fields.size(), 2);
        QCOMPARE(fields.at(0), behaviour.files.at(i).toUtf8());
        QVERIFY(fields.at(1).toInt() > 0);
    }
    QCOMPARE(lines.at(5), "-----\r");
    QCOMPARE(lines.at(6), "\r\r");
}

void TestBoxSim::uploadHandshake_data() {
    QTest::addColumn<int>("failAfterLines");
    QTest::newRow("all lines stored") << -1;
    QTest::newRow("second line rejected") << 1;
}

void TestBoxSim::uploadHandshake() {
    QFETCH(int, failAfterLines);
    const QList<QByteArray> lines{":020000040000FA", ":0400000001020304F2", ":00000001FF"};
    BoxBehaviour behaviour;
    behaviour.uploadFailAfterLines = failAfterLines;
    QVERIFY(start(behaviour));

    // The announcement goes out as two writes: 0x80 + family, 0x10; then 0x00 0x00.
    send(*m_port, QByteArray("\x81\x10", 2));
    send(*m_port, QByteArray(2, '\0'));
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray answer = readQuiet(*m_port, 300);
        if (i == failAfterLines + 1 && failAfterLines >= 0) {
            QVERIFY2(!answer.isEmpty() && !answer.contains('~'), answer.constData());
            QVERIFY(m_box->storedTempHex().isEmpty());
            return;
        }
        QCOMPARE(answer, "~");
        send(*m_port, lines.at(i) + '\n');
    }
    QCOMPARE(readQuiet(*m_port, 300), "~");
    send(*m_port, "~"); // the end marker, alone
    QVERIFY(!readQuiet(*m_port, 300).isEmpty());
    QCOMPARE(m_box->storedTempHex(), lines);

    // Back to commands: the stored file is there under its name.
    send(*m_port, "p14 program temp.hex\n");
    QVERIFY(readQuiet(*m_port).contains("Programming temp.hex"));
    send(*m_port, "p14 view temp.hex\n");
    QVERIFY(readQuiet(*m_port).contains(lines.join("\r\n")));
}

void TestBoxSim::uploadEndAnswer_data() {
    QTest::addColumn<BoxBehaviour>("behaviour");
    QTest::addColumn<QByteArray>("firstRead");    // what comes first, alone (empty: not checked)
    QTest::addColumn<QByteArray>("answer");       // the whole answer to the end marker
    QTest::addColumn<int>("dots");                // chatter bytes after it
    QTest::addColumn<int>("storedLines");         // temp.hex's lines afterwards (-1: nothing stored)
    QTest::addColumn<bool>("speakDuringChatter"); // a command line goes out after the first chatter byte
    BoxBehaviour late;
    late.uploadEndLead = "\r\n";
    late.uploadEndVerdictDelayMs = 3000; // long past the first read
    QTest::newRow("lead at once, verdict later")
        << late << QByteArray("\r\n") << QByteArray("\r\n\r\nstored temp.hex, 3 lines\r\n") << 0 << 3 << false;
    BoxBehaviour refusal = late;
    refusal.uploadRefuseAtEnd = true;
    refusal.uploadEndVerdict = "flash write failed (%1 lines stored)\r\n";
    QTest::newRow("late refusal in its own words")
        << refusal << QByteArray("\r\n") << QByteArray("\r\nflash write failed (0 lines stored)\r\n") << 0 << -1
        << false;
    BoxBehaviour words;
    words.uploadEndVerdict = "\r\ntemp.hex written, %1 lines, 0 errors\r\n";
    QTest::newRow("other words") << words << QByteArray() << QByteArray("\r\ntemp.hex written, 3 lines, 0 errors\r\n")
                                 << 0 << 3 << false;
    BoxBehaviour lost;
    lost.uploadLoseLine = 1;
    QTest::newRow("a line lost") << lost << QByteArray() << QByteArray("\r\nstored temp.hex, 2 lines\r\n") << 0 << 2
                                 << false;
    BoxBehaviour chatter;
    chatter.uploadEndChatterMs = 400;
    QTest::newRow("chatter for 400 ms") << chatter << QByteArray() << QByteArray("\r\nstored temp.hex, 3 lines\r\n")
                                        << 10 << 3 << false;
    BoxBehaviour endless;
    endless.uploadEndChatterMs = 600000;
    QTest::newRow("chatter stops when spoken to")
        << endless << QByteArray() << QByteArray("\r\nstored temp.hex, 3 lines\r\n") << -1 << 3 << true;
}

// The box's answer after the end marker: lead, late verdict, its words, a lost line, chatter.
void TestBoxSim::uploadEndAnswer() {
    QFETCH(BoxBehaviour, behaviour);
    QFETCH(QByteArray, firstRead);
    QFETCH(QByteArray, answer);
    QFETCH(int, dots);
    QFETCH(int, storedLines);
    QFETCH(bool, speakDuringChatter);
    const QList<QByteArray> lines{":020000040000FA", ":0400000001020304F2", ":00000001FF"};
    QVERIFY(start(behaviour));
    send(*m_port, QByteArray("\x81\x10\0\0", 4));
    for (const QByteArray &line : lines) {
        QCOMPARE(readQuiet(*m_port, 300), "~");
        send(*m_port, line + '\n');
    }
    QCOMPARE(readQuiet(*m_port, 300), "~"); // a lost line is answered as any other
    send(*m_port, "~");

    QByteArray got;
    if (!firstRead.isEmpty()) {
        QVERIFY(m_port->waitForBytes(10000));
        got = m_port->read();
        QCOMPARE(got, firstRead);
    }
    const QDeadlineTimer deadline(20000);
    const qsizetype want = answer.size() + (speakDuringChatter ? 1 : dots);
    while (got.size() < want) {
        QVERIFY2(!deadline.hasExpired(), got.toPercentEncoding().constData());
        m_port->waitForBytes(50);
        got += m_port->read();
    }
    if (!speakDuringChatter) {
        while (m_port->waitForBytes(500)) // whatever more comes
            got += m_port->read();
    }
    QVERIFY2(got.startsWith(answer), got.toPercentEncoding().constData());
    const QByteArray after = got.mid(answer.size());
    QVERIFY2(after.count('.') == after.size(), after.constData());
    if (speakDuringChatter) {
        send(*m_port, "p14 id\n");
        QByteArray reply;
        while (!reply.endsWith("\r\r") || m_port->waitForBytes(500)) { // the prompt, then nothing more
            QVERIFY2(!deadline.hasExpired(), reply.constData());
            m_port->waitForBytes(50);
            reply += m_port->read();
        }
        const qsizetype echo = reply.indexOf("p14 id");
        QVERIFY2(echo >= 0 && !reply.mid(echo).contains('.'), reply.constData()); // no chatter after its echo
    } else {
        QCOMPARE(after.size(), qsizetype(dots));
    }
    QCOMPARE(m_box->storedTempHex().size(), qMax(storedLines, 0));
    if (storedLines == int(lines.size()) - 1)
        QCOMPARE(m_box->storedTempHex(), (QList<QByteArray>{lines.at(0), lines.at(2)}));
}

void TestBoxSim::pacedLine_data() {
    QTest::addColumn<bool>("toBox"); // the program writes; otherwise the box sends
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("size");
    QTest::newRow("to the box, one byte at 9600") << true << 9600 << 1;
    QTest::newRow("to the box, a hex line at 57600") << true << 57600 << 45;
    QTest::newRow("to the box, 600 bytes at 9600") << true << 9600 << 600;
    QTest::newRow("to the box, more than one read at 57600") << true << 57600 << 6000;
    QTest::newRow("to the program, one byte at 9600") << false << 9600 << 1;
    QTest::newRow("to the program, a reply at 57600") << false << 57600 << 45;
    QTest::newRow("to the program, 600 bytes at 9600") << false << 9600 << 600;
    QTest::newRow("to the program, 10000 bytes at 115200") << false << 115200 << 10000;
}

// Bytes cross one after another, each 10 bit times after the one before: never sooner, and not all at the end.
void TestBoxSim::pacedLine() {
    QFETCH(bool, toBox);
    QFETCH(int, baud);
    QFETCH(int, size);
    BoxBehaviour behaviour;
    behaviour.baudRate = baud;
    QVERIFY(start(behaviour));
    const QByteArray bytes(size, 'a'); // no line feed: the box answers nothing

    const Clock::time_point sent = Clock::now();
    QList<Sample> samples;
    if (toBox) {
        send(*m_port, bytes);
        samples = collectAtBox(*m_box, size, sent);
    } else {
        m_box->send(bytes);
        samples = collectAtHost(*m_port, size, sent);
    }
    checkArrivals(samples, pacedDue(size, baud));
}

void TestBoxSim::answerAfterArrival_data() {
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("latencyMs");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("command at 1200") << 1200 << 0 << QByteArray("p14 id\n")
                                     << QByteArray("p14 id\r\nDevice ID: 2B45 rev 5 (PIC16F1827)\r\n\r\r");
    // The answer is one byte, so the adapter holds all of it for its whole latency.
    QTest::newRow("upload announcement at 57600 through the adapter")
        << 57600 << 16 << QByteArray("\x81\x10\x00\x00", 4) << QByteArray("~");
}

// The box answers a line only once its last byte has crossed the wire, and its answer crosses in turn.
void TestBoxSim::answerAfterArrival() {
    QFETCH(int, baud);
    QFETCH(int, latencyMs);
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, answer);
    BoxBehaviour behaviour;
    behaviour.baudRate = baud;
    behaviour.adapterLatencyMs = latencyMs;
    QVERIFY(start(behaviour));

    const Clock::time_point sent = Clock::now();
    send(*m_port, line);
    QByteArray got;
    const QList<Sample> samples = collectAtHost(*m_port, answer.size(), sent, &got);
    QCOMPARE(got, answer);
    const double lineMs = double(line.size()) * 10000.0 / baud;
    QList<double> due = pacedDue(answer.size(), baud, lineMs);
    if (latencyMs > 0)
        due.fill(due.first() + latencyMs);
    checkArrivals(samples, due);
}

void TestBoxSim::adapterLatency_data() {
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("latencyMs");
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<int>>("groups");        // bytes the adapter lets go together, in order
    QTest::addColumn<QList<double>>("groupDueMs"); // when each group reaches the program
    QTest::newRow("a lone byte waits the latency") << 0 << 16 << 1 << QList<int>{1} << QList<double>{16};
    QTest::newRow("a lone byte at 57600: wire, then latency")
        << 57600 << 16 << 1 << QList<int>{1} << QList<double>{10.0 / 57.6 + 16};
    // The long latency tells "at once" from "held" on a loaded machine.
    QTest::newRow("62 bytes go at once") << 0 << 500 << 62 << QList<int>{62} << QList<double>{0};
    QTest::newRow("61 bytes wait") << 0 << 500 << 61 << QList<int>{61} << QList<double>{500};
    QTest::newRow("two full packets at once, the rest waits")
        << 0 << 500 << 130 << QList<int>{124, 6} << QList<double>{0, 500};
    // At 9600 a byte takes 1.0417 ms: the 62nd arrives at 64.58 ms; the 63rd at 65.63 ms starts a new hold.
    QTest::newRow("at 9600 a packet leaves with its 62nd byte")
        << 9600 << 500 << 70 << QList<int>{62, 8} << QList<double>{62 / 0.96, 63 / 0.96 + 500};
}

// What the box sends is held like an FTDI adapter holds it: for the latency after the first held byte, unless a
// full packet is waiting.
void TestBoxSim::adapterLatency() {
    QFETCH(int, baud);
    QFETCH(int, latencyMs);
    QFETCH(int, size);
    QFETCH(QList<int>, groups);
    QFETCH(QList<double>, groupDueMs);
    BoxBehaviour behaviour;
    behaviour.baudRate = baud;
    behaviour.adapterLatencyMs = latencyMs;
    QVERIFY(start(behaviour));

    QList<double> due;
    for (int i = 0; i < groups.size(); ++i)
        due.append(QList<double>(groups.at(i), groupDueMs.at(i)));
    QCOMPARE(due.size(), size);

    const Clock::time_point sent = Clock::now();
    m_box->send(QByteArray(size, 'x'));
    checkArrivals(collectAtHost(*m_port, size, sent), due);
}

// A line that hung up keeps its name from every other pseudo-terminal until the box is switched on again: a program
// that opens the old name again (a watch between rounds) must find nothing there, never another box that a test
// beside it started meanwhile.
void TestBoxSim::pulledLineLeavesNoStranger() {
    QVERIFY(start({}));
    const QString pulled = m_box->portPath();
    m_port->close();
    m_box->hangUp();
    QTRY_VERIFY_WITH_TIMEOUT(m_box->hungUp(), 10000);

    BoxSimulator stranger;
    QVERIFY(stranger.start({}));
    QVERIFY(stranger.portPath() != pulled);
    SerialPort again;
    again.setDevice(pulled);
    QVERIFY(!again.open());

    m_box->switchOffAndOn();
    QVERIFY(m_box->portPath() != pulled);
    m_port->setDevice(m_box->portPath());
    QVERIFY(m_port->open());
}

// Lanes of boxes switch on from threads of their own at the same moment; each must know the name of its own line, or
// a program is sent to another box while this one hears nothing.
void TestBoxSim::linesOpenedAtOnceKnowTheirOwnNames() {
    constexpr int Threads = 8;
    constexpr int OpensEach = 300;
    std::atomic<int> wrongNames{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&] {
            Pty pty;
            for (int i = 0; i < OpensEach; ++i) {
                if (!pty.open())
                    continue;
                unsigned int number = 0;
                if (::ioctl(pty.masterFd(), TIOCGPTN, &number) == 0 &&
                    pty.slavePath() != QStringLiteral("/dev/pts/%1").arg(number))
                    ++wrongNames;
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    QCOMPARE(wrongNames.load(), 0);
}

QTEST_GUILESS_MAIN(TestBoxSim)
#include "tst_boxsim.moc"
