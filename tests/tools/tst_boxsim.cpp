// The simulated box as the program meets it over a pseudo-terminal: banner, echo and prompt, the file listing,
// and the hex upload handshake, with some of its misbehaviours.
#include "serial/SerialPort.h"
#include "tools/boxsim/BoxSimulator.h"

#include <QDeadlineTimer>
#include <QTest>

namespace {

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

QTEST_GUILESS_MAIN(TestBoxSim)
#include "tst_boxsim.moc"
