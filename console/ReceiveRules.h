// What one received chunk means: the box's banner after an open, its prompt at the end of a reply. Both are
// recognised across chunk boundaries, since serial chunking is arbitrary.
#pragma once

#include <QByteArray>

class ReceiveRules {
public:
    enum class Action {
        Banner,  // the banner has just arrived: drop this chunk and what follows within 100 ms
        Discard, // no banner yet since the open: drop the chunk
        Show,    // an ordinary chunk after the banner: show it
    };
    struct Result {
        Action action;
        bool prompt; // for Show: the box's prompt "\r\r" is complete with this chunk
    };

    // A port was (re)opened and probed: wait for the banner again.
    void resetForOpen();

    bool bannerSeen() const { return m_bannerSeen; }

    // A command line went out: what arrives now belongs to its reply, so a CR left over from before cannot be the
    // first half of that reply's prompt.
    void lineSent() { m_pendingCr = false; }

    Result take(const QByteArray &chunk);

private:
    bool m_bannerSeen = false;
    QByteArray m_bannerCarry; // last bytes of discarded data, for a banner split over chunks
    bool m_pendingCr = false; // the shown stream ends in a CR that is not yet half of a prompt
};
