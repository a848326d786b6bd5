// Tests of the exchange counters and guard, stepped by hand through whole exchanges.
#include "commands/ExchangeState.h"

#include <QTest>

class TestExchangeState : public QObject {
    Q_OBJECT
private slots:
    void script_data();
    void script();
    void beginResetsEverything();
};

namespace {
// One letter per event: b an exchange begins, d data accepted, i idle tick, t countdown tick, e the exchange ends,
// p the prompt puts the lamp out.
void apply(ExchangeState &state, char event) {
    switch (event) {
    case 'b':
        state.begin();
        break;
    case 'd':
        state.dataAccepted();
        break;
    case 'i':
        state.idleTick();
        break;
    case 't':
        state.countdownTick();
        break;
    case 'e':
        state.end();
        break;
    case 'p':
        state.busy = false;
        break;
    default:
        QFAIL("unknown event");
    }
}

QByteArray times(int count, const QByteArray &events) {
    return events.repeated(count);
}
} // namespace

void TestExchangeState::script_data() {
    // After each event: whether the wait may stop (replyComplete) and whether a click passes the guard (canStart),
    // as 0/1 per event; then the counters at the end.
    QTest::addColumn<QByteArray>("events");
    QTest::addColumn<QByteArray>("complete");
    QTest::addColumn<QByteArray>("canStart");
    QTest::addColumn<int>("idleTicks");
    QTest::addColumn<int>("timeoutTicks");

    QTest::newRow("right after start") << QByteArray("") << QByteArray("") << QByteArray("") << 2 << 0;
    QTest::newRow("reply, two quiet ticks, prompt")
        << QByteArray("bdiiep") << QByteArray("000111") << QByteArray("000001") << 2 << 0;
    QTest::newRow("prompt with the data, wait ends two ticks later")
        << QByteArray("bdpiie") << QByteArray("000011") << QByteArray("000001") << 2 << 0;
    QTest::newRow("each chunk restarts the quiet count")
        << QByteArray("bdididii") << QByteArray("00000001") << QByteArray("00000000") << 2 << 10;
    QTest::newRow("no reply: time-out after ten countdown ticks, lamp stays lit")
        << QByteArray("b") + times(10, "it") + "e" << QByteArray(22, '0') << QByteArray(22, '0') << 2 << 0;
    QTest::newRow("time-out then prompt")
        << QByteArray("b") + times(10, "t") + "ep" << QByteArray(13, '0') << QByteArray(12, '0') + "1" << 2 << 0;
    QTest::newRow("data while idle hold clicks off for two ticks")
        << QByteArray("diii") << QByteArray("0011") << QByteArray("0011") << 2 << 0;
    QTest::newRow("data before the exchange do not count as its reply")
        << QByteArray("dibii") << QByteArray("00000") << QByteArray("00000") << 2 << 10;
    QTest::newRow("counters stay in range")
        << QByteArray("b") + times(15, "t") + times(5, "i") << QByteArray(21, '0') << QByteArray(21, '0') << 2 << 0;
    QTest::newRow("countdown ticking with no exchange")
        << QByteArray("ttt") << QByteArray("000") << QByteArray("111") << 2 << 0;
}

void TestExchangeState::script() {
    QFETCH(QByteArray, events);
    QFETCH(QByteArray, complete);
    QFETCH(QByteArray, canStart);
    QFETCH(int, idleTicks);
    QFETCH(int, timeoutTicks);
    QCOMPARE(complete.size(), events.size());
    QCOMPARE(canStart.size(), events.size());

    ExchangeState state;
    QVERIFY(state.canStart());
    QByteArray gotComplete;
    QByteArray gotCanStart;
    for (const char event : events) {
        apply(state, event);
        gotComplete += state.replyComplete() ? '1' : '0';
        gotCanStart += state.canStart() ? '1' : '0';
        QVERIFY(state.idleTicks >= 0 && state.idleTicks <= ExchangeState::QuietLimit);
        QVERIFY(state.ticksLeft >= 0 && state.ticksLeft <= ExchangeState::TimeoutStart);
    }
    QCOMPARE(gotComplete, complete);
    QCOMPARE(gotCanStart, canStart);
    QCOMPARE(state.idleTicks, idleTicks);
    QCOMPARE(state.ticksLeft, timeoutTicks);
}

void TestExchangeState::beginResetsEverything() {
    ExchangeState state;
    state.uploading = true;
    state.dataAccepted();
    state.begin();
    QVERIFY(!state.uploading);
    QCOMPARE(state.ticksLeft, ExchangeState::TimeoutStart);
    QCOMPARE(state.idleTicks, ExchangeState::QuietLimit);
    QVERIFY(!state.replySeen);
    QVERIFY(state.busy);

    // End stops the countdown only: the lamp stays lit until the prompt.
    state.end();
    QCOMPARE(state.ticksLeft, 0);
    QVERIFY(state.busy);
    QVERIFY(!state.canStart());
}

QTEST_APPLESS_MAIN(TestExchangeState)
#include "tst_exchangestate.moc"
