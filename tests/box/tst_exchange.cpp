// Tests of the exchange with its real 100 ms timers: when the watch on the reply ends, counted in ticks, and that an
// idle exchange runs no timer.
#include "box/Exchange.h"

#include <QSignalSpy>
#include <QTest>

#include <optional>

namespace {
// Counts the exchange's timer ticks. Connected after the exchange's own handlers, so a count is read with the
// counters already stepped.
struct TickCounter {
    explicit TickCounter(Exchange &exchange) {
        QTimer *idleTick = exchange.findChild<QTimer *>(QStringLiteral("idleTick"));
        QTimer *countdown = exchange.findChild<QTimer *>(QStringLiteral("replyCountdown"));
        Q_ASSERT(idleTick && countdown);
        QObject::connect(idleTick, &QTimer::timeout, [this] { ++idleTicks; });
        QObject::connect(countdown, &QTimer::timeout, [this] { ++countdownTicks; });
    }
    int idleTicks = 0;
    int countdownTicks = 0;
};

// Delivers reply data while the exchange's countdown count lies in [first, last]: at each countdown tick and at each
// idle tick in that range, so the line never turns quiet meanwhile. Notes the idle tick count of the last delivery.
struct ScriptedReply {
    ScriptedReply(Exchange &exchange, TickCounter &ticks, int first, int last)
        : m_exchange(exchange), m_ticks(ticks), m_first(first), m_last(last) {
        for (const char *name : {"idleTick", "replyCountdown"}) {
            QObject::connect(exchange.findChild<QTimer *>(QLatin1String(name)), &QTimer::timeout,
                             [this] { deliver(); });
        }
    }
    int lastDataAtIdleTick = -1;
    int chunks = 0;

private:
    void deliver() {
        if (m_ticks.countdownTicks < m_first || m_ticks.countdownTicks > m_last)
            return;
        m_exchange.dataAccepted();
        lastDataAtIdleTick = m_ticks.idleTicks;
        ++chunks;
    }
    Exchange &m_exchange;
    TickCounter &m_ticks;
    int m_first;
    int m_last;
};

// Starts the watch and waits (generously) for its end; the watch's verdict, none when it never ended.
std::optional<bool> watchEnd(Exchange &exchange, const std::function<void()> &startWatch) {
    QSignalSpy ended(&exchange, &Exchange::replyEnded);
    startWatch();
    if (ended.isEmpty() && !ended.wait(30000))
        return std::nullopt;
    return ended.at(0).at(0).toBool();
}
} // namespace

class TestExchange : public QObject {
    Q_OBJECT
private slots:
    void awaitReply_data();
    void awaitReply();
    void clickDuringTheWaitIsTurnedAway();
    void awaitListing_data();
    void awaitListing();
    void lampFollowsBeginAndClear();
    void idleExchangeRunsNoTimer();
};

void TestExchange::awaitReply_data() {
    // Data arrive while the countdown has ticked first to last times; first > last means no reply.
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<bool>("timedOut");

    QTest::newRow("short reply") << 3 << 3 << false;
    QTest::newRow("reply over several ticks") << 2 << 6 << false;
    QTest::newRow("no reply") << 1 << 0 << true;
    QTest::newRow("reply still streaming at the time-out") << 2 << 12 << true;
}

void TestExchange::awaitReply() {
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(bool, timedOut);

    Exchange exchange;
    TickCounter ticks(exchange);
    ScriptedReply reply(exchange, ticks, first, last);

    exchange.begin();
    QVERIFY(exchange.countdownRunning());
    const std::optional<bool> replied = watchEnd(exchange, [&] { exchange.awaitReply(); });
    QCOMPARE(replied, std::optional<bool>(!timedOut));

    if (timedOut) {
        // Arriving data do not prolong the wait: it ends at the tenth countdown tick.
        QCOMPARE(ticks.countdownTicks, ExchangeState::TimeoutStart);
        QCOMPARE(exchange.state().ticksLeft, 0);
        QVERIFY(!exchange.state().replyComplete());
    } else {
        // The wait ends at the second quiet tick after the last chunk.
        QVERIFY(reply.chunks > 0);
        QVERIFY(ticks.countdownTicks > last);
        QCOMPARE(ticks.idleTicks - reply.lastDataAtIdleTick, ExchangeState::QuietLimit);
        QVERIFY(exchange.state().ticksLeft > 0);
    }

    exchange.end();
    QVERIFY(!exchange.countdownRunning());
    QCOMPARE(exchange.state().ticksLeft, 0);
    QVERIFY(exchange.busy()); // only the prompt or the connection code puts the lamp out
}

void TestExchange::clickDuringTheWaitIsTurnedAway() {
    Exchange exchange;
    bool clicked = false;
    bool guardPassed = true;
    // A click while the exchange waits for its reply: the guard turns it away.
    QTimer::singleShot(50, &exchange, [&] {
        clicked = true;
        guardPassed = exchange.canStart();
    });
    exchange.begin();
    QVERIFY(watchEnd(exchange, [&] { exchange.awaitReply(); }).has_value());
    exchange.end();

    QVERIFY(clicked);
    QVERIFY(!guardPassed);
}

void TestExchange::awaitListing_data() {
    // Data as in awaitReply; moreLines: whether the console has grown by more than the command's echo once data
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

void TestExchange::awaitListing() {
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(bool, moreLines);
    QFETCH(bool, complete);

    Exchange exchange;
    TickCounter ticks(exchange);
    ScriptedReply reply(exchange, ticks, first, last);

    exchange.begin();
    const std::optional<bool> result =
        watchEnd(exchange, [&] { exchange.awaitListing([&] { return moreLines && reply.chunks > 0; }); });

    QCOMPARE(result, std::optional<bool>(complete));
    if (complete) {
        // Read in full: the wait ends at the second quiet tick after the last chunk, past the time-out if need be.
        QVERIFY(ticks.countdownTicks > last);
        QCOMPARE(ticks.idleTicks - reply.lastDataAtIdleTick, ExchangeState::QuietLimit);
    } else {
        QCOMPARE(ticks.countdownTicks, ExchangeState::TimeoutStart);
        QVERIFY(!exchange.countdownRunning());
    }
    exchange.end();
    QVERIFY(!exchange.countdownRunning());
}

void TestExchange::lampFollowsBeginAndClear() {
    Exchange exchange;
    QSignalSpy lamp(&exchange, &Exchange::busyChanged);
    QVERIFY(exchange.canStart());

    exchange.begin();
    exchange.end();
    QVERIFY(exchange.busy());
    QVERIFY(!exchange.canStart());

    exchange.clearLamp();
    QVERIFY(!exchange.busy());
    QVERIFY(exchange.canStart());

    exchange.lightLamp();
    QVERIFY(!exchange.canStart());
    QCOMPARE(lamp.size(), 3);
    QCOMPARE(lamp.at(0).at(0).toBool(), true);
    QCOMPARE(lamp.at(1).at(0).toBool(), false);
    QCOMPARE(lamp.at(2).at(0).toBool(), true);
}

void TestExchange::idleExchangeRunsNoTimer() {
    // An idle connection wakes nobody: no timer runs until data come or an exchange begins, and the idle tick rests
    // again once it has counted the line quiet.
    Exchange exchange;
    const auto timersRunning = [&] {
        int running = 0;
        for (const QTimer *timer : exchange.findChildren<QTimer *>())
            running += timer->isActive() ? 1 : 0;
        return running;
    };
    QCOMPARE(timersRunning(), 0);

    exchange.dataAccepted(); // text from the box outside any exchange
    QVERIFY(!exchange.canStart());
    QVERIFY(QTest::qWaitFor([&] { return timersRunning() == 0; }, 10000));
    QVERIFY(exchange.canStart()); // the line counted quiet before the tick rested

    exchange.begin();
    QVERIFY(timersRunning() > 0);
    exchange.end();
    exchange.clearLamp();
    QVERIFY(QTest::qWaitFor([&] { return timersRunning() == 0; }, 10000));
}

QTEST_GUILESS_MAIN(TestExchange)
#include "tst_exchange.moc"
