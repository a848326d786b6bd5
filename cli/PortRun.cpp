// One port's run over the window-free box connection.
#include "PortRun.h"

#include "CliOutput.h"
#include "ExitCodes.h"
#include "serial/PortNames.h"
#include "serial/SerialPort.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

PortRun::PortRun(const CliPlan &plan, QString port, CliOutput &out, const std::atomic<bool> &interrupted)
    : m_plan(plan), m_port(std::move(port)), m_out(out), m_interrupted(interrupted) {
    if (!plan.failOn.isEmpty())
        m_failOn = QRegularExpression(plan.failOn, QRegularExpression::MultilineOption);
    connect(&m_box, &BoxConnection::textAppended, this, &PortRun::onRxData);
}

void PortRun::onRxData(const QByteArray &chunk) {
    // The connection took the chunk into its console text (the banner and what the upload reads never come here).
    m_reply += chunk;
    if (m_showReply)
        m_out.boxText(m_port, chunk, m_partial);
}

int PortRun::fail(int code, const QString &message) {
    m_out.flushBoxText(m_port, m_partial);
    m_out.message(m_port, message);
    m_summary = QStringLiteral("%1: failed (exit %2): %3").arg(m_port).arg(code).arg(message);
    return code;
}

int PortRun::run() {
    int code = openBox();
    if (code == ExitCode::Ok) {
        for (const CliStep &step : m_plan.steps) {
            code = runStep(step);
            if (code != ExitCode::Ok)
                break;
        }
    }
    m_box.close();
    m_lock.release();
    m_out.flushBoxText(m_port, m_partial);
    if (code == ExitCode::Interrupted)
        m_out.message(m_port, QStringLiteral("interrupted; the port is closed"));
    if (code == ExitCode::Ok)
        m_summary = QStringLiteral("%1: ok (%2 %3)")
                        .arg(m_port)
                        .arg(m_plan.steps.size())
                        .arg(m_plan.steps.size() == 1 ? QStringLiteral("command") : QStringLiteral("commands"));
    else if (code == ExitCode::Interrupted)
        m_summary = QStringLiteral("%1: interrupted, port closed").arg(m_port);
    return code;
}

int PortRun::openBox() {
    const QString path = devicePathForName(m_port);
    QString why;
    if (!m_lock.acquire(path, &why))
        return fail(ExitCode::NoBox, why);
    m_box.port().setSettings(m_plan.settings);
    if (!m_box.open(m_port))
        return fail(ExitCode::NoBox, describeOpenFailure(path));
    // The watchdog decides, as in the window; once the banner (and its tail) has been taken there is no need to
    // sit out the rest of it.
    while (m_box.probing() && !m_box.bannerSeen()) {
        if (m_interrupted)
            return ExitCode::Interrupted;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (!m_box.bannerSeen())
        return fail(ExitCode::NoBox, QStringLiteral("no box answered on %1 (no banner within %2 ms of the probe)")
                                         .arg(path)
                                         .arg(BoxConnection::ProbeWatchdogMs));
    return ExitCode::Ok;
}

int PortRun::waitForPrompt(const QDeadlineTimer &deadline, const CliStep &step) {
    switch (m_box.waitForPrompt(deadline, [this] { return bool(m_interrupted); })) {
    case BoxConnection::PromptWait::Prompt:
        return ExitCode::Ok;
    case BoxConnection::PromptWait::Stopped:
        return ExitCode::Interrupted;
    case BoxConnection::PromptWait::PortLost:
        return fail(ExitCode::NoBox, QStringLiteral("the port was lost during %1").arg(step.what));
    case BoxConnection::PromptWait::TimedOut:
        break;
    }
    return fail(ExitCode::TimedOut,
                QStringLiteral("no prompt from the box within %1 s after %2").arg(m_plan.timeoutSecs).arg(step.what));
}

int PortRun::runStep(const CliStep &step) {
    if (m_interrupted)
        return ExitCode::Interrupted;
    m_reply.clear();
    int code = ExitCode::Ok;
    bool endedEarly = false;

    switch (step.kind) {
    case CliStep::Kind::Line: {
        const QDeadlineTimer deadline(qint64(m_plan.timeoutSecs) * 1000);
        m_box.runExchange(
            step.line, false, [&] { m_box.port().flush(); }, [&] { code = waitForPrompt(deadline, step); });
        break;
    }
    case CliStep::Kind::Upload: {
        UploadProgress progress(m_out, m_port, step.what);
        BoxConnection::UploadHooks hooks;
        hooks.progress = [&](int sent, int total) { progress.update(sent, total); };
        // The stream dispatches nothing; it asks after Ctrl+C while it waits for the box, several times a second.
        hooks.shouldStop = [&] { return bool(m_interrupted); };
        // The prompt decides, with the full time-out counted from the end of the stream.
        hooks.wait = [&] { code = waitForPrompt(QDeadlineTimer(qint64(m_plan.timeoutSecs) * 1000), step); };
        const BoxConnection::UploadResult result = m_box.upload(step.hex, m_plan.inputs, step.word, hooks);
        progress.finish();
        if (m_interrupted) {
            m_box.port().close();
            return ExitCode::Interrupted;
        }
        switch (result.stream) {
        case HexUpload::Result::Stopped:
            m_box.port().close();
            return ExitCode::Interrupted;
        case HexUpload::Result::Silent:
            return fail(ExitCode::UploadFailed,
                        QStringLiteral("%1: the box stopped answering during the upload").arg(step.what));
        case HexUpload::Result::PortLost:
            return fail(ExitCode::UploadFailed,
                        QStringLiteral("%1: the port was lost during the upload").arg(step.what));
        case HexUpload::Result::EndedEarly:
            endedEarly = true;
            break;
        case HexUpload::Result::Completed:
            break;
        }
        break;
    }
    case CliStep::Kind::List: {
        const QDeadlineTimer deadline(qint64(m_plan.timeoutSecs) * 1000);
        m_showReply = false;
        const std::optional<QStringList> names = m_box.listFiles(m_plan.inputs.family);
        if (names)
            code = waitForPrompt(deadline, step);
        m_showReply = true;
        if (m_interrupted)
            return ExitCode::Interrupted;
        if (!names)
            return fail(ExitCode::TimedOut, QStringLiteral("the box sent no file listing"));
        if (code == ExitCode::Ok) {
            for (const QString &name : *names)
                m_out.outLine(m_port, name);
        }
        break;
    }
    }
    if (code != ExitCode::Ok)
        return code;
    if (m_failOn.isValid() && !m_plan.failOn.isEmpty()) {
        const QString reply = QString::fromLatin1(m_reply).remove(QLatin1Char('\r'));
        const QRegularExpressionMatch match = m_failOn.match(reply);
        if (match.hasMatch())
            return fail(ExitCode::FailMatched,
                        QStringLiteral("%1: the reply matched --fail-on: \"%2\"").arg(step.what, match.captured()));
    }
    if (endedEarly)
        return fail(ExitCode::UploadFailed,
                    QStringLiteral("%1: the box refused a line of the file; the stream ended early").arg(step.what));
    return ExitCode::Ok;
}
