// One direction of the simulated serial line: bytes take their time on the wire at the line's baud rate, and on the
// way to the host an FTDI-style USB adapter may hold them back for its latency timer.
#pragma once

#include <QByteArray>

#include <chrono>
#include <deque>
#include <optional>

class SerialWire {
public:
    using Clock = std::chrono::steady_clock;

    // An FTDI adapter's USB packet holds 64 bytes, two of them its status: 62 waiting bytes leave at once.
    static constexpr int AdapterPacketBytes = 62;

    // baud: every byte takes 10 bit times (start, 8 data, stop) on the wire; 0 puts bytes across at once.
    // latencyMs: held bytes leave latencyMs after the first of them arrived, or as soon as AdapterPacketBytes wait;
    // 0: no adapter between the wire and the far end. Takes effect for bytes still on the wire.
    void setTiming(int baud, int latencyMs);

    // Puts bytes on the wire, starting at start or once the bytes before them are across, whichever is later.
    // Bytes that have not started yet give way to bytes given an earlier start.
    void send(const QByteArray &bytes, Clock::time_point start);

    // When the next bytes reach the far end; nothing while the wire and the adapter are empty.
    std::optional<Clock::time_point> nextDue() const;
    // Whether the bytes due next are the last that wait: the end of what was sent, which the far end may be waiting
    // for before it answers.
    bool nextDueIsLast() const;
    // Every byte that has reached the far end by now, in order.
    QByteArray takeDue(Clock::time_point now);

    // Drops every byte on the wire or held, as when the line goes away.
    void clear();

private:
    struct Segment {
        QByteArray bytes;
        Clock::time_point start;
        qsizetype crossed = 0; // bytes of this segment already across the wire
    };

    std::optional<Clock::time_point> nextArrival() const;
    char takeArrival();

    double m_byteNs = 0; // time of one byte on the wire
    std::chrono::nanoseconds m_latency{0};
    std::deque<Segment> m_segments;
    // The bytes cross in bursts without a gap; byte n of a burst (from 1) arrives at burst start + n byte times,
    // counted from the burst's start so that rounding never adds up over a long transfer.
    Clock::time_point m_burstStart{};
    qint64 m_burstBytes = 0;
    QByteArray m_held; // across the wire, held by the adapter
    Clock::time_point m_holdStart{};
};
