// The box connection without any window: opening with probe and watchdog, the receive path, an exchange, the
// upload and the listing, against a simulated box on a pseudo-terminal.
#include "box/BoxConnection.h"
#include "box/PortBook.h"
#include "commands/Families.h"
#include "serial/PortSource.h"
#include "serial/SerialPort.h"
#include "tools/boxsim/BoxSimulator.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

namespace {

// A port list the test sets by hand.
class ListedPorts : public PortSource {
public:
    QList<PortInfo> ports() const override { return list; }
    QList<PortInfo> list;
};

} // namespace

class TestBoxConnection : public QObject {
    Q_OBJECT

private:
    // Opens a connection on box and waits for the watchdog's verdict.
    static bool openAndProbe(BoxConnection &link, BoxSimulator &box, bool *accepted = nullptr)
    {
        QSignalSpy verdict(&link, &BoxConnection::probeFinished);
        if (!link.open(box.portPath()))
            return false;
        if (!verdict.wait(2000))
            return false;
        if (accepted)
            *accepted = verdict.first().first().toBool();
        return true;
    }

private slots:
    void probeDecidesTheConnection_data()
    {
        QTest::addColumn<bool>("banner");
        QTest::newRow("box answers with its banner") << true;
        QTest::newRow("box stays silent") << false;
    }
    void probeDecidesTheConnection()
    {
        QFETCH(bool, banner);
        BoxBehaviour behaviour;
        behaviour.sendBanner = banner;
        BoxSimulator box;
        QVERIFY(box.start(behaviour));
        BoxConnection link;
        bool accepted = false;
        QVERIFY(openAndProbe(link, box, &accepted));
        QCOMPARE(accepted, banner);
        QCOMPARE(link.connected(), banner);
        QCOMPARE(link.port().isActive(), banner);
        QCOMPARE(box.received(), QByteArray("*\n"));
        // The banner is not part of any reply.
        QVERIFY(!link.console().text().contains("5.01"));
    }

    void portThatCannotOpen()
    {
        BoxConnection link;
        QSignalSpy verdict(&link, &BoxConnection::probeFinished);
        QVERIFY(!link.open(QStringLiteral("/nonexistent/ttyNONE")));
        QVERIFY(!link.probing());
        QVERIFY(!verdict.wait(300));
    }

    void exchangeSendsOneLineAndShowsTheReply()
    {
        BoxSimulator box;
        QVERIFY(box.start());
        BoxConnection link;
        QVERIFY(openAndProbe(link, box));
        box.clearReceived();
        QSignalSpy echoed(&link, &BoxConnection::lineEchoed);

        // A pasted second line never becomes a second command.
        link.runExchange(QStringLiteral("p14 id\np14 erase"));
        QCOMPARE(box.received(), QByteArray("p14 id\n"));
        QCOMPARE(echoed.size(), 1);
        QCOMPARE(echoed.first().first().toString(), QStringLiteral("p14 id"));
        QVERIFY(link.waitForPrompt(2000));
        QVERIFY(link.console().text().contains("p14 id"));
        QVERIFY(!link.exchange().busy());
        QCOMPARE(link.exchange().state().TimeoutTicks, 0);
    }

    void promptNeverComes()
    {
        BoxBehaviour behaviour;
        behaviour.sendPrompt = false;
        BoxSimulator box;
        QVERIFY(box.start(behaviour));
        BoxConnection link;
        QVERIFY(openAndProbe(link, box));
        link.runExchange(QStringLiteral("p16 blank"), false);
        QVERIFY(!link.waitForPrompt(300));
        QVERIFY(link.exchange().busy()); // the lamp stays lit until a prompt or a port reset
        link.close();
        QVERIFY(!link.exchange().busy());
    }

    void uploadStreamsThenNamesTheStoredFile_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::addColumn<bool>("stop");
        QTest::newRow("box takes every line") << false << false;
        QTest::newRow("box never answers the announcement") << true << false;
        QTest::newRow("stopped while the box keeps silent") << true << true;
    }
    void uploadStreamsThenNamesTheStoredFile()
    {
        QFETCH(bool, silent);
        QFETCH(bool, stop);
        BoxSimulator box;
        QVERIFY(box.start());
        BoxConnection link;
        QVERIFY(openAndProbe(link, box));
        BoxBehaviour behaviour;
        behaviour.uploadSilentAfterAnnouncement = silent;
        box.setBehaviour(behaviour);
        box.clearReceived();

        const QList<QByteArray> lines{":0400000001020304F2", ":00000001FF"};
        LineInputs in;
        in.family = Family::p16;
        in.voltageWord = QStringLiteral("hvp ");
        BoxConnection::UploadHooks hooks;
        int asked = 0;
        if (stop)
            hooks.shouldStop = [&] { return ++asked > 3; };
        const BoxConnection::UploadResult result = link.upload(lines, in, QStringLiteral("program"), hooks);
        QCOMPARE(link.exchange().state().UploadActive, 0);
        if (silent) {
            QCOMPARE(result.stream, stop ? HexUpload::Result::Stopped : HexUpload::Result::Silent);
            QVERIFY(!result.sent());
            QVERIFY(!link.exchange().busy());
            QCOMPARE(box.received(), QByteArray("\x83\x10\0\0", 4));
            return;
        }
        QCOMPARE(result.stream, HexUpload::Result::Completed);
        QCOMPARE(box.received(), QByteArray("\x83\x10\0\0", 4) + lines.join('\n') + "\n~p16 hvp program temp.hex\n");
        QCOMPARE(box.storedTempHex(), lines);
        QVERIFY(link.waitForPrompt(2000));
    }

    void listingGivesTheSortedNames()
    {
        BoxBehaviour behaviour;
        behaviour.files = {"zeta.hex", "Alpha.hex", "mid.hex"};
        BoxSimulator box;
        QVERIFY(box.start(behaviour));
        BoxConnection link;
        QVERIFY(openAndProbe(link, box));
        box.clearReceived();
        const std::optional<QStringList> names = link.listFiles(Family::n16);
        QCOMPARE(box.received(), QByteArray("n16 file\n"));
        QVERIFY(names);
        QCOMPARE(*names, (QStringList{"Alpha.hex", "mid.hex", "zeta.hex"}));

        // No reply beyond nothing at all: no list.
        behaviour.silent = true;
        box.setBehaviour(behaviour);
        QVERIFY(link.waitForPrompt(2000));
        QVERIFY(!link.listFiles(Family::n16));
    }

    void portBookFindsTheNewPort()
    {
        ListedPorts ports;
        ports.list = {{"ttyS0", {}}, {"ttyUSB0", {}}};
        PortBook book(ports);
        book.rememberPresent();
        ports.list = {{"ttyS0", {}}, {"ttyUSB0", {}}, {"ttyACM0", {}}};
        book.scanAfterArrival();
        QCOMPARE(book.newPort(), QStringLiteral("ttyACM0"));
        QCOMPARE(book.known(), (QStringList{"ttyS0", "ttyUSB0"}));
        book.acceptScan();
        QCOMPARE(book.known(), (QStringList{"ttyS0", "ttyUSB0", "ttyACM0"}));
        // A second arrival that brings nothing new opens nothing.
        book.scanAfterArrival();
        QCOMPARE(book.newPort(), QString());
    }
};

QTEST_GUILESS_MAIN(TestBoxConnection)
#include "tst_boxconnection.moc"
