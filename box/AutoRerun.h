// The window's program-on-rebuild rule: a settled rewrite of the watched file asks for a run; a run that cannot
// start now (busy, not connected, a dialog open) waits, and then runs once, for the content that settled last.
#pragma once

#include "SettledFile.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class AutoRerun : public QObject {
    Q_OBJECT
public:
    // How often a waiting run looks again whether it may start. Only while one waits: with nothing to do the rule
    // sleeps on the file notices alone.
    static constexpr int RetryMs = 250;

    // ready: whether a run may start now. run: the run itself, handed the content whose settling woke it (the file
    // as it was read then, hex-checked), which it streams rather than reading the file again; it may turn the event
    // loop while it goes on, as a stream does.
    AutoRerun(std::function<bool()> ready, std::function<void(const TakenHexFile &)> run, QObject *parent = nullptr);

    // Watches path (its content now counts as done), the content handed to a run judged with the hex check when
    // checkContent; stop() ends the watch and forgets a waiting run.
    void watch(const QString &path, int settleMs = SettledFile::DefaultSettleMs, bool checkContent = true);
    void stop();

private:
    void onSettled(const TakenHexFile &content);
    void tryNow();

    std::function<bool()> m_ready;
    std::function<void(const TakenHexFile &)> m_run;
    SettledFile m_file;
    QTimer m_retry;
    std::optional<TakenHexFile> m_pending; // the latest settled content, not yet run
    bool m_running = false;
};
