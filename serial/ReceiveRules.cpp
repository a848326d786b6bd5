// What one received chunk means: banner, discard, or text to show, and whether it completes the box's prompt.
#include "ReceiveRules.h"

namespace {
const QByteArray Banner = QByteArrayLiteral("5.01");
const QByteArray Prompt = QByteArrayLiteral("\r\r");
} // namespace

void ReceiveRules::resetForOpen() {
    m_bannerSeen = false;
    m_bannerCarry.clear();
    m_lastShownEndsInCr = false;
}

ReceiveRules::Result ReceiveRules::take(const QByteArray &chunk) {
    if (!m_bannerSeen) {
        // The banner may be cut anywhere by the serial chunking, so the tail of what was thrown away is kept:
        // three bytes are enough to complete "5.01" with the next chunk.
        const QByteArray seen = m_bannerCarry + chunk;
        if (seen.contains(Banner)) {
            m_bannerSeen = true;
            m_bannerCarry.clear();
            m_lastShownEndsInCr = false;
            return {Action::Banner, false};
        }
        m_bannerCarry = seen.right(Banner.size() - 1);
        return {Action::Discard, false};
    }

    // The prompt is two CRs in a row; the second may come in the next chunk.
    const bool prompt = chunk.contains(Prompt) || (m_lastShownEndsInCr && chunk.startsWith('\r'));
    if (!chunk.isEmpty())
        m_lastShownEndsInCr = chunk.endsWith('\r');
    return {Action::Show, prompt};
}
