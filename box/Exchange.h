// The running command exchange: the state, the two 100 ms timers that drive it, and the waits that keep the event
// loop turning until the box has answered and gone quiet.
#pragma once

#include "commands/ExchangeState.h"

#include <QObject>
#include <QTimer>

#include <functional>

class Exchange : public QObject {
    Q_OBJECT
public:
    explicit Exchange(QObject *parent = nullptr);

    const ExchangeState &state() const { return m_state; }

    bool canStart() const { return m_state.canStart(); }
    // Starts the countdown, resets the counters and lights the lamp (busyChanged(true)).
    void begin();
    // Waits, dispatching events, until the reply is complete or the countdown has run out; true when the reply
    // came. Sleeps between events instead of spinning; the 100 ms timers guarantee a wake-up.
    bool waitForReply();
    // Like waitForReply, but once the countdown has run out it goes on while moreLinesCame() is true.
    // Returns false when it gave up (time-out and moreLinesCame() false).
    bool waitForListing(const std::function<bool()> &moreLinesCame);
    // Stops the countdown.
    void end();

    // The receive path took data.
    void dataAccepted() { m_state.dataAccepted(); }
    // Puts the lamp out (the prompt came, or the port was opened or closed).
    void clearLamp();
    // Lights the lamp without starting an exchange (an upload about to stream).
    void lightLamp();
    // An upload reads the port itself; the receive path stands aside meanwhile.
    void setUploading(bool uploading) { m_state.uploading = uploading; }

    bool busy() const { return m_state.busy; }
    bool countdownRunning() const { return m_replyCountdown.isActive(); }

signals:
    void busyChanged(bool lit);

private:
    void onIdleTick();
    void onCountdownTick();

    ExchangeState m_state;
    QTimer m_idleTick;       // always runs, counts idleTicks up
    QTimer m_replyCountdown; // runs during an exchange, counts ticksLeft down
};
