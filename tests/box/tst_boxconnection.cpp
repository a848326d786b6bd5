// The box connection without any window: opening with probe and watchdog, the receive path, an exchange, the
// upload, the file press and the listing, with the connection's state, against a simulated box on a pseudo-terminal.
#include "box/BoxConnection.h"
#include "box/HexUpload.h"
#include "box/PortBook.h"
#include "commands/Families.h"
#include "serial/PortSource.h"
#include "serial/SerialPort.h"
#include "tests/support/BoxConnectionPeer.h"
#include "tests/support/DoorJobs.h"
#include "tools/boxsim/BoxSimulator.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <thread>

Q_DECLARE_METATYPE(StreamEnd)
Q_DECLARE_METATYPE(JobOutcome)
Q_DECLARE_METATYPE(UploadRefusal::Answer)

namespace {

LineRequest freeLine(const char *text) {
    return {LineRequest::Kind::Free, nullptr, {}, {}, QString::fromLatin1(text)};
}

// The listing as the window asks for it: the names, or none when the wait gave up.
std::optional<QStringList> windowListing(BoxConnection &link, Family family) {
    const ListingOutcome listing = DoorJobs::listing(link, {family});
    if (listing.end != ExchangeEnd::ReplyComplete)
        return std::nullopt;
    return listing.names;
}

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
    // Opens a connection on box and waits for the watchdog's verdict. Tests about what follows the open give the
    // probe 500 ms, so that a loaded machine cannot make the simulated box miss it; a test of late banners asks for
    // retries and keeps the connection's own 100 ms.
    static bool openAndProbe(BoxConnection &link, BoxSimulator &box, bool *accepted = nullptr,
                             std::optional<int> probeRetries = std::nullopt) {
        return openAndProbe(link, box.portPath(), accepted, probeRetries);
    }
    static bool openAndProbe(BoxConnection &link, const QString &path, bool *accepted = nullptr,
                             std::optional<int> probeRetries = std::nullopt) {
        QSignalSpy verdict(&link, &BoxConnection::probeFinished);
        OpenRequest open{path};
        open.probeRetries = probeRetries;
        if (!probeRetries)
            open.probeTimeoutMs = 500;
        if (!link.open(open))
            return false;
        if (!verdict.wait(10000))
            return false;
        if (accepted)
            *accepted = verdict.first().first().toBool();
        return true;
    }

    // Six records: five data lines and the end record.
    static QList<QByteArray> sixLines() {
        return {":0400000001020304F2", ":0400040001020304EE", ":0400080001020304EA",
                ":04000C0001020304E6", ":0400100001020304E2", ":00000001FF"};
    }
    // A local hex file of sixLines() in dir.
    static QString sixLinesFile(const QTemporaryDir &dir) {
        const QString path = dir.filePath(QStringLiteral("six.hex"));
        QFile hex(path);
        if (hex.open(QIODevice::WriteOnly))
            hex.write(sixLines().join('\n') + '\n');
        return path;
    }

private slots:
    void probeDecidesTheConnection_data() {
        QTest::addColumn<bool>("banner");
        QTest::newRow("box answers with its banner") << true;
        QTest::newRow("box stays silent") << false;
    }
    void probeDecidesTheConnection() {
        QFETCH(bool, banner);
        BoxBehaviour behaviour;
        behaviour.sendBanner = banner;
        BoxSimulator box;
        QVERIFY(box.start(behaviour));
        BoxConnection link;
        bool accepted = false;
        QVERIFY(openAndProbe(link, box, &accepted));
        QCOMPARE(accepted, banner);
        QCOMPARE(BoxConnectionPeer::connected(link), banner);
        QCOMPARE(BoxConnectionPeer::isOpen(link), banner);
        QCOMPARE(box.received(), QByteArray("*\n"));
        // The banner is not part of any reply.
        QVERIFY(!link.console().text().contains("5.01"));
    }

    // What waits in the line before the open (a banner that came after an earlier open gave up on it) is no answer
    // to this open's probe: a silent box is not taken for one that answered.
    void staleBannerInTheLineIsNoAnswer() {
        BoxBehaviour silent;
        silent.sendBanner = false;
        BoxSimulator box;
        QVERIFY(box.start(silent));
        box.send("\r\nPIC programmer box firmware 5.01\r\n\r\r");
        QTest::qWait(50);
        BoxConnection link;
        bool accepted = true;
        QVERIFY(openAndProbe(link, box, &accepted));
        QVERIFY(!accepted);
        QCOMPARE(box.received(), QByteArray("*\n"));
    }

    void stateFollowsThePort_data() {
        QTest::addColumn<bool>("banner");
        QTest::addColumn<bool>("hangUp"); // the box's end hangs up, else the connection closes the port
        QTest::addColumn<QList<ConnectionState>>("states");
        using S = ConnectionState;
        QTest::newRow("accepted, then closed") << true << false << QList<S>{S::Probing, S::Connected, S::Closed};
        QTest::newRow("accepted, then lost") << true << true << QList<S>{S::Probing, S::Connected, S::Lost};
        QTest::newRow("rejected by the watchdog") << false << false << QList<S>{S::Probing, S::Closed};
    }
    void stateFollowsThePort() {
        QFETCH(bool, banner);
        QFETCH(bool, hangUp);
        QFETCH(QList<ConnectionState>, states);
        BoxBehaviour behaviour;
        behaviour.sendBanner = banner;
        BoxSimulator box;
        QVERIFY(box.start(behaviour));
        BoxConnection link;
        QList<ConnectionState> seen;
        QList<bool> accepting; // acceptsCommands() as each state came
        connect(&link, &BoxConnection::stateChanged, this, [&](ConnectionState state, const QString &device) {
            QCOMPARE(device, box.portPath());
            seen << state;
            accepting << link.acceptsCommands();
        });
        QVERIFY(openAndProbe(link, box));
        if (banner) {
            if (hangUp)
                box.hangUp();
            else
                link.close();
        }
        QTRY_COMPARE(seen, states);
        // Commands may go out from the open on, the probe's time included, until the port is gone.
        for (int i = 0; i < seen.size(); ++i)
            QCOMPARE(accepting.at(i), i < seen.size() - 1);
        QCOMPARE(link.state(), states.last());
        QVERIFY(!link.busy());
    }

    void portThatCannotOpen() {
        BoxConnection link;
        QSignalSpy verdict(&link, &BoxConnection::probeFinished);
        QVERIFY(!link.open(QStringLiteral("/nonexistent/ttyNONE")));
        QVERIFY(!BoxConnectionPeer::probing(link));
        QVERIFY(!verdict.wait(300));
    }

    // One job at a time: a request that meets a running job (the open's probe, an exchange, an upload) is refused,
    // its refusal arrives after the call returned and names the running job, nothing of it reaches the box, and the
    // running job ends as it would have alone.
    void requestDuringAJobIsRefused_data() {
        QTest::addColumn<QString>("running");
        QTest::newRow("press during the probe") << QStringLiteral("probe");
        QTest::newRow("press during an exchange") << QStringLiteral("exchange");
        QTest::newRow("press during an upload") << QStringLiteral("upload");
    }
    void requestDuringAJobIsRefused() {
        QFETCH(QString, running);
        BoxBehaviour behaviour;
        behaviour.bannerDelayMs = running == QLatin1String("probe") ? 90 : 0;
        behaviour.replyDelayMs = running == QLatin1String("exchange") ? 300 : 0;
        behaviour.uploadAnswerDelayMs = running == QLatin1String("upload") ? 20 : 0;
        BoxSimulator box;
        QVERIFY(box.start(behaviour));
        BoxConnection link;
        QSignalSpy ended(&link, &BoxConnection::jobEnded);
        const LineInputs in;
        BoxJob job = BoxJob::Probe;
        QByteArray sent = "*\n";
        if (running == QLatin1String("probe")) {
            OpenRequest open{box.portPath()};
            open.probeTimeoutMs = 5000;
            QVERIFY(link.open(open));
        } else {
            QVERIFY(openAndProbe(link, box));
            QVERIFY(QTest::qWaitFor([&] { return !ended.isEmpty(); }, 10000)); // the probe's outcome
            ended.clear();
            box.clearReceived();
            if (running == QLatin1String("exchange")) {
                job = BoxJob::Exchange;
                sent = "p14 id\n";
                link.runExchange({freeLine("p14 id"), true, 5000});
            } else {
                job = BoxJob::Upload;
                sent = ":00000001FF\n";
                link.upload({sixLines(), in, QStringLiteral("program")});
            }
        }
        QCOMPARE(link.job(), job);

        link.runExchange({freeLine("p14 blank")});
        QVERIFY(ended.isEmpty()); // nothing is delivered inside the call
        QCOMPARE(link.job(), job);
        QVERIFY(QTest::qWaitFor([&] { return ended.size() == 2; }, 30000));
        const JobOutcome refused = ended.at(0).at(0).value<JobOutcome>();
        QCOMPARE(refused.job, BoxJob::Exchange);
        QVERIFY(refused.as<JobRefused>());
        QCOMPARE(refused.as<JobRefused>()->running, job);
        const JobOutcome first = ended.at(1).at(0).value<JobOutcome>();
        QCOMPARE(first.job, job);
        if (job == BoxJob::Probe)
            QCOMPARE(first.as<ProbeOutcome>()->kind, ProbeOutcome::Kind::Answered);
        else if (job == BoxJob::Exchange)
            QCOMPARE(*first.as<ExchangeEnd>(), ExchangeEnd::Prompt);
        else
            QVERIFY(first.as<UploadOutcome>()->sent());
        QCOMPARE(link.job(), BoxJob::None);
        QVERIFY(box.received().contains(sent));
        QVERIFY(!box.received().contains("blank"));
    }

    void exchangeSendsOneLineAndShowsTheReply() {
        BoxSimulator box;
        QVERIFY(box.start());
        BoxConnection link;
        QVERIFY(openAndProbe(link, box));
        box.clearReceived();
        QSignalSpy echoed(&link, &BoxConnection::lineEchoed);

        // A pasted second line never becomes a second command.
        DoorJobs::exchange(link, {freeLine("p14 id\np14 erase")});
        QCOMPARE(box.received(), QByteArray("p14 id\n"));
        QCOMPARE(echoed.size(), 1);
        QCOMPARE(echoed.first().first().toString(), QStringLiteral("p14 id"));
        QVERIFY(BoxConnectionPeer::waitForPrompt(link, 2000));
        QVERIFY(link.console().text().contains("p14 id"));
        QVERIFY(!link.busy());
        QCOMPARE(BoxConnectionPeer::exchangeState(link).ticksLeft, 0);
    }

    void promptNeverComes() {
        BoxBehaviour behaviour;
        behaviour.sendPrompt = false;
        BoxSimulator box;
        QVERIFY(box.start(behaviour));
        BoxConnection link;
        QVERIFY(openAndProbe(link, box));
        DoorJobs::exchange(link, {freeLine("p16 blank"), false});
        QVERIFY(!BoxConnectionPeer::waitForPrompt(link, 300));
        QVERIFY(link.busy()); // the lamp stays lit until a prompt or a port reset
        link.close();
        QVERIFY(!link.busy());
    }

    void exchangeSaysHowItEnded_data() {
        QTest::addColumn<bool>("prompt");      // the box ends its reply with the prompt
        QTest::addColumn<bool>("silent");      // the box says nothing at all
        QTest::addColumn<int>("promptWithin"); // -1: the exchange rules decide, else the prompt is waited for
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<ExchangeEnd>("end");
        QTest::newRow("quiet reply") << true << false << -1 << false << ExchangeEnd::ReplyComplete;
        QTest::newRow("no reply within the countdown") << true << true << -1 << false << ExchangeEnd::TimedOut;
        QTest::newRow("prompt") << true << false << 2000 << false << ExchangeEnd::Prompt;
        QTest::newRow("reply without prompt") << false << false << 300 << false << ExchangeEnd::TimedOut;
        QTest::newRow("stopped while waiting") << false << false << 2000 << true << ExchangeEnd::Stopped;
    }
    void exchangeSaysHowItEnded() {
        QFETCH(bool, prompt);
        QFETCH(bool, silent);
        QFETCH(int, promptWithin);
        QFETCH(bool, cancel);
        QFETCH(ExchangeEnd, end);
        BoxSimulator box;
        QVERIFY(box.start());
        BoxConnection link;
        QVERIFY(openAndProbe(link, box));
        BoxBehaviour behaviour;
        behaviour.sendPrompt = prompt;
        behaviour.silent = silent;
        box.setBehaviour(behaviour);
        box.clearReceived();
        // The line is on its way to the box before the wait begins (and before anything queued is handled).
        QStringList order;
        connect(&link, &BoxConnection::lineEchoed, this, [&] { order << "echo"; });
        connect(&link, &BoxConnection::awaitingReply, this, [&] {
            order << "wait";
            QVERIFY(QTest::qWaitFor([&] { return box.received() == "p14 id\n"; }, 1000));
        });
        ExchangeRequest request{freeLine("p14 id")};
        if (promptWithin >= 0)
            request.promptTimeoutMs = promptWithin;
        int asked = 0;
        if (cancel)
            request.cancel = [&] { return ++asked > 2; };
        QCOMPARE(DoorJobs::exchange(link, request), end);
        QCOMPARE(order, (QStringList{"echo", "wait"}));
        QVERIFY(!BoxConnectionPeer::replyCountdownRunning(link));
    }

    void streamSignalsFrameTheUpload_data() {
        QTest::addColumn<bool>("silent");
        QTest::newRow("box takes the file") << false;
        QTest::newRow("box never answers") << true;
    }
    void streamSignalsFrameTheUpload() {
        QFETCH(bool, silent);
        BoxSimulator box;
        QVERIFY(box.start());
        BoxConnection link;
        QVERIFY(openAndProbe(link, box));
        BoxBehaviour behaviour;
        behaviour.uploadSilentAfterAnnouncement = silent;
        box.setBehaviour(behaviour);
        QStringList events;
        connect(&link, &BoxConnection::streamStarted, this, [&](int total) {
            events << QStringLiteral("started %1").arg(total);
            QVERIFY(!link.busy()); // the lamp lights after the window has set up its bar
        });
        connect(&link, &BoxConnection::streamProgress, this,
                [&](int sent, int total) { events << QStringLiteral("%1/%2").arg(sent).arg(total); });
        connect(&link, &BoxConnection::streamEnded, this, [&] {
            events << QStringLiteral("ended");
            // The stream is over: what waited for it may read the port's data again, and the line on the stored
            // file is already on the wire.
            QVERIFY(!BoxConnectionPeer::exchangeState(link).uploading || !silent);
            if (!silent)
                QVERIFY(QTest::qWaitFor([&] { return box.received().endsWith("p16 program temp.hex\n"); }, 1000));
        });
        connect(&link, &BoxConnection::awaitingReply, this, [&] { events << QStringLiteral("awaiting"); });
        LineInputs in;
        in.family = Family::p16;
        const UploadOutcome result = DoorJobs::upload(link, {sixLines(), in, QStringLiteral("program")});
        QCOMPARE(result.sent(), !silent);
        if (silent) {
            QCOMPARE(events, (QStringList{"started 6", "ended"}));
            return;
        }
        QCOMPARE(events.first(), QStringLiteral("started 6"));
        QCOMPARE(events.mid(events.size() - 3), (QStringList{"6/6", "ended", "awaiting"}));
        QCOMPARE(result.fileLine, ExchangeEnd::ReplyComplete);
    }

    void filePressStreamsOnlyWhatTheBoxLacks() {
        BoxSimulator box;
        QVERIFY(box.start());
        BoxConnection link;
        QVERIFY(openAndProbe(link, box));
        QTemporaryDir dir;
        const QString hexPath = dir.filePath(QStringLiteral("six.hex"));
        const QString emptyPath = dir.filePath(QStringLiteral("empty.hex"));
        QFile hex(hexPath);
        QVERIFY(hex.open(QIODevice::WriteOnly));
        hex.write(sixLines().join('\n') + '\n');
        hex.close();
        QFile empty(emptyPath);
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        LineInputs in;
        in.family = Family::p16;
        using Kind = FileOutcome::Kind;
        const auto press = [&](bool local, const QString &name) {
            box.clearReceived();
            const Kind kind = DoorJobs::fileCommand(link, {QStringLiteral("verify"), in, local, name}).kind;
            (void)QTest::qWaitFor([&] { return link.canStartExchange(); }, 5000); // the prompt, and quiet
            return kind;
        };

        QCOMPARE(BoxConnection::checkFileChoice(true, dir.filePath(QStringLiteral("none.hex"))),
                 FileCheck::LocalFileMissing);
        QCOMPARE(BoxConnection::checkFileChoice(false, QString()), FileCheck::NoFileName);
        QCOMPARE(BoxConnection::checkFileChoice(true, hexPath), FileCheck::Ready);

        // Typed into the file box but never chosen: the path counts as chosen, and the file is streamed.
        QCOMPARE(press(true, hexPath), Kind::Sent);
        QVERIFY(box.received().startsWith(QByteArray("\x83\x10\0\0", 4)));
        QCOMPARE(BoxConnectionPeer::storedFile(link).state(), StoredFile::State::Stored);
        // A file that fails the check made before anything is sent: nothing goes out.
        link.chooseLocalFile(emptyPath);
        QCOMPARE(press(true, emptyPath), Kind::NotHex);
        QVERIFY(box.received().isEmpty());

        // The first press streams the file, the next one acts on temp.hex alone.
        link.chooseLocalFile(hexPath);
        QCOMPARE(press(true, hexPath), Kind::Sent);
        QVERIFY(box.received().startsWith(QByteArray("\x83\x10\0\0", 4)));
        QCOMPARE(BoxConnectionPeer::storedFile(link).state(), StoredFile::State::Stored);
        QCOMPARE(press(true, hexPath), Kind::Sent);
        QCOMPARE(box.received(), QByteArray("p16 verify temp.hex\n"));
        // The announcement names the family: a press for another family streams the file again, for that family.
        in.family = Family::p14;
        QCOMPARE(press(true, hexPath), Kind::Sent);
        QVERIFY(box.received().startsWith(QByteArray("\x81\x10\0\0", 4)));
        QVERIFY(box.received().endsWith("~p14 verify temp.hex\n"));
        QCOMPARE(press(true, hexPath), Kind::Sent);
        QCOMPARE(box.received(), QByteArray("p14 verify temp.hex\n"));
        in.family = Family::p16;

        // Unreadable once chosen (gone meanwhile): nothing goes out.
        QVERIFY(QFile::remove(hexPath));
        QCOMPARE(press(true, hexPath), Kind::Unreadable);
        QVERIFY(box.received().isEmpty());

        // A file on the box is named as it is.
        QCOMPARE(press(false, QStringLiteral("blink.hex")), Kind::Sent);
        QCOMPARE(box.received(), QByteArray("p16 verify blink.hex\n"));
    }

    // The line of a press meets a port that hangs up under it: the box never acted, so the press must not come back
    // as sent with nothing to report.
    void pressOnAPortThatHangsUpReportsTheLostPort_data() {
        QTest::addColumn<bool>("local");
        QTest::addColumn<bool>("streamFirst"); // the local file is streamed at this press, else the box holds it
        QTest::newRow("line on temp.hex after the stream") << true << true;
        QTest::newRow("line on temp.hex the box holds") << true << false;
        QTest::newRow("line on a file of the box") << false << false;
    }
    // After the port closed and opened again, nothing is known of what the box on it holds: the same box may have
    // been switched off and on, or another box (holding an older temp.hex) put under the same name. The next press
    // streams the file again rather than naming a temp.hex it no longer knows.
    void reopenedPortStreamsTheFileAgain_data() {
        QTest::addColumn<bool>("anotherBox"); // the line hung up and another box answers under the same name
        QTest::newRow("closed and opened by the user") << false;
        QTest::newRow("hung up, another box with an older temp.hex") << true;
    }
    void reopenedPortStreamsTheFileAgain() {
        QFETCH(bool, anotherBox);
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("box-link"));
        BoxSimulator first;
        QVERIFY(first.start());
        QVERIFY(QFile::link(first.portPath(), link));
        const QString hexPath = sixLinesFile(dir);
        LineInputs in;
        in.family = Family::p16;
        const FileRequest program{QStringLiteral("program"), in, true, hexPath};

        BoxConnection connection;
        QVERIFY(openAndProbe(connection, link));
        connection.chooseLocalFile(hexPath);
        QCOMPARE(DoorJobs::fileCommand(connection, program).kind, FileOutcome::Kind::Sent);
        QVERIFY(QTest::qWaitFor([&] { return connection.canStartExchange(); }, 10000));
        QCOMPARE(first.storedTempHex(), sixLines());

        // The other box holds a temp.hex of its own, streamed to it earlier.
        const QList<QByteArray> older{":0400000009090909D8", ":00000001FF"};
        BoxSimulator second;
        if (anotherBox) {
            QVERIFY(second.start());
            BoxConnection earlier;
            QVERIFY(openAndProbe(earlier, second));
            QVERIFY(DoorJobs::upload(earlier, {older, in, QStringLiteral("program")}).sent());
            QVERIFY(QTest::qWaitFor([&] { return earlier.canStartExchange(); }, 10000));
            earlier.close();
            QCOMPARE(second.storedTempHex(), older);
            QVERIFY(QFile::remove(link));
            first.hangUp();
            QVERIFY(QTest::qWaitFor([&] { return connection.state() == ConnectionState::Lost; }, 10000));
            QVERIFY(QFile::link(second.portPath(), link));
        } else {
            connection.close();
        }
        BoxSimulator &now = anotherBox ? second : first;
        bool accepted = false;
        QVERIFY(openAndProbe(connection, link, &accepted));
        QVERIFY(accepted);
        now.clearReceived();
        now.clearActs();
        QCOMPARE(DoorJobs::fileCommand(connection, program).kind, FileOutcome::Kind::Sent);
        QVERIFY(QTest::qWaitFor([&] { return connection.canStartExchange(); }, 10000));
        QVERIFY2(now.received().startsWith(QByteArray("\x83\x10\0\0", 4)), now.received().left(40).constData());
        QCOMPARE(now.acts().size(), 1);
        QCOMPARE(now.acts().first().lines, sixLines());
    }

    void pressOnAPortThatHangsUpReportsTheLostPort() {
        QFETCH(bool, local);
        QFETCH(bool, streamFirst);
        BoxSimulator box;
        QVERIFY(box.start());
        BoxConnection link;
        QVERIFY(openAndProbe(link, box));
        QTemporaryDir dir;
        const QString hexPath = sixLinesFile(dir);
        LineInputs in;
        in.family = Family::p16;
        link.chooseLocalFile(hexPath);
        if (!streamFirst && local) {
            QCOMPARE(DoorJobs::fileCommand(link, {QStringLiteral("program"), in, true, hexPath}).kind,
                     FileOutcome::Kind::Sent);
            QVERIFY(QTest::qWaitFor([&] { return link.canStartExchange(); }, 5000));
        }
        // The line goes away three bytes into the press's line on the file.
        qint64 streamBytes = 0;
        if (streamFirst) {
            streamBytes = 4 + 1; // the announcement, the end marker
            for (const QByteArray &line : sixLines())
                streamBytes += line.size() + 1;
        }
        BoxBehaviour cut;
        cut.hangUpAfterBytes = int(streamBytes) + 3;
        box.setBehaviour(cut);
        box.clearActs();
        const FileOutcome outcome = DoorJobs::fileCommand(
            link, {QStringLiteral("verify"), in, local, local ? hexPath : QStringLiteral("blink.hex")});
        QVERIFY(box.hungUp());
        QVERIFY(box.acts().isEmpty());
        QCOMPARE(outcome.kind, FileOutcome::Kind::PortLost);
        // What the box holds is unknown now: the next press streams the file again.
        if (local)
            QCOMPARE(BoxConnectionPeer::storedFile(link).state(), StoredFile::State::Chosen);
    }

    // A box that answers each probe late, and its upload slowly, pressed at once after the connection was accepted
    // (as the window allows): the banner for the probe the first banner made needless must not land in the stream,
    // where it would end it as a refusal and leave the box waiting for lines.
    void pressRightAfterLateBannersStreamsWhole_data() {
        QTest::addColumn<int>("bannerDelayMs");
        for (int delay : {110, 130, 170, 190})
            QTest::addRow("banner %d ms after each probe", delay) << delay;
    }
    void pressRightAfterLateBannersStreamsWhole() {
        QFETCH(int, bannerDelayMs);
        BoxBehaviour late;
        late.bannerDelayMs = bannerDelayMs;
        late.uploadAnswerDelayMs = 150; // the late banner comes first
        BoxSimulator box;
        QVERIFY(box.start(late));
        BoxConnection link;
        bool accepted = false;
        QVERIFY(openAndProbe(link, box, &accepted, 2));
        QVERIFY(accepted);
        QVERIFY(link.probeOutcome().probesSent > 1);
        LineInputs in;
        in.family = Family::p16;
        const UploadOutcome result = DoorJobs::upload(link, {sixLines(), in, QStringLiteral("program")});
        QVERIFY(QTest::qWaitFor([&] { return link.canStartExchange(); }, 5000));
        QCOMPARE(result.stream, StreamEnd::Completed);
        QCOMPARE(box.storedTempHex(), sixLines());
    }

    // A box that falls silent past the silence bound may only be slow: it goes on waiting for the rest of the lines.
    // The next press's stream must not become more lines of the first one: the box must then hold exactly the file
    // of that press, not the first file's lines with the second stream appended.
    void streamAfterASilentOneStoresOnlyItsOwnLines() {
        BoxSimulator box;
        QVERIFY(box.start());
        BoxConnection link;
        QVERIFY(openAndProbe(link, box));
        BoxBehaviour slow;
        slow.uploadSilenceAfterLines = 1; // silent before the "~" that follows the first line
        slow.uploadSilenceMs = HexUpload::SilenceLimitMs + 300;
        box.setBehaviour(slow);
        LineInputs in;
        in.family = Family::p16;
        const QList<QByteArray> first{":0400000001020304F2", ":0400040001020304EE", ":00000001FF"};
        QCOMPARE(DoorJobs::upload(link, {first, in, QStringLiteral("program")}).stream, StreamEnd::Silent);
        // The user presses again at once; the box catches up meanwhile.
        box.setBehaviour(BoxBehaviour());
        const QList<QByteArray> second{":0400080001020304EA", ":00000001FF"};
        const UploadOutcome result = DoorJobs::upload(link, {second, in, QStringLiteral("program")});
        QVERIFY(QTest::qWaitFor([&] { return link.canStartExchange(); }, 5000));
        QVERIFY(result.sent());
        QCOMPARE(box.storedTempHex(), second);
        QCOMPARE(box.acts().size(), 1);
        QCOMPARE(box.acts().first().lines, second);
    }

    void uploadStreamsThenNamesTheStoredFile_data() {
        QTest::addColumn<bool>("silent");
        QTest::addColumn<bool>("stop");
        QTest::newRow("box takes every line") << false << false;
        QTest::newRow("box never answers the announcement") << true << false;
        QTest::newRow("stopped while the box keeps silent") << true << true;
    }
    void uploadStreamsThenNamesTheStoredFile() {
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
        const UploadOutcome result = DoorJobs::upload(link, request);
        QVERIFY(!BoxConnectionPeer::exchangeState(link).uploading);
        if (silent) {
            QCOMPARE(result.stream, stop ? StreamEnd::Stopped : StreamEnd::Silent);
            QVERIFY(!result.sent());
            QVERIFY(!link.busy());
            // A stop, or the silence bound, ends the stream with the end marker.
            QCOMPARE(box.received(), QByteArray("\x83\x10\0\0~", 5));
            return;
        }
        QCOMPARE(result.stream, StreamEnd::Completed);
        QCOMPARE(box.received(), QByteArray("\x83\x10\0\0", 4) + lines.join('\n') + "\n~p16 hvp program temp.hex\n");
        QCOMPARE(box.storedTempHex(), lines);
        QVERIFY(BoxConnectionPeer::waitForPrompt(link, 2000));
    }

    void refusedStreamRunsNothingOnTheStoredFile_data() {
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
    void refusedStreamRunsNothingOnTheStoredFile() {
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
        QVERIFY(DoorJobs::upload(link, {{":00000001FF"}, in, QStringLiteral("program")}).sent());
        QVERIFY(BoxConnectionPeer::waitForPrompt(link, 2000));
        behaviour.uploadFailAfterLines = refuse;
        box.setBehaviour(behaviour);
        box.clearReceived();
        link.chooseLocalFile(QStringLiteral("six.hex"));
        QSignalSpy shown(&link, &BoxConnection::textAppended);

        const UploadOutcome result = DoorJobs::upload(link, {lines, in, QStringLiteral("view")});
        QCOMPARE(result.stream, StreamEnd::Refused);
        QVERIFY(!result.sent());
        QCOMPARE(result.refusal.at, refusedLine > 6 ? UploadRefusal::At::AfterEndMarker : UploadRefusal::At::Line);
        QCOMPARE(result.refusal.line, refusedLine > 6 ? 0 : refusedLine);
        QCOMPARE(result.totalLines, 6);
        QVERIFY(result.refusal.answer.contains(words));
        // Nothing after the refused line, and no line on temp.hex, then or later.
        QByteArray wire = QByteArray("\x81\x10\0\0", 4) + lines.mid(0, linesSent).join('\n') + '\n';
        if (endMarker)
            wire += '~';
        QTest::qWait(300);
        QCOMPARE(box.received(), wire);
        // The box's words reach the console and whoever listens, as a reply does.
        QVERIFY(link.console().text().contains(words));
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().first().toByteArray(), result.refusal.answer);
        QVERIFY(!link.busy());
        QVERIFY(!BoxConnectionPeer::exchangeState(link).uploading);
        QCOMPARE(BoxConnectionPeer::storedFile(link).state(), StoredFile::State::Chosen);
    }

    // A stop during the stream ends it with the end marker: the box stores what it has and goes back to its
    // commands, its answer is drained and shown to no one, nothing acts on that partial temp.hex, and the next
    // press streams the file again. Stopped before the box answered the announcement, between lines, or with the
    // last line and the end marker out; by the request's cancel (the command line's Ctrl+C) or by stopStream() (the
    // window's Stop button and Escape).
    void stopEndsTheStreamWithTheMarker_data() {
        QTest::addColumn<int>("stopAfterLines");
        QTest::addColumn<bool>("byStopStream");
        QTest::newRow("before the first line") << 0 << false;
        QTest::newRow("after two lines") << 2 << false;
        QTest::newRow("stopStream after three lines") << 3 << true;
        QTest::newRow("stopStream after the last line") << 6 << true;
    }
    void stopEndsTheStreamWithTheMarker() {
        QFETCH(int, stopAfterLines);
        QFETCH(bool, byStopStream);
        BoxSimulator box;
        QVERIFY(box.start());
        BoxConnection link;
        QVERIFY(openAndProbe(link, box));
        BoxBehaviour slow;
        slow.uploadAnswerDelayMs = 30;
        box.setBehaviour(slow);
        box.clearReceived();
        link.chooseLocalFile(QStringLiteral("six.hex"));
        QByteArray shown;
        connect(&link, &BoxConnection::textAppended, this, [&](const QByteArray &chunk) { shown += chunk; });
        int sent = 0;
        connect(&link, &BoxConnection::streamProgress, this, [&](int lines, int) {
            sent = lines;
            if (byStopStream && sent >= stopAfterLines)
                link.stopStream();
        });
        LineInputs in;
        in.family = Family::p14;
        const QList<QByteArray> lines = sixLines();
        UploadRequest request{lines, in, QStringLiteral("program"), 2000};
        if (!byStopStream)
            request.cancel = [&] { return sent >= stopAfterLines; };
        const UploadOutcome result = DoorJobs::upload(link, request);
        QCOMPARE(result.stream, StreamEnd::Stopped);
        QVERIFY(!result.sent());
        QCOMPARE(box.received(),
                 QByteArray("\x81\x10\0\0", 4) + (sent ? lines.mid(0, sent).join('\n') + '\n' : QByteArray()) + '~');
        QCOMPARE(box.storedTempHex(), lines.mid(0, sent));
        QCOMPARE(BoxConnectionPeer::storedFile(link).state(), StoredFile::State::Chosen);
        QVERIFY(!link.busy());
        QVERIFY(!link.streaming());

        // The box answers its commands at once, and the end of the stream shows in no reply.
        box.clearReceived();
        QCOMPARE(DoorJobs::exchange(link, {freeLine("p14  id"), true, 2000}), ExchangeEnd::Prompt);
        QCOMPARE(box.received(), QByteArray("p14  id\n"));
        QVERIFY2(shown.startsWith("p14  id\r\nDevice ID"), shown.constData());
    }

    void answerAfterTheEndMarkerIsTakenWhole() {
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
        const UploadOutcome result = DoorJobs::upload(link, {sixLines(), in, QStringLiteral("program")});
        QCOMPARE(result.stream, StreamEnd::Completed);
        QVERIFY(BoxConnectionPeer::waitForPrompt(link, 5000));
        QVERIFY2(!shown.contains("lines"), shown.constData());
        QVERIFY(shown.startsWith("p16 program temp.hex\r\n"));
        QCOMPARE(BoxConnectionPeer::storedFile(link).state(), StoredFile::State::Stored);
    }

    // The box's answer after the end marker decides the stream: it is waited for until it holds a non-blank line
    // (a line end sent at once is no verdict), judged by the request's words and the line count it names, silent
    // when no such line comes within the silence bound, and cut off as a refusal when it never ends. Anything but
    // Completed sends no line on temp.hex. The line runs at 110 baud so that the quiet that ends an answer is long
    // (near 0.3 s) against the box's chatter every 40 ms, however busy the machine.
    void answerAfterTheEndMarkerDecidesTheStream_data() {
        QTest::addColumn<QByteArray>("lead");
        QTest::addColumn<int>("verdictDelayMs");
        QTest::addColumn<QByteArray>("verdict"); // %1: the lines stored; empty: the box's own
        QTest::addColumn<int>("loseLine");
        QTest::addColumn<int>("chatterMs");
        QTest::addColumn<QString>("faults"); // the request's expression; empty: the box's error words
        QTest::addColumn<StreamEnd>("stream");
        QTest::addColumn<UploadRefusal::Answer>("fault");
        QTest::addColumn<QByteArray>("markText"); // what the box says before each ready mark
        using A = UploadRefusal::Answer;
        QTest::newRow("line end at once, refusal after the flash is written")
            << QByteArray("\r\n") << 800 << QByteArray("\r\nerror: write failed at 0x0010\r\n") << -1 << 0 << QString()
            << StreamEnd::Refused << A::FaultWords << QByteArray();
        QTest::newRow("line end at once, stored after the flash is written")
            << QByteArray("\r\n") << 800 << QByteArray() << -1 << 0 << QString() << StreamEnd::Completed
            << A::FaultWords << QByteArray();
        // The last line's mark comes after the end marker with its text: the text is no verdict.
        QTest::newRow("text before the last mark, refusal after the flash is written")
            << QByteArray("\r\n") << 800 << QByteArray("\r\nerror: write failed at 0x0010\r\n") << -1 << 0 << QString()
            << StreamEnd::Refused << A::FaultWords << QByteArray(" ready ");
        QTest::newRow("a tally of no errors")
            << QByteArray() << 0 << QByteArray("\r\nstored temp.hex, %1 lines, 0 errors\r\n") << -1 << 0 << QString()
            << StreamEnd::Completed << A::FaultWords << QByteArray();
        QTest::newRow("the request's own words")
            << QByteArray() << 0 << QByteArray("\r\nstored temp.hex, %1 lines, checksum mismatch\r\n") << -1 << 0
            << QStringLiteral("mismatch") << StreamEnd::Refused << A::FaultWords << QByteArray();
        QTest::newRow("the request's words replace the box's")
            << QByteArray() << 0 << QByteArray("\r\nstored temp.hex, %1 lines, 1 error corrected\r\n") << -1 << 0
            << QStringLiteral("mismatch") << StreamEnd::Completed << A::FaultWords << QByteArray();
        QTest::newRow("a line lost: the count names one line fewer")
            << QByteArray() << 0 << QByteArray() << 2 << 0 << QString() << StreamEnd::Refused << A::LineCount
            << QByteArray();
        QTest::newRow("line ends, then nothing within the silence bound")
            << QByteArray("\r\n") << HexUpload::SilenceLimitMs + 500 << QByteArray() << -1 << 0 << QString()
            << StreamEnd::Silent << A::FaultWords << QByteArray();
        QTest::newRow("a box that never stops talking") << QByteArray() << 0 << QByteArray() << -1 << 4000 << QString()
                                                        << StreamEnd::Refused << A::Endless << QByteArray();
    }
    void answerAfterTheEndMarkerDecidesTheStream() {
        QFETCH(QByteArray, lead);
        QFETCH(int, verdictDelayMs);
        QFETCH(QByteArray, verdict);
        QFETCH(int, loseLine);
        QFETCH(int, chatterMs);
        QFETCH(QString, faults);
        QFETCH(StreamEnd, stream);
        QFETCH(UploadRefusal::Answer, fault);
        QFETCH(QByteArray, markText);
        BoxSimulator box;
        QVERIFY(box.start());
        BoxConnection link;
        QSignalSpy probed(&link, &BoxConnection::probeFinished);
        LineSettings slowLine;
        slowLine.baudRate = 110;
        OpenRequest open{box.portPath(), slowLine};
        open.probeTimeoutMs = 500;
        QVERIFY(link.open(open));
        QVERIFY(probed.wait(10000));
        BoxBehaviour behaviour;
        behaviour.uploadEndLead = lead;
        behaviour.uploadEndVerdictDelayMs = verdictDelayMs;
        behaviour.uploadEndVerdict = verdict;
        behaviour.uploadLoseLine = loseLine;
        behaviour.uploadEndChatterMs = chatterMs;
        behaviour.uploadMarkPrefix = markText;
        box.setBehaviour(behaviour);
        box.clearReceived();
        link.chooseLocalFile(QStringLiteral("six.hex"));
        const QList<QByteArray> lines = sixLines();
        LineInputs in;
        in.family = Family::p14;
        UploadRequest request{lines, in, QStringLiteral("program"), 5000};
        if (!faults.isEmpty())
            request.answerFaults = QRegularExpression(faults);

        const UploadOutcome result = DoorJobs::upload(link, request);
        QCOMPARE(result.stream, stream);
        const QByteArray streamed = QByteArray("\x81\x10\0\0", 4) + lines.join('\n') + "\n~";
        if (stream == StreamEnd::Completed) {
            QVERIFY(BoxConnectionPeer::waitForPrompt(link, 5000));
            QCOMPARE(box.received(), streamed + "p14 program temp.hex\n");
            QVERIFY2(result.answer.contains("stored temp.hex, 6 lines"), result.answer.constData());
            QCOMPARE(BoxConnectionPeer::storedFile(link).state(), StoredFile::State::Stored);
            return;
        }
        QCOMPARE(box.received(), streamed);
        QCOMPARE(BoxConnectionPeer::storedFile(link).state(), StoredFile::State::Chosen);
        QVERIFY(!link.busy());
        if (stream == StreamEnd::Silent)
            return;
        QCOMPARE(result.refusal.at, UploadRefusal::At::AfterEndMarker);
        QCOMPARE(result.refusal.answerFault, fault);
        QVERIFY2(result.refusal.answer.contains(verdict.isEmpty() ? QByteArray("stored temp.hex") : verdict.mid(2, 8)),
                 result.refusal.answer.constData());
        if (fault == UploadRefusal::Answer::LineCount)
            QCOMPARE(result.refusal.namedLines, 5);
        // The box is back at its commands (the chatter stops when it is spoken to).
        box.clearReceived();
        QCOMPARE(DoorJobs::exchange(link, {freeLine("p14  id"), true, 5000}), ExchangeEnd::Prompt);
    }

    void listingGivesTheSortedNames() {
        BoxBehaviour behaviour;
        behaviour.files = {"zeta.hex", "Alpha.hex", "mid.hex"};
        BoxSimulator box;
        QVERIFY(box.start(behaviour));
        BoxConnection link;
        QVERIFY(openAndProbe(link, box));
        box.clearReceived();
        const std::optional<QStringList> names = windowListing(link, Family::n16);
        QCOMPARE(box.received(), QByteArray("n16 file\n"));
        QVERIFY(names);
        QCOMPARE(*names, (QStringList{"Alpha.hex", "mid.hex", "zeta.hex"}));

        // No reply beyond nothing at all: no list.
        behaviour.silent = true;
        box.setBehaviour(behaviour);
        QVERIFY(BoxConnectionPeer::waitForPrompt(link, 2000));
        QVERIFY(!windowListing(link, Family::n16));
    }

    // How long the listing waits depends on what the box sends: a short reply is read when the line goes quiet (only
    // the echoed line: an empty listing), a listing that keeps trickling in is read whole, past the exchange's
    // time-out, but a reply that brings no line beyond the echo by the time-out gives no listing at all.
    void listingIsReadAsLongAsItComes_data() {
        QTest::addColumn<int>("fileCount");
        QTest::addColumn<int>("chunkSize");
        QTest::addColumn<int>("chunkDelayMs");
        QTest::addColumn<bool>("echo");
        // -1: the box answers; else it only echoes, then (when not 0) sends a dot this often until the listing is over:
        // a line kept busy past the time-out, with gaps far below the quiet that would end the reply.
        QTest::addColumn<int>("echoThenDotsEveryMs");
        QTest::addColumn<bool>("listed");
        QTest::newRow("whole listing at once") << 3 << 0 << 0 << true << -1 << true;
        QTest::newRow("box without echo") << 3 << 0 << 0 << false << -1 << true;
        QTest::newRow("listing streams past the time-out") << 40 << 7 << 20 << true << -1 << true;
        QTest::newRow("only the echo: empty listing") << 0 << 0 << 0 << true << 0 << true;
        QTest::newRow("no line beyond the echo by the time-out") << 0 << 0 << 0 << true << 20 << false;
    }
    void listingIsReadAsLongAsItComes() {
        QFETCH(int, fileCount);
        QFETCH(int, chunkSize);
        QFETCH(int, chunkDelayMs);
        QFETCH(bool, echo);
        QFETCH(int, echoThenDotsEveryMs);
        QFETCH(bool, listed);
        BoxBehaviour behaviour;
        behaviour.files.clear();
        QStringList sorted;
        for (int i = fileCount - 1; i >= 0; --i) // handed out in reverse: the result must be sorted
            behaviour.files.append(QStringLiteral("f%1.hex").arg(i, 2, 10, QLatin1Char('0')));
        for (int i = 0; i < fileCount; ++i)
            sorted.append(QStringLiteral("f%1.hex").arg(i, 2, 10, QLatin1Char('0')));
        BoxSimulator box;
        QVERIFY(box.start());
        BoxConnection link;
        QVERIFY(openAndProbe(link, box));
        behaviour.chunkSize = chunkSize;
        behaviour.chunkDelayMs = chunkDelayMs;
        behaviour.echo = echo;
        behaviour.silent = echoThenDotsEveryMs >= 0;
        box.setBehaviour(behaviour);
        std::atomic<bool> listingOver{false};
        std::thread echoer;
        if (echoThenDotsEveryMs >= 0) {
            echoer = std::thread([&box, &listingOver, echoThenDotsEveryMs] {
                if (!box.waitForReceived("p16 file\n", 5000))
                    return;
                box.send("p16 file\r\n");
                while (echoThenDotsEveryMs > 0 && !listingOver) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(echoThenDotsEveryMs));
                    box.send(".");
                }
            });
        }
        const std::optional<QStringList> names = windowListing(link, Family::p16);
        listingOver = true;
        if (echoer.joinable())
            echoer.join();
        QCOMPARE(names.has_value(), listed);
        if (listed)
            QCOMPARE(*names, sorted);
        QVERIFY(!BoxConnectionPeer::exchangeState(link).uploading);
    }

    // The stream turns the event loop while it waits for the box: timers fire and queued calls run during it
    // (the window paints, answers the desktop and serves its sockets meanwhile).
    void eventsAreHandledDuringTheStream() {
        BoxSimulator box;
        QVERIFY(box.start());
        BoxConnection link;
        QVERIFY(openAndProbe(link, box));
        BoxBehaviour behaviour;
        behaviour.uploadAnswerDelayMs = 50;
        box.setBehaviour(behaviour);
        int ticksDuringStream = 0;
        QTimer tick;
        tick.setInterval(10);
        connect(&tick, &QTimer::timeout, this, [&] {
            if (link.streaming())
                ++ticksDuringStream;
        });
        tick.start();
        LineInputs in;
        in.family = Family::p14;
        QVERIFY(DoorJobs::upload(link, {sixLines(), in, QStringLiteral("program")}).sent());
        QVERIFY2(ticksDuringStream > 3, qPrintable(QString::number(ticksDuringStream)));
        QCOMPARE(box.storedTempHex(), sixLines());
    }

    // The port going away during a stream ends the upload at once: nothing more is sent, no line acts on temp.hex,
    // the connection says it is lost and the next press must stream the file again.
    void portLostDuringTheStream_data() {
        QTest::addColumn<int>("answerDelayMs"); // before each "~" of the box
        QTest::addColumn<int>("hangUpAfterMs");
        QTest::newRow("before the box answers the announcement") << 3000 << 300;
        QTest::newRow("between lines") << 100 << 250;
    }
    void portLostDuringTheStream() {
        QFETCH(int, answerDelayMs);
        QFETCH(int, hangUpAfterMs);
        BoxSimulator box;
        QVERIFY(box.start());
        BoxConnection link;
        QVERIFY(openAndProbe(link, box));
        BoxBehaviour behaviour;
        behaviour.uploadAnswerDelayMs = answerDelayMs;
        box.setBehaviour(behaviour);
        box.clearReceived();
        link.chooseLocalFile(QStringLiteral("six.hex"));
        QSignalSpy started(&link, &BoxConnection::streamStarted);
        QSignalSpy ended(&link, &BoxConnection::streamEnded);
        QSignalSpy states(&link, &BoxConnection::stateChanged);

        std::thread unplug([&box, hangUpAfterMs] {
            std::this_thread::sleep_for(std::chrono::milliseconds(hangUpAfterMs));
            box.hangUp();
        });
        LineInputs in;
        in.family = Family::p14;
        const UploadOutcome result = DoorJobs::upload(link, {sixLines(), in, QStringLiteral("program")});
        unplug.join();

        QCOMPARE(result.stream, StreamEnd::PortLost);
        QVERIFY(!result.sent());
        QVERIFY(!box.received().contains("temp.hex"));
        QVERIFY(!box.received().contains('~')); // the end marker never went out
        QCOMPARE(started.size(), 1);
        QCOMPARE(ended.size(), 1);
        QTRY_COMPARE(link.state(), ConnectionState::Lost);
        QVERIFY(!states.isEmpty());
        QCOMPARE(states.last().first().value<ConnectionState>(), ConnectionState::Lost);
        QVERIFY(!link.busy());
        QVERIFY(!BoxConnectionPeer::exchangeState(link).uploading);
        QCOMPARE(BoxConnectionPeer::storedFile(link).state(), StoredFile::State::Chosen);
    }

    void portBookFindsTheNewPort() {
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
