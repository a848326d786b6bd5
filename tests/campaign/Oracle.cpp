// The invariants of the fault campaign, in the order README.md lists them under "Reliability".
#include "Oracle.h"

#include "commands/SerialNumberFormat.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>

namespace {

std::optional<SerialNumberFormat> serialFormatOf(const FaultPlan &plan) {
    QString why;
    return parseSerialNumberFormat(plan.serial.format, &why);
}

// Whether the lines are this version of the file, written whole: with the serial column, the version with a number
// written at its place. The number is the one the lines hold there: writing a number changes only its own bytes, so
// the lines are the version numbered exactly when the version with that number written is the lines.
bool isVersionOf(const FaultPlan &plan, const QList<QByteArray> &lines, const QList<QByteArray> &version) {
    if (!plan.serial.on)
        return lines == version;
    const std::optional<quint64> number = serialNumberIn(plan, lines);
    const std::optional<SerialNumberFormat> format = serialFormatOf(plan);
    if (!number || !format)
        return false;
    QString why;
    const std::optional<QList<QByteArray>> numbered =
        patchHexImage(version, plan.serial.address, format->encode(*number).value_or(QByteArray()), &why);
    return numbered && *numbered == lines;
}

bool isWholeVersion(const FaultPlan &plan, const QList<QByteArray> &lines) {
    return std::any_of(plan.versions.begin(), plan.versions.end(),
                       [&](const QList<QByteArray> &version) { return isVersionOf(plan, lines, version); });
}

// What the box must have acted on after a successful run (or press): every program and verify asked, in order, on
// temp.hex holding exactly the lines of the file chosen, with the family (and p12's part) asked.
bool actedAsAsked(const FaultPlan &plan, const QStringList &words, const QList<BoxAct> &acts, QString *why,
                  int rounds = 1) {
    QList<BoxAct> wanted;
    for (int round = 0; round < rounds; ++round) {
        for (const QString &word : words) {
            if (word == u"id")
                continue;
            BoxAct act;
            act.family = plan.family.toLatin1();
            act.device = plan.family == u"p12" ? plan.device.toLatin1() : QByteArray();
            act.word = word.toLatin1();
            act.file = "temp.hex";
            wanted << act;
        }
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
        else if (!isWholeVersion(plan, got.lines))
            *why = QStringLiteral("%1: temp.hex held %2 lines, not a version of the file chosen that was written whole "
                                  "(%3 lines; first held: \"%4\")")
                       .arg(which)
                       .arg(got.lines.size())
                       .arg(plan.hexLines.size())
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

// The command line's records: standard output's under --json (unless it went nowhere), and a plain --log file's.
// The records of each output the run wrote them to: the log, and standard output with --json. Each output holds
// every record of the run, so a line named in both went out once.
QList<QList<QJsonObject>> recordsBySource(const FaultPlan &plan, const RunSeen &run) {
    QList<QByteArray> sources{run.log};
    if (plan.json && !plan.stdoutStalled && !plan.stdoutFull && !plan.closedStreams)
        sources << run.out;
    QList<QList<QJsonObject>> bySource;
    for (const QByteArray &text : sources) {
        QList<QJsonObject> records;
        for (const QByteArray &line : text.split('\n')) {
            const QJsonDocument doc = QJsonDocument::fromJson(line);
            if (doc.isObject())
                records << doc.object();
        }
        bySource << records;
    }
    return bySource;
}

QString shaOf(const QList<QByteArray> &lines) {
    return QString::fromLatin1(QCryptographicHash::hash(hexFileText(lines), QCryptographicHash::Sha256).toHex());
}

// How many rounds a run that passed ran: one, --loop's first and one per Enter, or none without an adapter.
int roundsOf(const FaultPlan &plan) {
    if (plan.mode == CliMode::LoopNoAdapter)
        return 0;
    // With standard input closed the loop meets the end of input at once: its first round is its only one.
    if (plan.mode == CliMode::Loop && plan.closedStreams)
        return 1;
    return plan.mode == CliMode::Loop ? int(plan.enterAtMs.size()) + 1 : 1;
}

// The words of one round that make the box act (program and verify).
int actsPerRound(const FaultPlan &plan) {
    return int(plan.words.size() - plan.words.count(QStringLiteral("id")));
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
    if (plan.commandLine && run.success && plan.mode != CliMode::Watch &&
        !actedAsAsked(plan, plan.words, run.acts, &why, roundsOf(plan)))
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

    QList<QList<BoxAct>> boxActs{run.acts};
    boxActs += run.gangActs;
    const bool endedByItself = !run.killed && !run.crashed;
    // 1, per round and per box: whatever the box acted on after a stream it stored is a version of the file that
    // was written whole (a line lost on the way is a refusal, below).
    if (!plan.endAnswerRefuses) {
        for (const QList<BoxAct> &acts : boxActs) {
            const auto partial = std::find_if(acts.begin(), acts.end(), [&](const BoxAct &act) {
                return act.file == "temp.hex" && act.held && !act.afterBrokenUpload && !isWholeVersion(plan, act.lines);
            });
            if (partial != acts.end()) {
                broken << QStringLiteral("1 (a round acts on a version written whole): %1 %2 on %3 lines that were "
                                         "never the file's whole text")
                              .arg(QString::fromLatin1(partial->word), QString::fromLatin1(partial->file))
                              .arg(partial->lines.size());
                break;
            }
        }
    }
    // 2, after the end marker: an answer that is a refusal by the program's rules (a line count other than the
    // lines sent, the --fail-on words) leaves nothing to act on.
    // A line the box loses is lost only from a version long enough to hold it (a watch's versions differ in length):
    // there the box's temp.hex is a line short of every version, and acting on it is what must not happen.
    if (plan.endAnswerRefuses) {
        const bool everyStreamRefused = plan.box.uploadLoseLine < 0;
        for (const BoxAct &act : run.acts) {
            if (act.file == "temp.hex" && (everyStreamRefused || !isWholeVersion(plan, act.lines))) {
                broken << QStringLiteral("2 (nothing on temp.hex after a refused answer to the end marker): \"%1 %2\" "
                                         "went out")
                              .arg(QString::fromLatin1(act.word), QString::fromLatin1(act.file));
                break;
            }
        }
    }
    // 6. A run whose faults the program must pass through passes: every press, the run, every round of the loop,
    // and the watch's last version programmed.
    if (plan.passExpected && !run.killed && !run.crashed) {
        const int perRound = actsPerRound(plan);
        if (!plan.commandLine) {
            if (!run.success)
                broken << QStringLiteral("6 (a box that did all it was asked passes): a press reported a failure");
        } else if ((plan.mode == CliMode::Once || plan.mode == CliMode::Loop) && plan.interruptAfterMs < 0) {
            const int rounds = roundsOf(plan);
            if (!run.success)
                broken << QStringLiteral("6 (a box that did all it was asked passes): exit %1").arg(run.exitCode);
            for (qsizetype box = 0; run.success && box < boxActs.size(); ++box) {
                if (!actedAsAsked(plan, plan.words, boxActs.at(box), &why, rounds)) {
                    broken << QStringLiteral("6 (every round on every box as asked): box %1: %2").arg(box + 1).arg(why);
                    break;
                }
            }
        } else if (plan.mode == CliMode::Watch && perRound > 0) {
            // Every version the user saved had its round, in order: the first unless the box refused it, then each
            // settled rewrite the check lets through (the same bytes again after a failed round included).
            QList<QList<QByteArray>> due;
            if (plan.healBoxAtMs < 0)
                due << plan.hexLines;
            for (const FileChange &change : plan.fileChanges) {
                if (change.way != FileChange::Way::Truncate && change.way != FileChange::Way::Delete &&
                    (change.way != FileChange::Way::Broken || plan.noCheck))
                    due << change.lines;
            }
            for (qsizetype box = 0; box < boxActs.size(); ++box) {
                qsizetype found = 0;
                for (const BoxAct &act : boxActs.at(box)) {
                    if (found < due.size() && isVersionOf(plan, act.lines, due.at(found)))
                        ++found;
                }
                if (found < due.size()) {
                    broken << QStringLiteral("6 (every version saved in the watch gets its round): box %1 never acted "
                                             "on version %2 of %3 (%4 lines) after the ones before it")
                                  .arg(box + 1)
                                  .arg(found + 1)
                                  .arg(due.size())
                                  .arg(due.at(found).size());
                    break;
                }
            }
        }
    }
    // 7. Outputs: one that could not be written ends the run or the mode with its code and starts no further round
    // or command; a record names a line only if it went out, and an upload's SHA-256 is of the version the box got.
    if ((plan.log == LogTarget::FullDevice || plan.stdoutFull) && endedByItself) {
        const int perRound = actsPerRound(plan);
        if (run.exitCode == 0)
            broken << QStringLiteral("7 (an output that failed ends the run with its code): exit 0");
        for (qsizetype box = 0; box < boxActs.size(); ++box) {
            if (boxActs.at(box).size() > perRound) {
                broken << QStringLiteral("7 (no further round after an output failed): box %1 acted %2 times, one "
                                         "round asks %3")
                              .arg(box + 1)
                              .arg(boxActs.at(box).size())
                              .arg(perRound);
                break;
            }
        }
    }
    if (plan.log == LogTarget::FifoNoReader && endedByItself && run.exitCode == 0)
        broken << QStringLiteral("7 (an output that could not be written ends the run with its code): exit 0");
    // A signal that reached a program stuck on its output ends it with the signal's code, or with the code of the
    // failure it was reporting when its output stalled (a box that gave no banner is exit 3 still); never with 0,
    // as the output it could not finish writing says nothing of success.
    if ((plan.stdoutStalled || plan.log == LogTarget::StalledReader) && run.signalSent && endedByItself &&
        run.exitCode == 0)
        broken << QStringLiteral("7 (a signal ends a run stuck on its output with its code): exit %1 after signal %2")
                      .arg(run.exitCode)
                      .arg(plan.interruptSignal);
    const QList<QList<QJsonObject>> bySource = recordsBySource(plan, run);
    QList<QJsonObject> records;
    for (const QList<QJsonObject> &source : bySource) {
        records += source;
        QMap<QString, qsizetype> named;
        for (const QJsonObject &record : source) {
            const QString line = record.value(QStringLiteral("line")).toString();
            if (line.isEmpty())
                continue;
            // A line written as the line hung up went out, though the box may have heard only part of it or none:
            // the bytes still on their way are lost with the line. Such a record ends the run as a lost port.
            const bool cutByHangUp = run.portGone && record.value(QStringLiteral("result")).toString() == u"no-box";
            if (++named[line] > run.boxReceived.count(line.toUtf8() + '\n') && !cutByHangUp) {
                broken << QStringLiteral("7 (a record names a line only if it went out): \"%1\" (%2)")
                              .arg(line, record.value(QStringLiteral("result")).toString());
                break;
            }
        }
    }
    QStringList versionShas;
    for (const QList<QByteArray> &version : plan.versions)
        versionShas << shaOf(version);
    for (const QJsonObject &record : records) {
        const QString sha = record.value(QStringLiteral("sha256")).toString();
        if (record.value(QStringLiteral("result")).toString() == u"ok" && !sha.isEmpty() &&
            !versionShas.contains(sha)) {
            broken << QStringLiteral(
                          "7 (an upload's record names the SHA-256 of a version written whole): %1 for \"%2\"")
                          .arg(sha.left(12), record.value(QStringLiteral("line")).toString());
            break;
        }
    }
    // 8. The loop on adapters that never came ran no round: that is no success.
    if (plan.mode == CliMode::LoopNoAdapter && endedByItself && run.exitCode == 0)
        broken << QStringLiteral("8 (a loop with no round is no success): exit 0");
    if (plan.serial.on) {
        // 9. Whatever the faults, no number is written into two chips: not in two rounds or on two boxes of the
        // run, not in a scenario and an earlier one of the lane (its state file outlives every run, killed or not).
        QList<quint64> programmed = result.serialsProgrammedBefore;
        const QList<quint64> thisRun = serialNumbersProgrammed(plan, boxActs);
        for (qsizetype i = 0; i < thisRun.size(); ++i) {
            if (programmed.contains(thisRun.at(i))) {
                broken << QStringLiteral("9 (no serial number programmed twice): %1 %2")
                              .arg(thisRun.at(i))
                              .arg(thisRun.indexOf(thisRun.at(i)) < i ? QStringLiteral("twice in this run")
                                                                      : QStringLiteral("in an earlier scenario"));
                break;
            }
            programmed << thisRun.at(i);
        }
        // 10. Every stored temp.hex the box acted on holds a number, and every record that passed names a number the
        // box acted on.
        QList<quint64> actedOn;
        QString undecodable;
        for (const QList<BoxAct> &acts : boxActs) {
            for (const BoxAct &act : acts) {
                if (act.file != "temp.hex" || !act.held || act.afterBrokenUpload)
                    continue;
                if (const std::optional<quint64> number = serialNumberIn(plan, act.lines))
                    actedOn << *number;
                else if (undecodable.isEmpty())
                    undecodable = QStringLiteral("the box's %1 on temp.hex holds no number in %2 at %3")
                                      .arg(QString::fromLatin1(act.word), plan.serial.format)
                                      .arg(plan.serial.address);
            }
        }
        for (const QJsonObject &record : records) {
            if (!undecodable.isEmpty())
                break;
            const QString serial = record.value(QStringLiteral("serial")).toString();
            if (serial.isEmpty() || record.value(QStringLiteral("result")).toString() != u"ok")
                continue;
            if (!actedOn.contains(parseSerialNumber(serial).value_or(0)))
                undecodable = QStringLiteral("a %1 record that passed names %2, which no line the box acted on holds")
                                  .arg(record.value(QStringLiteral("type")).toString(), serial);
        }
        if (!undecodable.isEmpty())
            broken << QStringLiteral("10 (a passed round's number decodes from what the box acted on): ") + undecodable;
    }
    return broken;
}

std::optional<quint64> serialNumberIn(const FaultPlan &plan, const QList<QByteArray> &lines) {
    const std::optional<SerialNumberFormat> format = serialFormatOf(plan);
    if (!format)
        return std::nullopt;
    const std::optional<QByteArray> bytes = readHexImage(lines, plan.serial.address, format->imageBytes());
    return bytes ? format->decode(*bytes) : std::nullopt;
}

QList<quint64> serialNumbersProgrammed(const FaultPlan &plan, const QList<QList<BoxAct>> &boxActs) {
    QList<quint64> numbers;
    for (const QList<BoxAct> &acts : boxActs) {
        for (const BoxAct &act : acts) {
            if (act.word != "program" || act.file != "temp.hex" || !act.held || act.afterBrokenUpload)
                continue;
            if (const std::optional<quint64> number = serialNumberIn(plan, act.lines))
                numbers << *number;
        }
    }
    return numbers;
}
