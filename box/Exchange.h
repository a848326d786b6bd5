// The running command exchange: the state, the two 100 ms timers that drive it, and the watch that tells when the
// box has answered and gone quiet. Nothing here waits: the end of a reply arrives as replyEnded().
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
    // Watches for the end of the reply: replyEnded(true) once it is complete, replyEnded(false) once the countdown
    // has run out without one. Looked at on every tick, where the counters change.
    void awaitReply();
    // Like awaitReply, but once the countdown has run out it goes on while moreLinesCame() is true.
    void awaitListing(const std::function<bool()> &moreLinesCame);
    // Stops the countdown and any watch.
    void end();

    // The receive path took data.
    void dataAccepted();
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
    // A tick of either timer, after the counters stepped (who waits on something else looks again here).
    void ticked();
    // The watch started by awaitReply or awaitListing is over: true when the reply came and went quiet.
    void replyEnded(bool complete);

private:
    enum class Watch { None, Reply, Listing };

    void onIdleTick();
    void onCountdownTick();
    void lookAtReply();
    void endWatch(bool complete);

    ExchangeState m_state;
    QTimer m_idleTick;       // counts idleTicks up; runs while the line has not yet been quiet for long enough
    QTimer m_replyCountdown; // runs during an exchange, counts ticksLeft down
    Watch m_watch = Watch::None;
    std::function<bool()> m_moreLinesCame;
};
