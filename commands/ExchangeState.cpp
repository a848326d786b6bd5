// The counters, flags and guard of a command exchange.
#include "ExchangeState.h"

void ExchangeState::timer1Tick() {
    ++IdleTicks;
    if (IdleTicks > QuietLimit)
        IdleTicks = QuietLimit;
}

void ExchangeState::timer2Tick() {
    --TimeoutTicks;
    if (TimeoutTicks < 0)
        TimeoutTicks = 0;
}

void ExchangeState::dataAccepted() {
    IdleTicks = 0;
    ReplySeen = 1;
}

bool ExchangeState::canStart() const {
    return !busy && IdleTicks >= QuietLimit && TimeoutTicks <= 0;
}

void ExchangeState::begin() {
    UploadActive = 0;
    TimeoutTicks = TimeoutStart;
    IdleTicks = QuietLimit;
    ReplySeen = 0;
    busy = true;
}

void ExchangeState::end() {
    TimeoutTicks = 0;
}

bool ExchangeState::replyComplete() const {
    return IdleTicks >= QuietLimit && ReplySeen != 0;
}
