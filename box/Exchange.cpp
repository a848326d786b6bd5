// The running command exchange: its two 100 ms timers and the watch on the reply.
#include "Exchange.h"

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
}

void Exchange::begin() {
    m_replyCountdown.start();
    m_state.begin();
    emit busyChanged(true);
}

void Exchange::awaitReply() {
    m_watch = Watch::Reply;
    m_moreLinesCame = {};
    lookAtReply();
}

void Exchange::awaitListing(const std::function<bool()> &moreLinesCame) {
    m_watch = Watch::Listing;
    m_moreLinesCame = moreLinesCame;
    lookAtReply();
}

void Exchange::lookAtReply() {
    if (m_watch == Watch::None)
        return;
    if (m_state.replyComplete()) {
        endWatch(true);
        return;
    }
    // A listing may stream for longer than the time-out: once the countdown is over the watch goes on for as long
    // as the box has sent more than the echo of the command, and ends when it has been quiet for QuietLimit ticks.
    if (m_state.ticksLeft == 0 && (m_watch == Watch::Reply || !m_moreLinesCame())) {
        if (m_watch == Watch::Listing)
            m_replyCountdown.stop();
        endWatch(false);
    }
}

void Exchange::endWatch(bool complete) {
    m_watch = Watch::None;
    m_moreLinesCame = {};
    emit replyEnded(complete);
}

void Exchange::end() {
    m_watch = Watch::None;
    m_moreLinesCame = {};
    m_state.end();
    m_replyCountdown.stop();
}

void Exchange::dataAccepted() {
    m_state.dataAccepted();
    // The line is quiet again once QuietLimit ticks pass without data; the idle tick counts them, then rests.
    if (!m_idleTick.isActive())
        m_idleTick.start();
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
    // Nothing more to count: the line is quiet and no exchange waits. An idle connection wakes nobody.
    if (m_state.idleTicks >= ExchangeState::QuietLimit && !m_replyCountdown.isActive())
        m_idleTick.stop();
    lookAtReply();
    emit ticked();
}

void Exchange::onCountdownTick() {
    m_state.countdownTick();
    lookAtReply();
    emit ticked();
}
