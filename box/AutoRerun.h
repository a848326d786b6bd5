// The window's program-on-rebuild rule: a settled rewrite of the watched file asks for a run; a run that cannot
// start now (busy, not connected, a dialog open) waits, and then runs once, for whatever the file holds then.
#pragma once

#include "SettledFile.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class AutoRerun : public QObject {
    Q_OBJECT
public:
    // How often a waiting run looks again whether it may start. Only while one waits: with nothing to do the rule
    // sleeps on the file notices alone.
    static constexpr int RetryMs = 250;

    // ready: whether a run may start now. run: the run itself (it reads the file as it stands, and may turn the
    // event loop while it goes on, as a stream does).
    AutoRerun(std::function<bool()> ready, std::function<void()> run, QObject *parent = nullptr);

    // Watches path (its content now counts as done); stop() ends the watch and forgets a waiting run.
    void watch(const QString &path, int settleMs = SettledFile::DefaultSettleMs);
    void stop();

private:
    void onSettled();
    void tryNow();

    std::function<bool()> m_ready;
    std::function<void()> m_run;
    SettledFile m_file;
    QTimer m_retry;
    bool m_pending = false;
    bool m_running = false;
};
