// The counters, flags and guard of a command exchange.
#include "ExchangeState.h"

void ExchangeState::idleTick() {
    ++idleTicks;
    if (idleTicks > QuietLimit)
        idleTicks = QuietLimit;
}

void ExchangeState::countdownTick() {
    --ticksLeft;
    if (ticksLeft < 0)
        ticksLeft = 0;
}

void ExchangeState::dataAccepted() {
    idleTicks = 0;
    replySeen = true;
}

bool ExchangeState::canStart() const {
    return !busy && idleTicks >= QuietLimit && ticksLeft <= 0;
}

void ExchangeState::begin() {
    uploading = false;
    ticksLeft = TimeoutStart;
    // Starts at the cap, so only the cleared replySeen keeps replyComplete false until data
    // arrive.
    idleTicks = QuietLimit;
    replySeen = false;
    busy = true;
}

// Leaves busy set, so canStart stays false until the lamp is cleared too.
void ExchangeState::end() {
    ticksLeft = 0;
}

// After dataAccepted, two idleTick calls without further data make this true.
bool ExchangeState::replyComplete() const {
    return idleTicks >= QuietLimit && replySeen;
}
