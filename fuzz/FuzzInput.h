// What every fuzz target shares: taking structured values off the fuzzer's bytes, and stopping on a broken rule.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Reads values off the front of the fuzzer's input; once it runs dry every value is zero or empty.
class FuzzInput {
public:
    FuzzInput(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}

    bool empty() const { return m_pos >= m_size; }

    uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }

    // Up to maxLength bytes; the length comes from the input first. Lengths above 255 are reached with a second
    // length byte, so long lines stay cheap for the fuzzer to make.
    QByteArray bytes(int maxLength) {
        int length = byte();
        if (length == 255)
            length += byte() * 64;
        if (length > maxLength)
            length = maxLength;
        const size_t left = m_size - m_pos;
        const size_t take = size_t(length) < left ? size_t(length) : left;
        QByteArray out(reinterpret_cast<const char *>(m_data + m_pos), qsizetype(take));
        m_pos += take;
        return out;
    }

    // Text as a user could type or paste it: UTF-8 with whatever the bytes hold (invalid sequences included).
    QString text(int maxLength) { return QString::fromUtf8(bytes(maxLength)); }

    // Raw UTF-16 code units, lone surrogates included: what a QString can hold in the worst case.
    QString utf16(int maxUnits) {
        const QByteArray raw = bytes(maxUnits * 2);
        return QString(reinterpret_cast<const QChar *>(raw.constData()), raw.size() / 2);
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// Stops the run with a message when a rule the code promises does not hold; libFuzzer then saves the input.
#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "%s:%d: rule broken: %s\n", __FILE__, __LINE__, #condition);                          \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)
