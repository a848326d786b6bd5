// Tests of the exchange with its real 100 ms timers: when the waits end, counted in ticks, and what runs inside.
#include "commands/Exchange.h"

#include <QSignalSpy>
#include <QTest>

namespace {
// Counts the exchange's timer ticks. Connected after the exchange's own handlers, so a count is read with the
// counters already stepped.
struct TickCounter {
    explicit TickCounter(Exchange &exchange) {
        QTimer *timer1 = exchange.findChild<QTimer *>(QStringLiteral("Timer1"));
        QTimer *timer2 = exchange.findChild<QTimer *>(QStringLiteral("Timer2"));
        Q_ASSERT(timer1 && timer2);
        QObject::connect(timer1, &QTimer::timeout, [this] { ++timer1Ticks; });
        QObject::connect(timer2, &QTimer::timeout, [this] { ++timer2Ticks; });
    }
    int timer1Ticks = 0;
    int timer2Ticks = 0;
};

// Delivers reply data while the exchange's Timer2 count lies in [first, last]: at each Timer2 tick and at each
// Timer1 tick in that range, so the line never turns quiet meanwhile. Notes the Timer1 count of the last delivery.
struct ScriptedReply {
    ScriptedReply(Exchange &exchange, TickCounter &ticks, int first, int last)
        : m_exchange(exchange), m_ticks(ticks), m_first(first), m_last(last) {
        for (const char *name : {"Timer1", "Timer2"}) {
            QObject::connect(exchange.findChild<QTimer *>(QLatin1String(name)), &QTimer::timeout,
                             [this] { deliver(); });
        }
    }
    int lastDataAtTimer1 = -1;
    int chunks = 0;

private:
    void deliver() {
        if (m_ticks.timer2Ticks < m_first || m_ticks.timer2Ticks > m_last)
            return;
        m_exchange.dataAccepted();
        lastDataAtTimer1 = m_ticks.timer1Ticks;
        ++chunks;
    }
    Exchange &m_exchange;
    TickCounter &m_ticks;
    int m_first;
    int m_last;
};
} // namespace

class TestExchange : public QObject {
    Q_OBJECT
private slots:
    void waitForReply_data();
    void waitForReply();
    void clickDuringTheWaitIsTurnedAway();
    void waitForListing_data();
    void waitForListing();
    void lampFollowsBeginAndClear();
};

void TestExchange::waitForReply_data() {
    // Data arrive while the countdown has ticked first to last times; first > last means no reply.
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<bool>("timedOut");

    QTest::newRow("short reply") << 3 << 3 << false;
    QTest::newRow("reply over several ticks") << 2 << 6 << false;
    QTest::newRow("no reply") << 1 << 0 << true;
    QTest::newRow("reply still streaming at the time-out") << 2 << 12 << true;
}

void TestExchange::waitForReply() {
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(bool, timedOut);

    Exchange exchange;
    TickCounter ticks(exchange);
    ScriptedReply reply(exchange, ticks, first, last);

    exchange.BeginExchange();
    QVERIFY(exchange.timer2Active());
    exchange.WaitForReply();

    if (timedOut) {
        // Arriving data do not prolong the wait: it ends at the tenth countdown tick.
        QCOMPARE(ticks.timer2Ticks, ExchangeState::TimeoutStart);
        QCOMPARE(exchange.state().TimeoutTicks, 0);
        QVERIFY(!exchange.state().replyComplete());
    } else {
        // The wait ends at the second quiet tick after the last chunk.
        QVERIFY(reply.chunks > 0);
        QVERIFY(ticks.timer2Ticks > last);
        QCOMPARE(ticks.timer1Ticks - reply.lastDataAtTimer1, ExchangeState::QuietLimit);
        QVERIFY(exchange.state().TimeoutTicks > 0);
    }

    exchange.EndExchange();
    QVERIFY(!exchange.timer2Active());
    QCOMPARE(exchange.state().TimeoutTicks, 0);
    QVERIFY(exchange.busy()); // only the prompt or the connection code puts the lamp out
}

void TestExchange::clickDuringTheWaitIsTurnedAway() {
    Exchange exchange;
    bool clicked = false;
    bool guardPassed = true;
    // A click is an event like any other: the wait dispatches it, and the guard turns it away.
    QTimer::singleShot(50, &exchange, [&] {
        clicked = true;
        guardPassed = exchange.CanStartExchange();
    });
    exchange.BeginExchange();
    exchange.WaitForReply();
    exchange.EndExchange();

    QVERIFY(clicked);
    QVERIFY(!guardPassed);
}

void TestExchange::waitForListing_data() {
    // Data as in waitForReply; moreLines: whether the console has grown by more than the command's echo once data
    // came.
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<bool>("moreLines");
    QTest::addColumn<bool>("complete");

    QTest::newRow("no reply gives up at the time-out") << 1 << 0 << false << false;
    QTest::newRow("short listing ends when quiet") << 2 << 3 << true << true;
    QTest::newRow("short reply ends when quiet, lines or not") << 2 << 3 << false << true;
    QTest::newRow("listing streams past the time-out") << 2 << 16 << true << true;
    QTest::newRow("stream without new lines gives up at the time-out") << 2 << 16 << false << false;
}

void TestExchange::waitForListing() {
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(bool, moreLines);
    QFETCH(bool, complete);

    Exchange exchange;
    TickCounter ticks(exchange);
    ScriptedReply reply(exchange, ticks, first, last);

    exchange.BeginExchange();
    const bool result = exchange.WaitForListing([&] { return moreLines && reply.chunks > 0; });

    QCOMPARE(result, complete);
    if (complete) {
        // Read in full: the wait ends at the second quiet tick after the last chunk, past the time-out if need be.
        QVERIFY(ticks.timer2Ticks > last);
        QCOMPARE(ticks.timer1Ticks - reply.lastDataAtTimer1, ExchangeState::QuietLimit);
    } else {
        QCOMPARE(ticks.timer2Ticks, ExchangeState::TimeoutStart);
        QVERIFY(!exchange.timer2Active());
    }
    exchange.EndExchange();
    QVERIFY(!exchange.timer2Active());
}

void TestExchange::lampFollowsBeginAndClear() {
    Exchange exchange;
    QSignalSpy lamp(&exchange, &Exchange::busyChanged);
    QVERIFY(exchange.CanStartExchange());

    exchange.BeginExchange();
    exchange.EndExchange();
    QVERIFY(exchange.busy());
    QVERIFY(!exchange.CanStartExchange());

    exchange.clearLamp();
    QVERIFY(!exchange.busy());
    QVERIFY(exchange.CanStartExchange());

    exchange.lightLamp();
    QVERIFY(!exchange.CanStartExchange());
    QCOMPARE(lamp.size(), 3);
    QCOMPARE(lamp.at(0).at(0).toBool(), true);
    QCOMPARE(lamp.at(1).at(0).toBool(), false);
    QCOMPARE(lamp.at(2).at(0).toBool(), true);
}

QTEST_GUILESS_MAIN(TestExchange)
#include "tst_exchange.moc"
