// The running command exchange: its two 100 ms timers and the waits that dispatch events until the box is quiet.
#include "Exchange.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace {
constexpr int TickMs = 100;
} // namespace

Exchange::Exchange(QObject *parent) : QObject(parent) {
    // Children with names, so that the window's tests can follow the ticks.
    Timer1.setParent(this);
    Timer2.setParent(this);
    Timer1.setObjectName(QStringLiteral("Timer1"));
    Timer2.setObjectName(QStringLiteral("Timer2"));
    Timer1.setInterval(TickMs);
    Timer2.setInterval(TickMs);
    connect(&Timer1, &QTimer::timeout, this, &Exchange::Timer1Timer);
    connect(&Timer2, &QTimer::timeout, this, &Exchange::Timer2Timer);
    Timer1.start();
}

void Exchange::BeginExchange() {
    Timer2.start();
    m_state.begin();
    emit busyChanged(true);
}

void Exchange::WaitForReply() {
    // Each pass handles whatever events are pending, or sleeps until the next one arrives; Timer1 ticks every
    // 100 ms, so the loop always wakes up to look at the counters again.
    for (;;) {
        if (m_state.replyComplete())
            break;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (m_state.TimeoutTicks == 0)
            break;
    }
}

bool Exchange::WaitForListing(const std::function<bool()> &moreLinesCame) {
    // A listing may stream for longer than the time-out: once the countdown is over the wait goes on for as long
    // as the box has sent more than the echo of the command, and ends when it has been quiet for QuietLimit ticks.
    for (;;) {
        if (m_state.replyComplete())
            return true;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (m_state.TimeoutTicks == 0 && !moreLinesCame()) {
            Timer2.stop();
            return false;
        }
    }
}

void Exchange::EndExchange() {
    m_state.end();
    Timer2.stop();
}

void Exchange::clearLamp() {
    m_state.busy = false;
    emit busyChanged(false);
}

void Exchange::lightLamp() {
    m_state.busy = true;
    emit busyChanged(true);
}

void Exchange::Timer1Timer() {
    m_state.timer1Tick();
}

void Exchange::Timer2Timer() {
    m_state.timer2Tick();
}
