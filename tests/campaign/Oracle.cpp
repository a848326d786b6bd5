// The five invariants of the fault campaign, in the order README.md lists them under "Reliability".
#include "Oracle.h"

namespace {

// What the box must have acted on after a successful run (or press): every program and verify asked, in order, on
// temp.hex holding exactly the lines of the file chosen, with the family (and p12's part) asked.
bool actedAsAsked(const FaultPlan &plan, const QStringList &words, const QList<BoxAct> &acts, QString *why) {
    QList<BoxAct> wanted;
    for (const QString &word : words) {
        if (word == u"id")
            continue;
        BoxAct act;
        act.family = plan.family.toLatin1();
        act.device = plan.family == u"p12" ? plan.device.toLatin1() : QByteArray();
        act.word = word.toLatin1();
        act.file = "temp.hex";
        act.lines = plan.hexLines;
        wanted << act;
    }
    if (acts.size() != wanted.size()) {
        *why = QStringLiteral("the box acted %1 times, the user asked for %2").arg(acts.size()).arg(wanted.size());
        return false;
    }
    for (qsizetype i = 0; i < wanted.size(); ++i) {
        const BoxAct &got = acts.at(i);
        const BoxAct &want = wanted.at(i);
        const QString which = QStringLiteral("act %1 (%2 %3)")
                                  .arg(i + 1)
                                  .arg(QString::fromLatin1(got.word), QString::fromLatin1(got.file));
        if (got.family != want.family || got.device != want.device || got.word != want.word || got.file != want.file)
            *why = QStringLiteral("%1: the box was asked for %2 %3 %4 on %5")
                       .arg(which, QString::fromLatin1(got.family), QString::fromLatin1(got.device),
                            QString::fromLatin1(got.word), QString::fromLatin1(got.file));
        else if (got.lines != want.lines)
            *why = QStringLiteral("%1: temp.hex held %2 lines, not the %3 of the file chosen (first held: \"%4\")")
                       .arg(which)
                       .arg(got.lines.size())
                       .arg(want.lines.size())
                       .arg(QString::fromLatin1(got.lines.value(0).left(60).toPercentEncoding(" :")));
        // The command line judges the box's answer; the window leaves it to the user to read.
        else if (plan.commandLine && !got.succeeded)
            *why = QStringLiteral("%1: the box answered that it failed").arg(which);
        else
            continue;
        return false;
    }
    return true;
}

// A program that the campaign's own signal ended before any byte of it reached the box died before it did anything
// (a signal drawn in the first moments can come before the program has installed its handlers): no crash. The same
// signal after the box heard from it, or any other signal, is one.
bool crashedOnItsOwn(const FaultPlan &plan, const RunSeen &run) {
    if (!run.crashed)
        return false;
    const bool endedBySignalSent = plan.interruptAfterMs >= 0 && run.endSignal == plan.interruptSignal;
    return !endedBySignalSent || run.boxHeard;
}

bool sanitizerSpoke(const QByteArray &err) {
    return err.contains("AddressSanitizer") || err.contains("LeakSanitizer") || err.contains("runtime error:") ||
           err.contains("ThreadSanitizer");
}

} // namespace

QStringList brokenInvariants(const ScenarioLane::Result &result) {
    const FaultPlan &plan = result.plan;
    const RunSeen &run = result.run;
    QStringList broken;
    QString why;
    // 1. Success means the box acted on exactly the file chosen, as asked: for the command line the whole run, for
    // the core each press.
    if (plan.commandLine && run.success && !actedAsAsked(plan, plan.words, run.acts, &why))
        broken << QStringLiteral("1 (success means the chosen file, line for line): ") + why;
    for (const RunSeen::Press &press : run.presses) {
        if (press.sent && !actedAsAsked(plan, {press.word}, run.acts.mid(press.firstAct, press.actCount), &why)) {
            broken << QStringLiteral("1 (a press with nothing to report means the chosen file): %1: %2")
                          .arg(press.word, why);
            break;
        }
    }
    // 2. After a refusal, a silence or a cut, no line on temp.hex.
    for (const BoxAct &act : run.acts) {
        if (act.afterBrokenUpload) {
            broken << QStringLiteral("2 (nothing on temp.hex after a failed stream): \"%1 %2\" went out")
                          .arg(QString::fromLatin1(act.word), QString::fromLatin1(act.file));
            break;
        }
    }
    // 3. Every wait within its bound; the program ended by itself.
    const qint64 margin = plan.commandLine ? ScenarioLane::ProcessMarginMs : ScenarioLane::CoreMarginMs;
    if (run.killed || run.elapsedMs > run.boundMs + margin)
        broken << QStringLiteral("3 (ends by itself within its bounds): %1 ms against a bound of %2 ms%3")
                      .arg(run.elapsedMs)
                      .arg(run.boundMs)
                      .arg(run.killed ? QStringLiteral(", killed") : QString());
    // 4. No crash, no sanitizer report.
    if (crashedOnItsOwn(plan, run) || sanitizerSpoke(run.err))
        broken << QStringLiteral("4 (no crash, no sanitizer report): %1")
                      .arg(run.crashed
                               ? QStringLiteral("ended by signal %1%2")
                                     .arg(run.endSignal)
                                     .arg(run.boxHeard ? QStringLiteral(" after the box heard from it") : QString())
                               : QString::fromLatin1(run.err.left(300)));
    // 5. The next run works, or says the box must be switched off and on (exit 3); a line that hung up is gone.
    if (!result.next.works && !result.next.saysSwitchOffAndOn && !result.next.portGone)
        broken << QStringLiteral("5 (the next run works or says what to do): ") + result.next.detail;
    return broken;
}
