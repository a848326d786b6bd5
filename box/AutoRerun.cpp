// The waiting rule of automatic runs on top of the settle rule.
#include "AutoRerun.h"

AutoRerun::AutoRerun(std::function<bool()> ready, std::function<void(const TakenHexFile &)> run, QObject *parent)
    : QObject(parent), m_ready(std::move(ready)), m_run(std::move(run)) {
    m_retry.setSingleShot(true);
    m_retry.setInterval(RetryMs);
    connect(&m_retry, &QTimer::timeout, this, &AutoRerun::tryNow);
    connect(&m_file, &SettledFile::settled, this, &AutoRerun::onSettled);
}

void AutoRerun::watch(const QString &path, int settleMs, bool checkContent) {
    stop();
    m_file.watch(path, settleMs, checkContent);
}

void AutoRerun::stop() {
    m_file.stop();
    m_retry.stop();
    m_pending.reset();
}

void AutoRerun::onSettled(const TakenHexFile &content) {
    // Several rewrites while a run waits are one run, for the last content that settled.
    m_pending = content;
    tryNow();
}

void AutoRerun::tryNow() {
    if (!m_pending || m_running)
        return; // a rewrite during a run is taken when the run has ended (below)
    if (!m_ready()) {
        m_retry.start();
        return;
    }
    const TakenHexFile content = std::move(*m_pending);
    m_pending.reset();
    m_running = true;
    m_run(content);
    m_running = false;
    // A rewrite that settled while the run went on.
    if (m_pending)
        m_retry.start(0);
}
