// The running command exchange: its two 100 ms timers and the waits that dispatch events until the box is quiet.
#include "Exchange.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace {
constexpr int TickMs = 100;
} // namespace

Exchange::Exchange(QObject *parent) : QObject(parent) {
    // Children with names, so that tests can follow the ticks.
    m_idleTick.setParent(this);
    m_replyCountdown.setParent(this);
    m_idleTick.setObjectName(QStringLiteral("idleTick"));
    m_replyCountdown.setObjectName(QStringLiteral("replyCountdown"));
    m_idleTick.setInterval(TickMs);
    m_replyCountdown.setInterval(TickMs);
    connect(&m_idleTick, &QTimer::timeout, this, &Exchange::onIdleTick);
    connect(&m_replyCountdown, &QTimer::timeout, this, &Exchange::onCountdownTick);
    m_idleTick.start();
}

void Exchange::begin() {
    m_replyCountdown.start();
    m_state.begin();
    emit busyChanged(true);
}

bool Exchange::waitForReply() {
    // Each pass handles whatever events are pending, or sleeps until the next one arrives; the idle tick comes
    // every 100 ms, so the loop always wakes up to look at the counters again.
    for (;;) {
        if (m_state.replyComplete())
            return true;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (m_state.ticksLeft == 0)
            return false;
    }
}

bool Exchange::waitForListing(const std::function<bool()> &moreLinesCame) {
    // A listing may stream for longer than the time-out: once the countdown is over the wait goes on for as long
    // as the box has sent more than the echo of the command, and ends when it has been quiet for QuietLimit ticks.
    for (;;) {
        if (m_state.replyComplete())
            return true;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (m_state.ticksLeft == 0 && !moreLinesCame()) {
            m_replyCountdown.stop();
            return false;
        }
    }
}

void Exchange::end() {
    m_state.end();
    m_replyCountdown.stop();
}

void Exchange::clearLamp() {
    m_state.busy = false;
    emit busyChanged(false);
}

void Exchange::lightLamp() {
    m_state.busy = true;
    emit busyChanged(true);
}

void Exchange::onIdleTick() {
    m_state.idleTick();
}

void Exchange::onCountdownTick() {
    m_state.countdownTick();
}
