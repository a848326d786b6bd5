// A simulated programmer box on a pseudo-terminal. It runs on a thread of its own, so it keeps answering while the
// program under test blocks (the hex upload stream). Used by the simulator program and by the tests. It can also
// play the serial line between the two: the wire's baud rate and a USB adapter's latency timer.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

struct BoxBehaviour {
    bool sendBanner = true; // answer the probe "*\n" with the banner
    int bannerDelayMs = 0;  // wait this long before the banner
    bool silent = false;    // answer nothing at all (the probe excepted, see sendBanner)
    bool sendPrompt = true; // end replies with the prompt "\r\r"
    int chunkSize = 0;      // split every reply into chunks of this many bytes (0: one write)
    int chunkDelayMs = 0;   // pause between those chunks
    int replyDelayMs = 0;   // wait this long before answering a command line
    bool echo = true;       // echo each command line before answering it
    QStringList files{"blink.hex", "led.hex", "test.hex"}; // what "<family> file" lists
    int uploadAnswerDelayMs = 0;                           // wait this long before each "~" of the upload handshake
    int uploadFailAfterLines = -1;              // answer this line number (0-based) with an error instead of "~"
    bool uploadSilentAfterAnnouncement = false; // never answer the upload announcement

    // Faults, drawn by the fault campaign (see BoxFaults.h) or set by a test.
    bool uploadRefuseAnnouncement = false; // answer the announcement with an error instead of "~"
    bool uploadRefuseAtEnd = false;        // answer the end marker with an error and store nothing
    int uploadSilenceAfterLines = -1;      // before the "~" after this many lines (0: the announcement's) ...
    int uploadSilenceMs = 0;               // ... stay silent this long; the upload then goes on
    QByteArray uploadMarkPrefix;           // text sent before each "~" of the upload
    QByteArray noiseBefore;                // sent before each command reply (before the echo)
    QByteArray noiseInside;                // put in the middle of each command reply, between two words
    QByteArray noiseAfter;                 // sent after each command reply (after the prompt)
    QByteArray fileReply;                  // program's and verify's reply in place of "... OK": the act failed
    int hangUpAfterBytes = -1;             // the line hangs up once this many bytes reached the box (from setBehaviour)

    // The box's answer to the upload's end marker. Unset, it is "\r\nstored temp.hex, N lines\r\n" at once.
    QByteArray uploadEndLead;        // sent at once after the end marker, before the verdict (e.g. "\r\n")
    int uploadEndVerdictDelayMs = 0; // the verdict follows the lead this long later (the box writes its flash)
    QByteArray uploadEndVerdict;     // the verdict in place of the built-in "\r\nstored temp.hex, N lines\r\n";
                                     // "%1" in it stands for the number of lines the box stored; with
                                     // uploadRefuseAtEnd it is the refusal's text (the box then stores nothing)
    int uploadLoseLine = -1;         // the box loses this line (0-based) of the stream: it answers "~" as usual but
                                     // does not store the line, so temp.hex holds one line fewer than was sent
    int uploadEndChatterMs = 0;      // after the verdict the box goes on sending one byte ('.') every 40 ms for this
                                     // long, stopping early when any byte reaches it

    // The serial line. A pseudo-terminal moves bytes at once; these make it take the time a real line takes.
    // baudRate: both directions are paced at this rate, 10 bit times per byte. A write of n bytes reaches the other
    // end byte after byte, the last n x 10 / baudRate s after it started; the box acts on a byte (and received()
    // shows it) only once its time on the wire has passed. 0: no pacing.
    int baudRate = 0;
    // adapterLatencyMs: what the box sends is held like an FTDI adapter holds it: the held bytes go to the program
    // this long after the first of them was held, or at once when 62 are waiting. 0: no holding.
    int adapterLatencyMs = 0;
};

// What the box was asked to act on: a program, verify or view line naming a file, with the lines that file held on
// the box at that moment (temp.hex as stored by the last completed upload, or one of the box's own files).
struct BoxAct {
    QByteArray family;
    QByteArray device; // the part selected on the line (p12), else empty
    QByteArray word;
    QByteArray file;
    QList<QByteArray> lines; // temp.hex's lines; empty for the box's own files and for a file it does not hold
    bool held = false;       // the box holds the file
    bool succeeded = false;  // the box answered that it did it (no fileReply fault, the file held)
    // The line named temp.hex while the last upload was refused, went silent past the silence bound, or was still
    // waiting for lines: the box acted on a partial or stale temp.hex.
    bool afterBrokenUpload = false;
};

class BoxSimulator {
public:
    BoxSimulator();
    ~BoxSimulator(); // stops the thread and closes the pseudo-terminal

    // Opens a pseudo-terminal and starts answering on it. False when no pseudo-terminal can be had.
    bool start(const BoxBehaviour &behaviour = {});
    // The slave path the program opens, e.g. "/dev/pts/3".
    QString portPath() const;

    // Changes the behaviour while running (takes effect for the next thing the box answers); one without
    // uploadEndChatterMs also ends the chatter under way.
    void setBehaviour(const BoxBehaviour &behaviour);

    // Every byte the program sent that has reached the box, in order.
    QByteArray received() const;
    void clearReceived();
    // The hex lines of the last completed upload, as stored in temp.hex.
    QList<QByteArray> storedTempHex() const;
    // Both directions of the line in the order the box took and answered them, for a transcript of a session: runs
    // of what reached the box ('>'), of what it said ('<', whole replies as it decided them, before any pacing or
    // chunking) and its hang-ups ('!'). Runs of one direction are joined, so how the bytes were split on their way
    // does not show.
    struct WireRun {
        char direction;
        QByteArray bytes;
    };
    QList<WireRun> wireLog() const;
    void clearWireLog();
    // Waits (without an event loop) until received() contains needle or msecs pass.
    bool waitForReceived(const QByteArray &needle, int msecs) const;

    // Every act since the start or the last clearActs(), in order.
    QList<BoxAct> acts() const;
    void clearActs();
    // How late, at most, the box wrote a byte that was due to the program, since the start or the last clearActs():
    // on a machine too busy for this thread a box pauses where no box does (mid-answer, longer than a reply's quiet).
    qint64 longestLateMs() const;
    // Whether the line hung up (the hangUpAfterBytes fault or hangUp()).
    bool hungUp() const;
    // Puts the box in the state a stream cut off by an earlier run leaves it in: it takes every line as a hex line
    // and answers it with "~".
    void leaveInUploadMode();
    // Switches the box off and on: the upload mode, its input, temp.hex and a broken upload are forgotten, and a line
    // that hung up is there again (on a new pseudo-terminal: see portPath()). What the line still held is dropped.
    void switchOffAndOn();
    // Puts these lines in temp.hex, as a box that stored them in an earlier session holds them.
    void holdTempHex(const QList<QByteArray> &lines);
    // Moves the box to a new pseudo-terminal (see portPath()), switched off and on: for a line whose name another
    // program has locked.
    void moveToNewLine();
    // Waits (without an event loop) until the box has nothing left to say, or msecs pass.
    bool waitUntilQuiet(int msecs) const;

    // Sends raw bytes to the program as if the box said them (over the paced line, when there is one).
    void send(const QByteArray &bytes);
    // Closes the pseudo-terminal's master: the program sees the line hang up, like an unplugged adapter.
    void hangUp();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
