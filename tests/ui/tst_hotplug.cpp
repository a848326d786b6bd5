// Plugging and unplugging: the main window against device notices, a scripted port list and simulated boxes.
#include "serial/SerialPort.h"
#include "support/BoxConnectionPeer.h"
#include "support/HexImage.h"
#include "support/ModalDriver.h"
#include "support/WindowFixture.h"
#include "support/WindowQuery.h"
#include "ui/PortPanel.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {
// The ports the window's hot-plug handling knows (present when the port was last closed, or at start).
QStringList knownPorts(const MainWindow &window) {
    return window.findChild<PortPanel *>(QStringLiteral("portPanel"))->knownPorts();
}

QString connectedText(const QString &path) {
    return QStringLiteral("Port %1 connected").arg(path);
}
QString closedText(const QString &path) {
    return QStringLiteral("Port %1 closed").arg(path);
}

// The window has taken a port: the box answered the probe and the watchdog gave the port controls back.
bool waitConnected(MainWindow &window, const QString &path) {
    return QTest::qWaitFor(
        [&] {
            return statusMessage(window) == connectedText(path) && BoxConnectionPeer::bannerSeen(window.connection()) &&
                   findControl<QPushButton>(window, "BOpen")->isEnabled();
        },
        5000);
}

// Closes every notice that shows and keeps their texts.
struct NoticeCatcher {
    QStringList texts;
    ModalCloser closer{[this](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        texts << (box ? box->text() : modal->windowTitle());
    }};
};

} // namespace

class HotPlugTest : public QObject {
    Q_OBJECT
private slots:
    void newPortIsOpenedAndProbed();
    void arrivalPauseLeavesTheWindowAnswering();
    void twoNewPortsOpenTheFirst();
    void noNewPortWithNoPortOpen();
    void noNewPortWithPortOpen();
    void anyRemovalClosesThePort();
    void unpluggedAndPluggedAgain();
    void portPresentAtStartIsNeverOpened();
    void noticesDuringAStreamWaitForItsEnd();
    void arrivalDuringAnExchangeOpensAfterIt();
};

void HotPlugTest::newPortIsOpenedAndProbed() {
    WindowFixture f;
    QVERIFY(f.start());
    const QString path = f.box.portPath();
    QVERIFY(knownPorts(*f.window).isEmpty());

    f.ports.setNames({path});
    emit f.notices.arrived();

    QTRY_VERIFY(f.box.received().contains("*\n")); // the probe
    QVERIFY(waitConnected(*f.window, path));
    QCOMPARE(findControl<QLineEdit>(*f.window, "EditDevice")->text(), path);
    QCOMPARE(knownPorts(*f.window), QStringList{path});
}

void HotPlugTest::arrivalPauseLeavesTheWindowAnswering() {
    // The adapter's pause is a timer: the notice's handler returns at once with the port controls off, and the
    // port opens once the pause is over, not inside the handler.
    WindowFixture f;
    QVERIFY(f.start());
    const QString path = f.box.portPath();
    f.ports.setNames({path});
    emit f.notices.arrived();
    QVERIFY(!BoxConnectionPeer::isOpen(f.window->connection()));
    QVERIFY(!findControl<QPushButton>(*f.window, "BOpen")->isEnabled());
    QVERIFY(waitConnected(*f.window, path));
}

void HotPlugTest::twoNewPortsOpenTheFirst() {
    WindowFixture f;
    QVERIFY(f.start());
    BoxSimulator second;
    QVERIFY(second.start());
    const QString first = f.box.portPath();

    f.ports.setNames({first, second.portPath()});
    emit f.notices.arrived();

    QVERIFY(waitConnected(*f.window, first));
    QCOMPARE(knownPorts(*f.window), (QStringList{first, second.portPath()}));
    QVERIFY(second.received().isEmpty()); // the second port was never opened

    // Both are known now: the next arrival brings nothing new and the first port stays.
    NoticeCatcher notices;
    emit f.notices.arrived();
    QVERIFY(waitConnected(*f.window, first));
    QVERIFY(second.received().isEmpty());
    QVERIFY(notices.texts.isEmpty());
}

void HotPlugTest::noNewPortWithNoPortOpen() {
    // A memory stick: a disk arrives, the port list stays as it was.
    WindowFixture f;
    f.ports.setNames({QStringLiteral("ttyS0")});
    QVERIFY(f.start());
    findControl<QLineEdit>(*f.window, "EditDevice")->setText(QStringLiteral("ttyUSB0"));
    const QString statusBefore = statusMessage(*f.window);

    NoticeCatcher notices;
    emit f.notices.arrived();

    QTRY_COMPARE(notices.texts, QStringList{QStringLiteral("Can't open")});
    QVERIFY(findControl<QLineEdit>(*f.window, "EditDevice")->text().isEmpty());
    QVERIFY(!BoxConnectionPeer::isOpen(f.window->connection()));
    QCOMPARE(statusMessage(*f.window), statusBefore);
    QTRY_VERIFY(
        findControl<QPushButton>(*f.window, "BOpen")->isEnabled()); // the port controls come back after the failed open
    QCOMPARE(knownPorts(*f.window), QStringList{QStringLiteral("ttyS0")});
}

void HotPlugTest::noNewPortWithPortOpen() {
    WindowFixture f;
    QVERIFY(f.start());
    const QString path = f.box.portPath();
    f.ports.setNames({path});
    emit f.notices.arrived();
    QVERIFY(waitConnected(*f.window, path));
    f.box.clearReceived();

    NoticeCatcher notices;
    emit f.notices.arrived(); // a memory stick: the box's port is known by now

    // The open port stays open and is probed anew; the window's port name is emptied all the same.
    QTRY_VERIFY(f.box.received().contains("*\n")); // the probe
    QVERIFY(waitConnected(*f.window, path));
    QVERIFY(BoxConnectionPeer::isOpen(f.window->connection()));
    QVERIFY(findControl<QLineEdit>(*f.window, "EditDevice")->text().isEmpty());
    QVERIFY(f.window->connection().device().isEmpty());
    QVERIFY(notices.texts.isEmpty());
}

void HotPlugTest::anyRemovalClosesThePort() {
    WindowFixture f;
    QVERIFY(f.startConnected());
    const QString path = f.box.portPath();

    // Something else was pulled: the box's port is still listed.
    f.ports.setNames({path});
    emit f.notices.removed();

    QCOMPARE(statusMessage(*f.window), closedText(path));
    QVERIFY(!BoxConnectionPeer::isOpen(f.window->connection()));
    QCOMPARE(knownPorts(*f.window), QStringList{path}); // the ports present now
}

void HotPlugTest::unpluggedAndPluggedAgain() {
    WindowFixture f;
    QVERIFY(f.start());
    const QString path = f.box.portPath();
    f.ports.setNames({path});
    emit f.notices.arrived();
    QVERIFY(waitConnected(*f.window, path));
    QCOMPARE(knownPorts(*f.window), QStringList{path});

    f.ports.setNames({});
    emit f.notices.removed();
    QCOMPARE(statusMessage(*f.window), closedText(path));
    QVERIFY(knownPorts(*f.window).isEmpty());

    // Back under the same name: new again, so it is opened.
    f.box.clearReceived();
    f.ports.setNames({path});
    emit f.notices.arrived();
    QTRY_VERIFY(f.box.received().contains("*\n")); // the probe
    QVERIFY(waitConnected(*f.window, path));
    QCOMPARE(knownPorts(*f.window), QStringList{path});
}

void HotPlugTest::portPresentAtStartIsNeverOpened() {
    WindowFixture f;
    BoxSimulator present;
    QVERIFY(present.start());
    f.ports.setNames({present.portPath()});
    QVERIFY(f.start());
    QCOMPARE(knownPorts(*f.window), QStringList{present.portPath()});

    // A device without a port: the port there at start is not taken.
    {
        NoticeCatcher notices;
        emit f.notices.arrived();
        QTRY_COMPARE(notices.texts, QStringList{QStringLiteral("Can't open")});
        QTRY_VERIFY(findControl<QPushButton>(*f.window, "BOpen")->isEnabled());
    }
    QVERIFY(!BoxConnectionPeer::isOpen(f.window->connection()));

    // An adapter listed after it: the adapter is taken, the old port still not.
    f.ports.setNames({present.portPath(), f.box.portPath()});
    emit f.notices.arrived();
    QVERIFY(waitConnected(*f.window, f.box.portPath()));
    QVERIFY(present.received().isEmpty());
}

void HotPlugTest::noticesDuringAStreamWaitForItsEnd() {
    // A device pulled (any device) while a local file streams: the press's job owns the port and goes on to its
    // end, the line on temp.hex goes out, and then the removal closes the port as it would have at once.
    BoxBehaviour slow;
    slow.uploadAnswerDelayMs = 20;
    WindowFixture f;
    QVERIFY(f.startConnected(slow));
    const QString path = f.box.portPath();
    QTemporaryDir dir;
    QFile hex(dir.filePath(QStringLiteral("long.hex")));
    QVERIFY(hex.open(QIODevice::WriteOnly));
    hex.write(hexImage(20).join('\n') + '\n');
    hex.close();
    f.selectFamily(Family::p16);
    f.window->openLocalFile(hex.fileName());

    bool openAfterNotice = false;
    QTimer::singleShot(150, f.window.get(), [&] {
        f.ports.setNames({path});
        emit f.notices.removed();
        openAfterNotice = BoxConnectionPeer::isOpen(f.window->connection()) && f.window->connection().streaming();
    });
    {
        ModalCloser closer;
        findControl<QPushButton>(*f.window, "BtnProgram")->click();
    }
    QVERIFY(openAfterNotice);
    QVERIFY2(f.box.received().endsWith("p16 program temp.hex\n"), f.box.received().right(40).constData());
    QCOMPARE(f.box.storedTempHex(), hexImage(20));
    QTRY_COMPARE(statusMessage(*f.window), closedText(path));
    QVERIFY(!BoxConnectionPeer::isOpen(f.window->connection()));
}

void HotPlugTest::arrivalDuringAnExchangeOpensAfterIt() {
    // A device's pause ends while a command's reply is awaited: the exchange ends with the box's whole reply, and
    // only then is the port opened and probed anew (as an arrival with a port open does), without "Can't open".
    BoxBehaviour slow;
    slow.replyDelayMs = 700;
    WindowFixture f;
    QVERIFY(f.startConnected(slow));
    f.selectFamily(Family::p14); // no device dialog before the line
    f.box.clearReceived();
    NoticeCatcher notices;

    f.ports.setNames({f.box.portPath()});
    emit f.notices.arrived();
    QTimer::singleShot(PortPanel::ArrivalPauseMs - 300, f.window.get(),
                       [&] { findControl<QPushButton>(*f.window, "BtnID")->click(); });
    QTRY_VERIFY_WITH_TIMEOUT(f.box.received().contains("*\n"), 10000);
    QVERIFY(f.window->connection().console().text().contains("Device ID"));
    QVERIFY2(f.box.received().endsWith("id\n*\n"), f.box.received().constData());
    QVERIFY2(notices.texts.isEmpty(), qPrintable(notices.texts.join(QLatin1Char('|'))));
}

QTEST_MAIN(HotPlugTest)
#include "tst_hotplug.moc"
