// What one received chunk means: banner, discard, or text to show, and whether it completes the box's prompt.
#include "ReceiveRules.h"

namespace {
const QByteArray Banner = QByteArrayLiteral("5.01");
} // namespace

void ReceiveRules::resetForOpen() {
    m_bannerSeen = false;
    m_bannerCarry.clear();
    m_pendingCr = false;
}

ReceiveRules::Result ReceiveRules::take(const QByteArray &chunk) {
    if (!m_bannerSeen) {
        // The banner may be cut anywhere by the serial chunking, so the tail of what was thrown away is kept:
        // three bytes are enough to complete "5.01" with the next chunk.
        const QByteArray seen = m_bannerCarry + chunk;
        if (seen.contains(Banner)) {
            m_bannerSeen = true;
            m_bannerCarry.clear();
            m_pendingCr = false;
            return {Action::Banner, false};
        }
        m_bannerCarry = seen.right(Banner.size() - 1);
        return {Action::Discard, false};
    }

    // The prompt is two CRs in a row, and the second may come in the next chunk. CRs are paired from the left, so a
    // CR that already closed a prompt never opens another one together with the first byte of the next reply.
    bool prompt = false;
    for (const char c : chunk) {
        if (c != '\r') {
            m_pendingCr = false;
        } else if (m_pendingCr) {
            prompt = true;
            m_pendingCr = false;
        } else {
            m_pendingCr = true;
        }
    }
    return {Action::Show, prompt};
}
