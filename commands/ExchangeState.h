// The counters, flags and guard of a command exchange, driven by ticks and accepted data. No timers and no widgets
// here, so tests can step it by hand.
#pragma once

struct ExchangeState {
    static constexpr int QuietLimit = 2;    // 100 ms ticks without data after which a reply counts as complete
    static constexpr int TimeoutStart = 10; // 100 ms ticks one exchange waits at most

    int idleTicks = QuietLimit; // ticks since data were last accepted, capped at QuietLimit
    int ticksLeft = 0;          // ticks left in the waiting exchange, 0 when none waits
    bool replySeen = false;     // data accepted since the exchange began
    bool uploading = false;     // a hex upload owns the port
    bool busy = false;          // the Busy lamp: lit from a sent line until the box's prompt

    void idleTick();      // idleTicks up, capped
    void countdownTick(); // ticksLeft down, never below 0
    void dataAccepted();  // idleTicks := 0, replySeen := true

    // The lamp is dark, the line has been quiet for QuietLimit ticks, and no exchange waits.
    bool canStart() const;
    // Resets the counters for a new exchange and lights the lamp.
    void begin();
    // ticksLeft := 0; the caller stops the countdown timer.
    void end();
    // The wait may stop: a reply came and has been quiet for QuietLimit ticks.
    bool replyComplete() const;
};
