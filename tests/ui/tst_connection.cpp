// Opening, probing and closing the port through the window, and what the box's bytes do to the console and the
// Busy lamp, against a simulated box on a pseudo-terminal.
#include "support/BoxConnectionPeer.h"
#include "support/HexImage.h"
#include "support/MainWindowPeer.h"
#include "support/ModalDriver.h"
#include "support/WindowFixture.h"
#include "support/WindowQuery.h"
#include "ui/BusyLamp.h"
#include "ui/ConsoleView.h"
#include "ui/WindowTexts.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

// Each case builds its own window and box, so nothing carries over and a case can start
// unconnected, connected or with an odd box. Cases act through the window's controls or send bytes
// from the box, then check the status text, the enabled buttons, the lamp and the console. Bytes
// cross the pseudo-terminal asynchronously, so their effects are awaited with the QTRY macros or
// timed waits. Where a case needs the lamp lit without a command, BoxConnectionPeer sets it
// directly.
class TestConnection : public QObject {
    Q_OBJECT

private:
    // Reads both kinds of notice: a QMessageBox gives its text, plus the informative text on a
    // second line if there is one, and another dialog gives its Label1. A modal with neither gives
    // an empty string.
    static QString modalText(QWidget *modal) {
        if (auto *box = qobject_cast<QMessageBox *>(modal))
            return box->informativeText().isEmpty() ? box->text() : box->text() + '\n' + box->informativeText();
        if (auto *label = modal->findChild<QLabel *>("Label1"))
            return label->text();
        return {};
    }

private slots:
    void openAcceptsBoxAfterBanner() {
        WindowFixture f;
        QVERIFY(f.start());
        // start() shows the window without opening the port, so the command buttons are still
        // disabled here.
        QVERIFY(!findControl<QPushButton>(*f.window, "BtnID")->isEnabled());
        QVERIFY(f.connect());
        QCOMPARE(statusMessage(*f.window), "Port " + f.box.portPath() + " connected");
        // Opening sends this probe first, before any command; the box's banner is the answer to
        // it.
        QVERIFY(f.box.received().startsWith("*\n"));
        // p12 row: no erase, osccal offered; the free command line comes alive.
        QVERIFY(findControl<QPushButton>(*f.window, "BtnID")->isEnabled());
        QVERIFY(!findControl<QPushButton>(*f.window, "BtnErase")->isEnabled());
        QVERIFY(findControl<QPushButton>(*f.window, "BtnOsccal")->isEnabled());
        QVERIFY(findControl<QLineEdit>(*f.window, "EditSend")->isEnabled());
        // The banner never reaches the console.
        QVERIFY(!f.window->connection().console().text().contains("5.01"));
    }

    // No banner in time: "Can't open"; a box that answers "~" still waits for the lines of an upload cut off
    // earlier, and the notice says what brings it back.
    void unansweredProbeClosesAgain_data() {
        QTest::addColumn<bool>("sendBanner");
        QTest::addColumn<int>("bannerDelayMs");
        QTest::addColumn<bool>("awaitsHexLines");
        QTest::addColumn<QString>("notice");
        QTest::newRow("no banner") << false << 0 << false << "Can't open";
        // The banner does come, but 600 ms is too late, so the outcome is the same as with no
        // banner.
        QTest::newRow("banner after the watchdog") << true << 600 << false << "Can't open";
        // The box is set to send its banner at once, yet being in upload mode keeps the probe from
        // succeeding, and the notice gains a second line.
        QTest::newRow("waiting for the lines of a cut-off upload")
            << true << 0 << true << "Can't open\n" + Texts::text(Texts::BoxAwaitsHexLines);
    }
    void unansweredProbeClosesAgain() {
        QFETCH(bool, sendBanner);
        QFETCH(int, bannerDelayMs);
        QFETCH(bool, awaitsHexLines);
        QFETCH(QString, notice);
        BoxBehaviour behaviour;
        behaviour.sendBanner = sendBanner;
        behaviour.bannerDelayMs = bannerDelayMs;
        WindowFixture f;
        QVERIFY(f.start(behaviour));
        // Must come before the click on BOpen, so that the probe meets a box already in upload
        // mode.
        if (awaitsHexLines)
            f.box.leaveInUploadMode();
        QStringList notices;
        ModalCloser closer([&](QWidget *modal) { notices << modalText(modal); });
        findControl<QLineEdit>(*f.window, "EditDevice")->setText(f.box.portPath());
        findControl<QPushButton>(*f.window, "BOpen")->click();
        // The port was opened for the probe, so the status reports it closed; a device that cannot
        // be opened at all leaves the status empty.
        QTRY_VERIFY_WITH_TIMEOUT(statusMessage(*f.window).endsWith("closed"), 5000);
        // Comparing the whole list also proves that a single notice was shown. It is awaited
        // because it may come after the status text.
        QTRY_COMPARE(notices, QStringList{notice});
        QTRY_VERIFY(findControl<QPushButton>(*f.window, "BOpen")->isEnabled());
        QVERIFY(!findControl<QPushButton>(*f.window, "BtnID")->isEnabled());
        QVERIFY(!BoxConnectionPeer::isOpen(f.window->connection()));
    }

    // A long port name, such as the /dev/serial/by-id/ link the README recommends: the connection's status text
    // stays whole, and the note on the chosen file yields to it.
    void longPortNameKeepsTheStatusWhole() {
        WindowFixture f;
        QVERIFY(f.start());
        // As long as the real /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0.
        QTemporaryDir dir(QDir::tempPath() + "/by-id-XXXXXX");
        const QString port = dir.filePath("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
        // The link leads to the box's pseudo-terminal, so the long name opens the same simulated
        // box.
        QVERIFY(QFile::link(f.box.portPath(), port));
        findControl<QLineEdit>(*f.window, "EditDevice")->setText(port);
        {
            ModalCloser cantOpen; // a loaded machine may make the box miss the probe: Open again
            auto *open = findControl<QPushButton>(*f.window, "BOpen");
            // Up to three attempts, stopping at the first that connects; the status check after
            // the block fails if none did. BOpen being enabled again marks an attempt as finished,
            // so the state is not read halfway through a probe.
            for (int attempt = 0; attempt < 3 && f.connection().state() != ConnectionState::Connected; ++attempt) {
                open->click();
                QVERIFY(QTest::qWaitFor([&] { return open->isEnabled(); }, 10000));
            }
        }
        QCOMPARE(statusMessage(*f.window), "Port " + port + " connected");
        const QString hex = dir.filePath("blink.hex");
        QFile file(hex);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(hexFileText(hexImage(2))) > 0);
        file.close();
        f.chooseLocalFile(hex); // its summary is noted beside the status text
        auto *bar = findControl<QStatusBar>(*f.window, "StatusBar1");
        auto *note = findControl<QLabel>(*f.window, "FileNote");
        // Width in pixels of the message as drawn in the bar's own font.
        const int statusEnd = bar->fontMetrics().horizontalAdvance(bar->currentMessage());
        // The status text is drawn from the left up to the first section shown at the right, with a few pixels of
        // margin on each side.
        QCoreApplication::sendPostedEvents(); // the bar's layout, after the note's new text
        // A hidden note passes. A visible one must start at least 8 pixels after the text: with a
        // status 400 pixels wide, at 408 or further right.
        QVERIFY2(!note->isVisible() || statusEnd + 8 <= note->geometry().left(),
                 qPrintable(QString("status text %1 px, note from %2 px").arg(statusEnd).arg(note->x())));
    }

    void missingDeviceShowsNoticeAndKeepsState() {
        WindowFixture f;
        QVERIFY(f.start());
        QStringList notices;
        ModalCloser closer([&](QWidget *modal) { notices << modalText(modal); });
        findControl<QLineEdit>(*f.window, "EditDevice")->setText("/dev/tallowin-no-such-port");
        findControl<QPushButton>(*f.window, "BOpen")->click();
        // Compared without waiting: the open fails, and its notice is shown, before click()
        // returns.
        QCOMPARE(notices, QStringList{"Can't open"});
        QCOMPARE(statusMessage(*f.window), QString());
        QVERIFY(findControl<QPushButton>(*f.window, "BOpen")->isEnabled());
        QVERIFY(!findControl<QPushButton>(*f.window, "BtnID")->isEnabled());
        // The typed name stays in the field, so it can be corrected.
        QCOMPARE(findControl<QLineEdit>(*f.window, "EditDevice")->text(), "/dev/tallowin-no-such-port");
    }

    void closeButtonClosesUnlessBusy() {
        WindowFixture f;
        QVERIFY(f.startConnected());
        // Makes the connection look busy without a command, so that the first click on BClose must
        // be refused and the second, after clearLamp(), accepted.
        BoxConnectionPeer::lightLamp(f.connection());
        findControl<QPushButton>(*f.window, "BClose")->click();
        QVERIFY(BoxConnectionPeer::isOpen(f.window->connection()));
        BoxConnectionPeer::clearLamp(f.connection());
        findControl<QPushButton>(*f.window, "BClose")->click();
        QVERIFY(!BoxConnectionPeer::isOpen(f.window->connection()));
        QCOMPARE(statusMessage(*f.window), "Port " + f.box.portPath() + " closed");
        QVERIFY(!findControl<QPushButton>(*f.window, "BtnID")->isEnabled());
        QVERIFY(!findControl<QRadioButton>(*f.window, "RadioButton3")->isEnabled());
    }

    void hangUpIsReportedClosed() {
        WindowFixture f;
        QVERIFY(f.startConnected());
        int statusReports = 0;
        // Connected after startConnected(), so changes made while opening are not counted.
        QObject::connect(&f.window->connection(), &BoxConnection::stateChanged, [&] { ++statusReports; });
        f.box.hangUp();
        QTRY_VERIFY(statusMessage(*f.window).endsWith("closed"));
        // Leaves time for a second report of the same loss, which would raise the count to 2.
        QTest::qWait(200);
        QCOMPARE(statusReports, 1);
        QVERIFY(!findControl<QPushButton>(*f.window, "BtnID")->isEnabled());
    }

    // The family selection outlives the connection: after reconnecting, the buttons must follow
    // p32 and not the p12 row a new window starts with.
    void reconnectKeepsFamilyRow() {
        WindowFixture f;
        QVERIFY(f.startConnected());
        f.selectFamily(Family::p32);
        QVERIFY(!findControl<QRadioButton>(*f.window, "RadioButtonLVP")->isEnabled());
        QVERIFY(findControl<QPushButton>(*f.window, "BtnBoot")->isEnabled());
        findControl<QPushButton>(*f.window, "BClose")->click();
        QVERIFY(f.connect());
        // Connecting enables everything, then the p32 row takes the voltage buttons away again.
        QVERIFY(!findControl<QRadioButton>(*f.window, "RadioButtonLVP")->isEnabled());
        QVERIFY(findControl<QPushButton>(*f.window, "BtnBoot")->isEnabled());
        QVERIFY(!findControl<QPushButton>(*f.window, "BtnData")->isEnabled());
    }

    void staleLossOfSelectionDoesNotUndoNewRow() {
        WindowFixture f;
        QVERIFY(f.startConnected());
        f.selectFamily(Family::n14);
        QVERIFY(!findControl<QPushButton>(*f.window, "BtnErase")->isEnabled());
        // The old button's loss reported after the new button's gain.
        MainWindowPeer::familyChanged(*f.window, Family::p12, false);
        QVERIFY(!findControl<QPushButton>(*f.window, "BtnErase")->isEnabled());
        // The telling check: the p12 row offers osccal and the n14 row does not, so the button
        // would be enabled if the late report had applied the p12 row.
        QVERIFY(!findControl<QPushButton>(*f.window, "BtnOsccal")->isEnabled());
        QVERIFY(findControl<QPushButton>(*f.window, "BtnLoader")->isEnabled());
    }

    void consoleKeepsEveryByte_data() {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QByteArray>("model");
        QTest::addColumn<QString>("shown");
        // The model starts with "\n", ends with "\r" and stores an LF as CR LF, so "one\ntwo\n"
        // becomes "\n" + "one\r\n" + "two\r\n" + "\r". The view shows plain line breaks.
        QTest::newRow("LF lines") << QList<QByteArray>{"one\ntwo\n"} << QByteArray("\none\r\ntwo\r\n\r")
                                  << QString("\none\ntwo\n");
        // A CR from the box is kept and the LF still gets its own, so "a\r\n" is stored as
        // "a\r\r\n" but shown as one line break.
        QTest::newRow("CR LF lines") << QList<QByteArray>{"a\r\n", "b\r\n"} << QByteArray("\na\r\r\nb\r\r\n\r")
                                     << QString("\na\nb\n");
        // The lengths 5 and 8 are given because the NUL would otherwise end the literal after "x".
        // The model keeps the raw bytes; the view shows U+2400 for the NUL and U+FFFD for the
        // invalid byte.
        QTest::newRow("NUL and invalid UTF-8")
            << QList<QByteArray>{QByteArray("x\0y\xff\n", 5)} << QByteArray("\nx\0y\xff\r\n\r", 8)
            << QString("\nx") + QChar(0x2400) + "y" + QChar(0xFFFD) + "\n";
        // A three-byte character arrives as two bytes and then one. The view must join them into
        // U+3042 and not show replacement characters.
        QTest::newRow("UTF-8 split over chunks")
            << QList<QByteArray>{"\xe3\x81", "\x82\n"} << QByteArray("\n\xe3\x81\x82\r\n\r") << QString("\n\u3042\n");
    }
    void consoleKeepsEveryByte() {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QByteArray, model);
        QFETCH(QString, shown);
        WindowFixture f;
        QVERIFY(f.startConnected());
        // Brings the model to its cleared state "\n\r", from which the expected texts are built.
        findControl<QPushButton>(*f.window, "BClearMemo")->click();
        // The next chunk is sent only after the console has grown, so that the box's chunks are
        // not merged into one read.
        for (const QByteArray &chunk : chunks) {
            f.box.send(chunk);
            const QByteArray expectedSoFar = f.window->connection().console().text();
            QTRY_VERIFY(f.window->connection().console().text().size() > expectedSoFar.size());
        }
        QCOMPARE(f.window->connection().console().text(), model);
        QCOMPARE(findControl<ConsoleView>(*f.window, "Memo")->shownText(), shown);
    }

    void promptPutsLampOutAlsoWhenSplit_data() {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::newRow("one chunk") << QList<QByteArray>{"done\r\r"};
        // The prompt is two CRs in a row, and it must be recognised when they arrive in separate
        // reads.
        QTest::newRow("split between the CRs") << QList<QByteArray>{"done\r", "\r"};
    }
    void promptPutsLampOutAlsoWhenSplit() {
        QFETCH(QList<QByteArray>, chunks);
        WindowFixture f;
        QVERIFY(f.startConnected());
        BoxConnectionPeer::lightLamp(f.connection());
        QVERIFY(findControl<BusyLamp>(*f.window, "Shape1")->isLit());
        for (const QByteArray &chunk : chunks) {
            // In the split row the second pass checks that the single CR after "done" has not
            // ended the busy state.
            QVERIFY(f.window->connection().busy());
            const qsizetype before = f.window->connection().console().text().size();
            f.box.send(chunk);
            QTRY_VERIFY(f.window->connection().console().text().size() > before);
        }
        QVERIFY(!f.window->connection().busy());
        QVERIFY(!findControl<BusyLamp>(*f.window, "Shape1")->isLit());
    }

    void clearMemoOnlyWhenIdle() {
        WindowFixture f;
        QVERIFY(f.startConnected());
        f.box.send("text\n");
        QTRY_VERIFY(f.window->connection().console().text().contains("text"));
        BoxConnectionPeer::lightLamp(f.connection());
        // Refused while the lamp is lit, so the text must still be there.
        findControl<QPushButton>(*f.window, "BClearMemo")->click();
        QVERIFY(f.window->connection().console().text().contains("text"));
        BoxConnectionPeer::clearLamp(f.connection());
        findControl<QPushButton>(*f.window, "BClearMemo")->click();
        // A cleared console is not empty: it keeps the leading "\n" and the trailing "\r".
        QCOMPARE(f.window->connection().console().text(), QByteArray("\n\r"));
        f.box.send("next\n");
        // New text goes between the two: "\n" + "next\r\n" + "\r".
        QTRY_COMPARE(f.window->connection().console().text(), QByteArray("\nnext\r\n\r"));
    }
};

QTEST_MAIN(TestConnection)
#include "tst_connection.moc"
