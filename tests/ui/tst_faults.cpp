// Faults from the box, the line and the file system, driven through the real window and serial layer against a
// simulated box on a pseudo-terminal. After each fault the program is still running, its GUI thread answers within
// a second, the Busy lamp and the port controls are in a state the user can go on from, and the console holds
// every byte that was shown.
#include "commands/HexRecords.h"
#include "support/BoxConnectionPeer.h"
#include "support/ModalDriver.h"
#include "support/UploadBytes.h"
#include "support/WindowFixture.h"
#include "support/WindowQuery.h"
#include "ui/BusyLamp.h"
#include "ui/WindowTexts.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

// The console's model after these bytes were shown since it was last cleared.
QByteArray consoleOf(QByteArray shown) {
    shown.replace("\n", "\r\n");
    return "\n" + shown + "\r";
}

// The simulated box's answer to "p16 id", with its echo and prompt.
const QByteArray IdReply = "p16 id\r\nDevice ID: 2B45 rev 5 (PIC16F1827)\r\n\r\r";

// An event posted now is handled within a second: nothing holds the GUI thread.
bool answersWithinASecond() {
    auto handled = std::make_shared<bool>(false);
    QTimer::singleShot(0, qApp, [handled] { *handled = true; });
    return QTest::qWaitFor([&] { return *handled; }, 1000);
}

// The window after a fault: it answers, the lamp is dark and the port controls work, connected or not.
void expectUsable(WindowFixture &f, bool connected) {
    QVERIFY(answersWithinASecond());
    QVERIFY(!findControl<BusyLamp>(*f.window, "Shape1")->isLit());
    QVERIFY(findControl<QPushButton>(*f.window, "BOpen")->isEnabled());
    QVERIFY(findControl<QLineEdit>(*f.window, "EditDevice")->isEnabled());
    QCOMPARE(statusMessage(*f.window).endsWith(QLatin1String("connected")), connected);
    QCOMPARE(findControl<QPushButton>(*f.window, "BtnSend")->isEnabled(), connected);
}

// A connected window with an empty console.
bool startClean(WindowFixture &f, const BoxBehaviour &behaviour = {}) {
    if (!f.start(behaviour))
        return false;
    // The first paint of a process loads its fonts, which can outlast the 100 ms the probe's answer is given.
    QTest::qWait(200);
    if (!f.connect() || !f.waitIdle())
        return false;
    findControl<QPushButton>(*f.window, "BClearMemo")->click();
    return f.window->connection().console().text() == "\n\r";
}

// Sends a line from the free command line and returns once the window's wait for the reply is over.
void sendFree(WindowFixture &f, const QString &line) {
    findControl<QLineEdit>(*f.window, "EditSend")->setText(line);
    findControl<QPushButton>(*f.window, "BtnSend")->click();
}

// Presses "Program", closing and recording any message dialog.
QString pressProgram(WindowFixture &f) {
    QString message;
    ModalCloser closer([&](QWidget *modal) {
        if (auto *label = modal->findChild<QLabel *>("Label1"))
            message = label->text();
    });
    findControl<QPushButton>(*f.window, "BtnProgram")->click();
    return message;
}

} // namespace

enum class HangUpMoment { MidExchange, MidListing, AfterBanner, DuringArrivalPause };
Q_DECLARE_METATYPE(HangUpMoment)

class TestFaults : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString writeFile(const QString &name, const QByteArray &content) {
        QFile file(m_dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(content);
        return file.fileName();
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Ten seconds of noise at the speed the program reads it (NUL bytes, invalid UTF-8, control codes, stray CRs
    // and LFs), then an ordinary exchange.
    void noiseFloodThenNormalAnswer() {
        WindowFixture f;
        QVERIFY(startClean(f));

        QByteArray flooded;
        std::atomic<bool> stop{false};
        std::atomic<bool> stopped{false};
        // Ten seconds, or 128 MiB where the window reads faster: the console keeps all of it, and this test too.
        constexpr qsizetype MaxNoise = qsizetype(128) << 20;
        std::thread noise([&] {
            std::mt19937 random(20261217);
            while (!stop && flooded.size() < MaxNoise) {
                QByteArray chunk(4096, '\0');
                for (char &c : chunk) {
                    const unsigned pick = random() % 8;
                    c = pick == 0 ? '\0' : pick <= 2 ? char(0x80 + random() % 0x80) : char(random() % 256);
                }
                f.box.send(chunk); // returns once the bytes are in the line: the flood goes as fast as they are read
                flooded += chunk;
            }
            stopped = true;
        });
        QElapsedTimer flood;
        flood.start();
        while (flood.elapsed() < 10000 && !stopped)
            QVERIFY(answersWithinASecond());
        // The last chunk goes into the line only while the window reads: the events go on until it is in.
        stop = true;
        QVERIFY(QTest::qWaitFor([&] { return bool(stopped); }, 5000));
        noise.join();
        qInfo("%lld bytes of noise taken in %lld ms", qlonglong(flooded.size()), qlonglong(flood.elapsed()));

        const QByteArray expected = consoleOf(flooded);
        const bool caughtUp =
            QTest::qWaitFor([&] { return f.window->connection().console().text().size() >= expected.size(); }, 20000);
        if (!caughtUp) {
            const QByteArray &text = f.window->connection().console().text();
            qsizetype same = 0;
            while (same < text.size() && same < expected.size() && text.at(same) == expected.at(same))
                ++same;
            qWarning("console holds %lld of %lld bytes, the first %lld as expected", qlonglong(text.size()),
                     qlonglong(expected.size()), qlonglong(same));
        }
        QVERIFY(caughtUp);
        QVERIFY(f.window->connection().console().text() == expected);

        QVERIFY(f.waitIdle());
        sendFree(f, "p16 id");
        QTRY_VERIFY(!findControl<BusyLamp>(*f.window, "Shape1")->isLit());
        QVERIFY(f.window->connection().console().text() == consoleOf(flooded + IdReply));
        expectUsable(f, true);
    }

    // The GUI thread is held up (a long paint, a loaded machine) right after "Open" while the box answers the probe
    // at once. The answer came in time: the port is taken, whichever of the watchdog and the data Qt hands out first.
    void busyGuiWhenTheBannerComes() {
        WindowFixture f;
        QVERIFY(f.start());
        QTest::qWait(200);
        for (int round = 0; round < 3; ++round) {
            f.box.clearReceived();
            findControl<QLineEdit>(*f.window, "EditDevice")->setText(f.box.portPath());
            findControl<QPushButton>(*f.window, "BOpen")->click();
            QThread::msleep(300);
            QTRY_VERIFY(findControl<QPushButton>(*f.window, "BOpen")->isEnabled());
            QVERIFY(BoxConnectionPeer::bannerSeen(f.window->connection()));
            QVERIFY(statusMessage(*f.window).endsWith("connected"));
            findControl<QPushButton>(*f.window, "BClose")->click();
        }
        expectUsable(f, false);
    }

    // A box that answers every line but never sends its prompt keeps the lamp lit, and with it the port buttons
    // out of action, until a later chunk brings the prompt or the device is removed.
    void repliesWithoutPrompt() {
        BoxBehaviour noPrompt;
        noPrompt.sendPrompt = false;
        WindowFixture f;
        QVERIFY(startClean(f, noPrompt));

        sendFree(f, "p16 id");
        const QByteArray unprompted = IdReply.chopped(2);
        QTRY_COMPARE(f.window->connection().console().text(), consoleOf(unprompted));
        QVERIFY(findControl<BusyLamp>(*f.window, "Shape1")->isLit());
        QVERIFY(answersWithinASecond());
        findControl<QPushButton>(*f.window, "BClose")->click();
        QVERIFY(statusMessage(*f.window).endsWith("connected"));
        f.box.clearReceived();
        sendFree(f, "p16 id");
        QTest::qWait(300);
        QCOMPARE(f.box.received(), QByteArray()); // nothing goes out while the lamp is lit

        f.box.send("\r\r");
        QTRY_VERIFY(!findControl<BusyLamp>(*f.window, "Shape1")->isLit());
        QVERIFY(f.waitIdle());
        f.box.setBehaviour({});
        sendFree(f, "p16 id");
        QTRY_VERIFY(!findControl<BusyLamp>(*f.window, "Shape1")->isLit());
        QCOMPARE(f.window->connection().console().text(), consoleOf(unprompted + "\r\r" + IdReply));
        expectUsable(f, true);

        // Without the prompt again; this time the adapter is pulled.
        f.box.setBehaviour(noPrompt);
        sendFree(f, "p16 id");
        QVERIFY(findControl<BusyLamp>(*f.window, "Shape1")->isLit());
        emit f.notices.removed();
        QTRY_VERIFY(statusMessage(*f.window).endsWith("closed"));
        expectUsable(f, false);
    }

    // The CRs that end one reply, however many, never combine with the first CR of the next reply into a prompt:
    // the lamp stays lit until the next reply's own prompt.
    void leftoverCrsDoNotEndTheNextReply_data() {
        QTest::addColumn<QList<QByteArray>>("firstReply");
        QTest::newRow("prompt and one more CR") << QList<QByteArray>{"one\r\n\r\r\r"};
        QTest::newRow("prompt sent twice") << QList<QByteArray>{"one\r\n\r\r\r\r"};
        QTest::newRow("second prompt in pieces") << QList<QByteArray>{"one\r\n\r\r", "\r"};
        QTest::newRow("prompt in pieces, then a CR") << QList<QByteArray>{"one\r\n\r", "\r\r"};
    }
    void leftoverCrsDoNotEndTheNextReply() {
        QFETCH(QList<QByteArray>, firstReply);
        BoxBehaviour scripted; // the replies come from the script below
        scripted.silent = true;
        WindowFixture f;
        QVERIFY(startClean(f, scripted));

        std::thread box([&] {
            if (!f.box.waitForReceived("p16 one\n", 5000))
                return;
            for (const QByteArray &chunk : firstReply) {
                f.box.send(chunk);
                std::this_thread::sleep_for(50ms);
            }
            if (!f.box.waitForReceived("p16 two\n", 5000))
                return;
            f.box.send("\r");
            std::this_thread::sleep_for(1000ms);
            f.box.send("\ntwo\r\n\r\r");
        });
        sendFree(f, "p16 one");
        QTRY_VERIFY(!findControl<BusyLamp>(*f.window, "Shape1")->isLit());
        QVERIFY(f.waitIdle());
        sendFree(f, "p16 two"); // returns once the lone CR has been quiet for two ticks
        QVERIFY(f.window->connection().console().text().endsWith("\r\r"));
        QVERIFY2(findControl<BusyLamp>(*f.window, "Shape1")->isLit(), "the lamp went out before the reply's prompt");
        QTRY_VERIFY(!findControl<BusyLamp>(*f.window, "Shape1")->isLit());
        box.join();
        QCOMPARE(f.window->connection().console().text(), consoleOf(firstReply.join() + "\r\ntwo\r\n\r\r"));
        expectUsable(f, true);
    }

    // A box that echoes nothing: replies and the file listing still complete.
    void noEcho() {
        BoxBehaviour quiet;
        quiet.echo = false;
        WindowFixture f;
        QVERIFY(startClean(f, quiet));
        sendFree(f, "p16 id");
        QTRY_VERIFY(!findControl<BusyLamp>(*f.window, "Shape1")->isLit());
        QCOMPARE(f.window->connection().console().text(), consoleOf(IdReply.mid(8)));

        f.selectFamily(Family::p16);
        {
            ModalCloser closer; // the file-open dialog of "Self"
            findControl<QRadioButton>(*f.window, "RadioButton1")->setChecked(true);
        }
        QVERIFY(f.waitIdle());
        findControl<QRadioButton>(*f.window, "RadioButton2")->setChecked(true);
        QStringList items;
        for (int i = 0; i < findControl<QComboBox>(*f.window, "ComboBoxFile")->count(); ++i)
            items << findControl<QComboBox>(*f.window, "ComboBoxFile")->itemText(i);
        QCOMPARE(items, (QStringList{"blink.hex", "led.hex", "test.hex"}));
        QTRY_VERIFY(!findControl<BusyLamp>(*f.window, "Shape1")->isLit());
        expectUsable(f, true);
    }

    // "~" when nothing was asked: shown, and nothing is sent. "~" already waiting when a stream starts, and
    // bursts of "~" during it: the box still receives every line once, in order, and one end marker.
    void readyMarksOutOfTurn() {
        WindowFixture f;
        QVERIFY(startClean(f));
        f.box.clearReceived();
        f.box.send("~");
        QTRY_COMPARE(f.window->connection().console().text(), consoleOf("~"));
        QTest::qWait(300);
        QCOMPARE(f.box.received(), QByteArray());
        QVERIFY(!findControl<BusyLamp>(*f.window, "Shape1")->isLit());

        QList<QByteArray> lines;
        for (int i = 0; i < 50; ++i)
            lines.append(hexDataRecord(quint16(0x1000 + 2 * i), QByteArray(2, char(0xFF))));
        lines.append(hexEndRecord());
        f.selectFamily(Family::p16);
        f.chooseLocalFile(writeFile("marks.hex", lines.join("\n") + "\n"));
        QVERIFY(f.waitIdle());
        f.box.clearReceived();

        std::thread bursts([&] {
            if (!f.box.waitForReceived(QByteArray(1, char(0x80 + familyInfo(Family::p16).number)), 5000))
                return;
            for (int i = 0; i < 5; ++i) {
                f.box.send("~~~~~~~~");
                std::this_thread::sleep_for(5ms);
            }
        });
        f.box.send("~"); // waits in the line, unread, when the press starts the stream
        const QString message = pressProgram(f);
        bursts.join();
        QCOMPARE(message, QString());
        QTRY_VERIFY(!findControl<BusyLamp>(*f.window, "Shape1")->isLit());
        QCOMPARE(f.box.storedTempHex(), lines);
        QCOMPARE(f.box.received(), streamed(Family::p16, lines) + "p16 program temp.hex\n");
        // The box's answer to the line; the bursts that came after the stream show around it.
        QVERIFY(f.window->connection().console().text().contains("Programming temp.hex... OK\r\r\n\r\r"));
        expectUsable(f, true);
    }

    // Very large local files stream completely.
    void hugeFiles_data() {
        QTest::addColumn<QList<QByteArray>>("lines");
        QList<QByteArray> many;
        for (int i = 0; i < 100000; ++i) // the 16-bit addresses wrap round
            many.append(hexDataRecord(quint16(i * 16), QByteArray(16, char(0xFF))));
        many.append(hexEndRecord());
        QTest::newRow("100,000 lines") << many;
        // A line of 1 MB is no Intel HEX record (a record holds at most 255 data bytes): the check at the press
        // refuses it before anything is sent (tst_hexfiles).
    }
    void hugeFiles() {
        QFETCH(QList<QByteArray>, lines);
        WindowFixture f;
        QVERIFY(startClean(f));
        f.selectFamily(Family::p16);
        f.chooseLocalFile(writeFile("huge.hex", lines.join("\r\n") + "\r\n"));
        QVERIFY(f.waitIdle());
        f.box.clearReceived();

        QElapsedTimer stream;
        stream.start();
        QCOMPARE(pressProgram(f), QString());
        qInfo("streamed in %lld ms", qlonglong(stream.elapsed()));
        QTRY_VERIFY(!findControl<BusyLamp>(*f.window, "Shape1")->isLit());
        QVERIFY(f.box.storedTempHex() == lines);
        QVERIFY(f.box.received() == streamed(Family::p16, lines) + "p16 program temp.hex\n");
        QCOMPARE(BoxConnectionPeer::storedFile(f.window->connection()).state(), StoredFile::State::Stored);
        expectUsable(f, true);
    }

    // A chosen name that is no regular file when "Program" is pressed: refused with a message, nothing read, nothing
    // sent. Reading a FIFO or a device would block or never end.
    void chosenFileIsNoRegularFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("link to a FIFO") << "link";
        QTest::newRow("character device") << "device";
        QTest::newRow("removed after the choice") << "removed";
        QTest::newRow("replaced by a directory after the choice") << "directory";
    }
    void chosenFileIsNoRegularFile() {
        QFETCH(QString, kind);
        WindowFixture f;
        QVERIFY(startClean(f));
        f.selectFamily(Family::p16);

        const QString path = m_dir.filePath(kind + ".hex");
        if (kind == "fifo" || kind == "link") {
            const QString fifo = m_dir.filePath(kind + ".fifo");
            QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
            if (kind == "fifo")
                QVERIFY(QFile::rename(fifo, path));
            else
                QVERIFY(QFile::link(fifo, path));
            f.chooseLocalFile(path);
        } else if (kind == "device") {
            f.chooseLocalFile(QStringLiteral("/dev/zero"));
        } else {
            f.chooseLocalFile(writeFile(kind + ".hex", ":00000001FF\n"));
            QVERIFY(QFile::remove(path));
            if (kind == "directory")
                QVERIFY(QDir().mkdir(path));
        }
        QVERIFY(f.waitIdle());
        f.box.clearReceived();

        QElapsedTimer press;
        press.start();
        QCOMPARE(pressProgram(f), QString::fromUtf8(Texts::FileMissing));
        QVERIFY(press.elapsed() < 5000);
        QTest::qWait(200);
        QCOMPARE(f.box.received(), QByteArray());
        QCOMPARE(f.window->connection().console().text(), QByteArray("\n\r"));
        expectUsable(f, true);
    }

    // The box vanishes (its pseudo-terminal closed, as when the adapter is pulled) at awkward moments.
    void boxVanishes_data() {
        QTest::addColumn<HangUpMoment>("moment");
        QTest::newRow("during an exchange") << HangUpMoment::MidExchange;
        QTest::newRow("during the file listing") << HangUpMoment::MidListing;
        QTest::newRow("within 100 ms of the banner") << HangUpMoment::AfterBanner;
        QTest::newRow("during the pause after an arrival") << HangUpMoment::DuringArrivalPause;
    }
    void boxVanishes() {
        QFETCH(HangUpMoment, moment);
        WindowFixture f;
        ModalCloser notices; // "Can't open" and the like
        std::thread unplug;

        switch (moment) {
        case HangUpMoment::MidExchange: {
            BoxBehaviour slow;
            slow.replyDelayMs = 600;
            QVERIFY(startClean(f, slow));
            unplug = std::thread([&] {
                f.box.waitForReceived("p16 id\n", 5000);
                std::this_thread::sleep_for(200ms);
                f.box.hangUp();
            });
            sendFree(f, "p16 id");
            break;
        }
        case HangUpMoment::MidListing: {
            BoxBehaviour trickle;
            trickle.chunkSize = 7;
            trickle.chunkDelayMs = 20;
            for (int i = 0; i < 40; ++i)
                trickle.files.append(QStringLiteral("file%1.hex").arg(i));
            QVERIFY(startClean(f, trickle));
            f.selectFamily(Family::p16);
            {
                ModalCloser closer;
                findControl<QRadioButton>(*f.window, "RadioButton1")->setChecked(true);
            }
            QVERIFY(f.waitIdle());
            unplug = std::thread([&] {
                f.box.waitForReceived("p16 file\n", 5000);
                std::this_thread::sleep_for(500ms);
                f.box.hangUp();
            });
            findControl<QRadioButton>(*f.window, "RadioButton2")->setChecked(true);
            // Whatever arrived before the hang-up is in the console, in order: a beginning of the whole reply.
            QByteArray reply = "p16 file\r\n-----\r\n";
            for (int i = 0; i < trickle.files.size(); ++i)
                reply += trickle.files.at(i).toUtf8() + '\t' + QByteArray::number(1234 + 317 * i) + "\r\n";
            reply += "-----\r\n\r\r";
            const QByteArray text = f.window->connection().console().text();
            QVERIFY(text.size() > 2);
            QVERIFY(text.size() < consoleOf(reply).size());
            QVERIFY(consoleOf(reply).startsWith(text.chopped(1)));
            break;
        }
        case HangUpMoment::AfterBanner:
            QVERIFY(f.start());
            unplug = std::thread([&] {
                f.box.waitForReceived("*\n", 5000);
                std::this_thread::sleep_for(30ms);
                f.box.hangUp();
            });
            findControl<QLineEdit>(*f.window, "EditDevice")->setText(f.box.portPath());
            findControl<QPushButton>(*f.window, "BOpen")->click();
            break;
        case HangUpMoment::DuringArrivalPause: {
            QVERIFY(f.start());
            // The port list names a link to the box's line, as /dev/serial/by-id does, and the unplug takes both
            // away: the open after the pause cannot meet another test's pseudo-terminal under a reused number.
            const QString link = m_dir.filePath(QStringLiteral("by-id-box"));
            QFile::remove(link);
            QVERIFY(QFile::link(f.box.portPath(), link));
            f.ports.setNames({link});
            unplug = std::thread([&f, link] {
                std::this_thread::sleep_for(500ms);
                f.box.hangUp();
                QFile::remove(link);
            });
            emit f.notices.arrived();
            break;
        }
        }
        unplug.join();
        QTRY_VERIFY_WITH_TIMEOUT(findControl<QPushButton>(*f.window, "BOpen")->isEnabled(), 5000);
        QTRY_VERIFY(!statusMessage(*f.window).endsWith("connected"));
        expectUsable(f, false);
    }
};

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
