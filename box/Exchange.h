// The running command exchange: the state, the two 100 ms timers that drive it, and the waits that keep the event
// loop turning until the box has answered and gone quiet.
#pragma once

#include "ExchangeState.h"

#include <QObject>
#include <QTimer>

#include <functional>

class Exchange : public QObject {
    Q_OBJECT
public:
    explicit Exchange(QObject *parent = nullptr);

    ExchangeState &state() { return m_state; }
    const ExchangeState &state() const { return m_state; }

    bool CanStartExchange() const { return m_state.canStart(); }
    // Starts the countdown, resets the counters and lights the lamp (busyChanged(true)).
    void BeginExchange();
    // Waits, dispatching events, until the reply is complete or the countdown has run out. Sleeps between events
    // instead of spinning; the 100 ms timers guarantee a wake-up.
    void WaitForReply();
    // Like WaitForReply, but once the countdown has run out it goes on while moreLinesCame() is true.
    // Returns false when it gave up (time-out and moreLinesCame() false).
    bool WaitForListing(const std::function<bool()> &moreLinesCame);
    // Stops the countdown.
    void EndExchange();

    // The receive path took data.
    void dataAccepted() { m_state.dataAccepted(); }
    // Puts the lamp out (the prompt came, or the port was opened or closed).
    void clearLamp();
    // Lights the lamp without starting an exchange (an upload about to stream).
    void lightLamp();

    bool busy() const { return m_state.busy; }
    bool timer2Active() const { return Timer2.isActive(); }

    void Timer1Timer();
    void Timer2Timer();

signals:
    void busyChanged(bool lit);

private:
    ExchangeState m_state;
    QTimer Timer1; // always runs, counts IdleTicks up
    QTimer Timer2; // runs during an exchange, counts TimeoutTicks down
};
