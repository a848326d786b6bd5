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
        QCOMPARE(link.isOpen(), banner);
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
        link.runExchange({QStringLiteral("p14 id\np14 erase")});
        QCOMPARE(box.received(), QByteArray("p14 id\n"));
        QCOMPARE(echoed.size(), 1);
        QCOMPARE(echoed.first().first().toString(), QStringLiteral("p14 id"));
        QVERIFY(link.waitForPrompt(2000));
        QVERIFY(link.console().text().contains("p14 id"));
        QVERIFY(!link.busy());
        QCOMPARE(link.exchangeState().ticksLeft, 0);
    }

    void promptNeverComes()
    {
        BoxBehaviour behaviour;
        behaviour.sendPrompt = false;
        BoxSimulator box;
        QVERIFY(box.start(behaviour));
        BoxConnection link;
        QVERIFY(openAndProbe(link, box));
        link.runExchange({QStringLiteral("p16 blank"), false});
        QVERIFY(!link.waitForPrompt(300));
        QVERIFY(link.busy()); // the lamp stays lit until a prompt or a port reset
        link.close();
        QVERIFY(!link.busy());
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
        UploadRequest request{lines, in, QStringLiteral("program"), std::nullopt, {}};
        int asked = 0;
        if (stop)
            request.cancel = [&] { return ++asked > 3; };
        const BoxConnection::UploadResult result = link.upload(request);
        QVERIFY(!link.exchangeState().uploading);
        if (silent) {
            QCOMPARE(result.stream, stop ? HexUpload::Result::Stopped : HexUpload::Result::Silent);
            QVERIFY(!result.sent());
            QVERIFY(!link.busy());
            QCOMPARE(box.received(), QByteArray("\x83\x10\0\0", 4));
            return;
        }
        QCOMPARE(result.stream, HexUpload::Result::Completed);
        QCOMPARE(box.received(), QByteArray("\x83\x10\0\0", 4) + lines.join('\n') + "\n~p16 hvp program temp.hex\n");
        QCOMPARE(box.storedTempHex(), lines);
        QVERIFY(link.waitForPrompt(2000));
    }

    // Six records: five data lines and the end record.
    static QList<QByteArray> sixLines()
    {
        return {":0400000001020304F2", ":0400040001020304EE", ":0400080001020304EA",
                ":04000C0001020304E6", ":0400100001020304E2", ":00000001FF"};
    }

    void refusedStreamRunsNothingOnTheStoredFile_data()
    {
        QTest::addColumn<int>("refuse");      // the box refuses this line, counted from 0
        QTest::addColumn<int>("linesSent");   // lines on the wire before the box's refusal
        QTest::addColumn<bool>("endMarker");  // the end marker went out too
        QTest::addColumn<int>("refusedLine"); // what the result names
        QTest::addColumn<QByteArray>("words");
        QTest::newRow("first line") << 0 << 1 << false << 1 << QByteArray("checksum error in line 1");
        QTest::newRow("line 3 of 6") << 2 << 3 << false << 3 << QByteArray("checksum error in line 3");
        // The last line and the end marker go out together: the refusal comes after the marker.
        QTest::newRow("last line") << 5 << 6 << true << 7 << QByteArray("checksum error in line 6");
    }
    void refusedStreamRunsNothingOnTheStoredFile()
    {
        QFETCH(int, refuse);
        QFETCH(int, linesSent);
        QFETCH(bool, endMarker);
        QFETCH(int, refusedLine);
        QFETCH(QByteArray, words);
        BoxSimulator box;
        QVERIFY(box.start());
        BoxConnection link;
        QVERIFY(openAndProbe(link, box));
        // The box already holds an older file: the refused stream must not get it programmed.
        BoxBehaviour behaviour;
        box.setBehaviour(behaviour);
        const QList<QByteArray> lines = sixLines();
        LineInputs in;
        in.family = Family::p14;
        QVERIFY(link.upload({{":00000001FF"}, in, QStringLiteral("program")}).sent());
        QVERIFY(link.waitForPrompt(2000));
        behaviour.uploadFailAfterLines = refuse;
        box.setBehaviour(behaviour);
        box.clearReceived();
        link.chooseLocalFile(QStringLiteral("six.hex"));
        QSignalSpy shown(&link, &BoxConnection::textAppended);

        const BoxConnection::UploadResult result = link.upload({lines, in, QStringLiteral("view")});
        QCOMPARE(result.stream, HexUpload::Result::Refused);
        QVERIFY(!result.sent());
        QCOMPARE(result.refusedLine, refusedLine);
        QCOMPARE(result.totalLines, 6);
        QVERIFY(result.answer.contains(words));
        // Nothing after the refused line, and no line on temp.hex, then or later.
        QByteArray wire = QByteArray("\x81\x10\0\0", 4) + lines.mid(0, linesSent).join('\n') + '\n';
        if (endMarker)
            wire += '~';
        QTest::qWait(300);
        QCOMPARE(box.received(), wire);
        // The box's words reach the console and whoever listens, as a reply does.
        QVERIFY(link.console().text().contains(words));
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().first().toByteArray(), result.answer);
        QVERIFY(!link.busy());
        QVERIFY(!link.exchangeState().uploading);
        QCOMPARE(link.storedFile().state(), StoredFile::State::Chosen);
    }

    void answerAfterTheEndMarkerIsTakenWhole()
    {
        // The box's answer to the end marker trickles in byte by byte; none of it may reach the console or a
        // listener, neither at once nor as a tail inside the reply to the line on temp.hex.
        BoxSimulator box;
        QVERIFY(box.start());
        BoxConnection link;
        bool accepted = false;
        QVERIFY(openAndProbe(link, box, &accepted));
        QVERIFY(accepted);
        BoxBehaviour behaviour;
        behaviour.chunkSize = 1;
        behaviour.chunkDelayMs = 15;
        box.setBehaviour(behaviour);
        QByteArray shown;
        connect(&link, &BoxConnection::textAppended, this, [&](const QByteArray &chunk) { shown += chunk; });
        LineInputs in;
        in.family = Family::p16;
        const BoxConnection::UploadResult result = link.upload({sixLines(), in, QStringLiteral("program")});
        QCOMPARE(result.stream, HexUpload::Result::Completed);
        QVERIFY(link.waitForPrompt(5000));
        QVERIFY2(!shown.contains("lines"), shown.constData());
        QVERIFY(shown.startsWith("p16 program temp.hex\r\n"));
        QCOMPARE(link.storedFile().state(), StoredFile::State::Stored);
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
