// The receive hold against Qt Serial Port's insides: the port holds received data back by switching off the
// QSocketNotifier that QSerialPort keeps as a child to watch the line. Qt does not document that notifier, so these
// tests fail if a Qt update changes it, rather than letting the hold go quietly wrong.
#include "serial/SerialPort.h"
#include "tools/boxsim/BoxSimulator.h"

#include <QSerialPort>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>

namespace {

// QSerialPort's read notifiers, once the event loop has deleted what Qt let go of.
QList<QSocketNotifier *> readNotifiers(SerialPort &port) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QList<QSocketNotifier *> found;
    auto *qtPort = port.findChild<QSerialPort *>();
    for (QSocketNotifier *notifier : qtPort->findChildren<QSocketNotifier *>(Qt::FindDirectChildrenOnly)) {
        if (notifier->type() == QSocketNotifier::Read)
            found << notifier;
    }
    return found;
}

// Keeps the objects QSerialPort creates (its notifiers) out of its children, so that the port cannot find them.
// They still work: QSerialPort holds them by pointer, not by looking among its children. Outlives the port.
class ChildThief : public QObject {
public:
    void watch(QObject *watched) { watched->installEventFilter(this); }

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        // Sent while the child is still being built, so its type cannot be told yet: every child is taken.
        if (event->type() == QEvent::ChildAdded)
            static_cast<QChildEvent *>(event)->child()->setParent(this);
        return false;
    }
};

// Sends `count` chunks from the box `spacingMs` apart, close enough for the port to hold deliveries back.
void stream(BoxSimulator &box, int count, int spacingMs) {
    auto *timer = new QTimer;
    int sent = 0;
    QObject::connect(timer, &QTimer::timeout, timer, [&box, timer, count, sent]() mutable {
        box.send(QByteArray(16, char('a' + sent % 26)));
        if (++sent == count)
            timer->deleteLater();
    });
    timer->start(spacingMs);
}

} // namespace

class TestReceiveHold : public QObject {
    Q_OBJECT
private slots:
    void holdSwitchesTheLiveNotifier_data();
    void holdSwitchesTheLiveNotifier();
    void withoutNotifierEveryChunkIsDelivered();
};

enum class Opening { Once, Reopen, ReopenBesideStale };
Q_DECLARE_METATYPE(Opening)

void TestReceiveHold::holdSwitchesTheLiveNotifier_data() {
    QTest::addColumn<Opening>("opening");
    QTest::newRow("opened once") << Opening::Once;
    // As the settings dialog's OK does: closed and opened again before the event loop has turned.
    QTest::newRow("closed and opened in one pass") << Opening::Reopen;
    // The same, with the closed line's notifier still among QSerialPort's children, on the same descriptor number,
    // waiting for the event loop to delete it: what a QSerialPort that lets go with deleteLater() leaves.
    QTest::newRow("reopened beside the closed line's notifier") << Opening::ReopenBesideStale;
}

void TestReceiveHold::holdSwitchesTheLiveNotifier() {
    QFETCH(Opening, opening);

    BoxSimulator box;
    QVERIFY(box.start());
    SerialPort port;
    port.setDevice(box.portPath());
    QVERIFY(port.open());
    if (opening != Opening::Once) {
        const int closedHandle = port.handle();
        port.close();
        if (opening == Opening::ReopenBesideStale) {
            auto *stale = new QSocketNotifier(closedHandle, QSocketNotifier::Read, port.findChild<QSerialPort *>());
            stale->setEnabled(false);
            stale->deleteLater();
        }
        QVERIFY(port.open());
        QCOMPARE(port.handle(), closedHandle); // the lowest free descriptor again
    }
    QVERIFY(port.receiveHoldAvailable());

    // One notifier watches the line, on the line's own descriptor; the port still holds on to it afterwards.
    const QList<QSocketNotifier *> notifiers = readNotifiers(port);
    QCOMPARE(notifiers.size(), 1);
    QSocketNotifier *live = notifiers.first();
    QCOMPARE(live->socket(), qintptr(port.handle()));
    QVERIFY(live->isEnabled());
    QVERIFY(port.receiveHoldAvailable());

    QByteArray received;
    bool heldAtDelivery = false;
    connect(&port, &SerialPort::rxData, this, [&] {
        heldAtDelivery = heldAtDelivery || !live->isEnabled();
        received += port.read();
    });
    const int chunks = 40;
    stream(box, chunks, 4);
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), chunks * 16, 10000);
    // The hold came into play and switched off the notifier that reports the data, not a stale one.
    QVERIFY(heldAtDelivery);
    // Once the line is quiet the hold ends and the live notifier watches again; data still arrives.
    QTRY_VERIFY(live->isEnabled());
    box.send("after the stream\r\n");
    QTRY_VERIFY(received.endsWith("after the stream\r\n"));
}

void TestReceiveHold::withoutNotifierEveryChunkIsDelivered() {
    BoxSimulator box;
    QVERIFY(box.start());
    ChildThief thief;
    SerialPort port;
    port.setDevice(box.portPath());
    thief.watch(port.findChild<QSerialPort *>());
    QVERIFY(port.open());
    QVERIFY(readNotifiers(port).isEmpty());
    // The port says it cannot hold, and delivers every chunk as it comes instead.
    QVERIFY(!port.receiveHoldAvailable());

    QByteArray received;
    connect(&port, &SerialPort::rxData, this, [&] { received += port.read(); });
    const int chunks = 40;
    stream(box, chunks, 4);
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), chunks * 16, 10000);
    QByteArray expected;
    for (int i = 0; i < chunks; ++i)
        expected += QByteArray(16, char('a' + i % 26));
    QCOMPARE(received, expected);
    port.close();
}

QTEST_GUILESS_MAIN(TestReceiveHold)
#include "tst_receivehold.moc"
