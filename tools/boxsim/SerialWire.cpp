// One direction of the simulated serial line: bytes cross at the baud rate, then wait in the adapter if it holds them.
#include "SerialWire.h"

#include <cmath>

namespace {

std::chrono::nanoseconds times(qint64 bytes, double byteNs) {
    return std::chrono::nanoseconds(std::llround(double(bytes) * byteNs));
}

} // namespace

void SerialWire::setTiming(int baud, int latencyMs) {
    const double byteNs = baud > 0 ? 10e9 / baud : 0;
    if (byteNs != m_byteNs) {
        // The bytes already across keep their times; the rest of the burst goes at the new pace.
        m_burstStart += times(m_burstBytes, m_byteNs);
        m_burstBytes = 0;
        m_byteNs = byteNs;
    }
    m_latency = std::chrono::milliseconds(qMax(latencyMs, 0));
}

void SerialWire::send(const QByteArray &bytes, Clock::time_point start) {
    if (bytes.isEmpty())
        return;
    auto at = m_segments.end();
    while (at != m_segments.begin() && std::prev(at)->crossed == 0 && std::prev(at)->start > start)
        --at;
    m_segments.insert(at, Segment{bytes, start});
}

std::optional<SerialWire::Clock::time_point> SerialWire::nextArrival() const {
    if (m_segments.empty())
        return std::nullopt;
    const Clock::time_point wireFree = m_burstStart + times(m_burstBytes, m_byteNs);
    const Clock::time_point start = m_segments.front().start;
    if (start > wireFree)
        return start + times(1, m_byteNs);
    return m_burstStart + times(m_burstBytes + 1, m_byteNs);
}

char SerialWire::takeArrival() {
    Segment &head = m_segments.front();
    if (head.start > m_burstStart + times(m_burstBytes, m_byteNs)) {
        // The wire was idle: a new burst begins.
        m_burstStart = head.start;
        m_burstBytes = 0;
    }
    ++m_burstBytes;
    const char byte = head.bytes.at(head.crossed++);
    if (head.crossed == head.bytes.size())
        m_segments.pop_front();
    return byte;
}

std::optional<SerialWire::Clock::time_point> SerialWire::nextDue() const {
    const std::optional<Clock::time_point> arrival = nextArrival();
    if (m_held.isEmpty())
        return arrival;
    const Clock::time_point timerEnd = m_holdStart + m_latency;
    return arrival ? std::min(*arrival, timerEnd) : timerEnd;
}

bool SerialWire::nextDueIsLast() const {
    if (m_segments.empty())
        return !m_held.isEmpty();
    // With an adapter the next byte off the wire goes into its buffer, not to the far end.
    return m_latency.count() == 0 && m_segments.size() == 1 &&
           m_segments.front().bytes.size() - m_segments.front().crossed == 1;
}

QByteArray SerialWire::takeDue(Clock::time_point now) {
    QByteArray due;
    for (;;) {
        const std::optional<Clock::time_point> arrival = nextArrival();
        if (!m_held.isEmpty()) {
            const Clock::time_point timerEnd = m_holdStart + m_latency;
            if (timerEnd <= now && (!arrival || timerEnd <= *arrival)) {
                due += m_held;
                m_held.clear();
                continue;
            }
        }
        if (!arrival || *arrival > now)
            return due;
        const char byte = takeArrival();
        if (m_latency.count() == 0) {
            due += byte;
            continue;
        }
        if (m_held.isEmpty())
            m_holdStart = *arrival;
        m_held += byte;
        if (m_held.size() >= AdapterPacketBytes) {
            due += m_held;
            m_held.clear();
        }
    }
}

void SerialWire::clear() {
    m_segments.clear();
    m_held.clear();
}
