// A simulated programmer box on a pseudo-terminal. It runs on a thread of its own, so it keeps answering while the
// program under test blocks (the hex upload stream). Used by the simulator program and by the tests. It can also
// play the serial line between the two: the wire's baud rate and a USB adapter's latency timer.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

struct BoxBehaviour {
    bool sendBanner = true;         // answer the probe "*\n" with the banner
    int bannerDelayMs = 0;          // wait this long before the banner
    bool silent = false;            // answer nothing at all (the probe excepted, see sendBanner)
    bool sendPrompt = true;         // end replies with the prompt "\r\r"
    int chunkSize = 0;              // split every reply into chunks of this many bytes (0: one write)
    int chunkDelayMs = 0;           // pause between those chunks
    int replyDelayMs = 0;           // wait this long before answering a command line
    bool echo = true;               // echo each command line before answering it
    QStringList files{"blink.hex", "led.hex", "test.hex"}; // what "<family> file" lists
    int uploadAnswerDelayMs = 0;    // wait this long before each "~" of the upload handshake
    int uploadFailAfterLines = -1;  // answer this line number (0-based) with an error instead of "~"
    bool uploadSilentAfterAnnouncement = false; // never answer the upload announcement
    int uploadPauseAfterLines = -1; // once this many lines are stored, wait uploadPauseMs more before the next "~"
    int uploadPauseMs = 0;

    // The serial line. A pseudo-terminal moves bytes at once; these make it take the time a real line takes.
    // baudRate: both directions are paced at this rate, 10 bit times per byte. A write of n bytes reaches the other
    // end byte after byte, the last n x 10 / baudRate s after it started; the box acts on a byte (and received()
    // shows it) only once its time on the wire has passed. 0: no pacing.
    int baudRate = 0;
    // adapterLatencyMs: what the box sends is held like an FTDI adapter holds it: the held bytes go to the program
    // this long after the first of them was held, or at once when 62 are waiting. 0: no holding.
    int adapterLatencyMs = 0;
};

class BoxSimulator {
public:
    BoxSimulator();
    ~BoxSimulator(); // stops the thread and closes the pseudo-terminal

    // Opens a pseudo-terminal and starts answering on it. False when no pseudo-terminal can be had.
    bool start(const BoxBehaviour &behaviour = {});
    // The slave path the program opens, e.g. "/dev/pts/3".
    QString portPath() const;

    // Changes the behaviour while running (takes effect for the next thing the box answers).
    void setBehaviour(const BoxBehaviour &behaviour);

    // Every byte the program sent that has reached the box, in order.
    QByteArray received() const;
    void clearReceived();
    // The hex lines of the last completed upload, as stored in temp.hex.
    QList<QByteArray> storedTempHex() const;
    // Waits (without an event loop) until received() contains needle or msecs pass.
    bool waitForReceived(const QByteArray &needle, int msecs) const;

    // Sends raw bytes to the program as if the box said them (over the paced line, when there is one).
    void send(const QByteArray &bytes);
    // Closes the pseudo-terminal's master: the program sees the line hang up, like an unplugged adapter.
    void hangUp();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
