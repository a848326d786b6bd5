// The campaign's judge on how a run of the command line ended: a death by the campaign's own signal before the box
// heard anything of the run is the program ending before it did anything; any other death is a crash.
#include "campaign/Oracle.h"
#include "commands/HexRecords.h"
#include "commands/SerialNumberFormat.h"

#include <QTest>

#include <csignal>

// Lets a whole Result be a column of the test tables, so that a row can carry a complete scenario.
Q_DECLARE_METATYPE(ScenarioLane::Result)

class TestOracle : public QObject {
    Q_OBJECT

private slots:
    // A death is excused only if the signal is the one the plan sends and the box heard nothing.
    // The rows vary one of these conditions at a time, and each failing condition alone must make
    // it a crash.
    void deathBySignal_data() {
        QTest::addColumn<int>("signalSent"); // 0: the scenario sends none
        QTest::addColumn<int>("endSignal");
        QTest::addColumn<bool>("boxHeard");
        QTest::addColumn<bool>("crash");

        QTest::newRow("Ctrl+C before the box heard anything") << SIGINT << SIGINT << false << false;
        QTest::newRow("SIGTERM before the box heard anything") << SIGTERM << SIGTERM << false << false;
        QTest::newRow("Ctrl+C after a byte reached the box") << SIGINT << SIGINT << true << true;
        // The box heard nothing here either, so it is the differing signal alone that makes this a
        // crash.
        QTest::newRow("another signal than the one sent") << SIGINT << SIGSEGV << false << true;
        QTest::newRow("abort while a signal was due") << SIGTERM << SIGABRT << false << true;
        QTest::newRow("no signal sent, ended by SIGINT") << 0 << SIGINT << false << true;
    }
    // Builds a Result by hand, without any process or box, and gives it to the judge. The
    // remaining fields describe a run with nothing else to object to, so that only the death can
    // be reported.
    void deathBySignal() {
        QFETCH(int, signalSent);
        QFETCH(int, endSignal);
        QFETCH(bool, boxHeard);
        QFETCH(bool, crash);

        ScenarioLane::Result result;
        result.plan.commandLine = true;
        // A negative time is how a plan says that it sends no signal.
        result.plan.interruptAfterMs = signalSent ? 40 : -1;
        result.plan.interruptSignal = signalSent;
        result.run.crashed = true;
        result.run.endSignal = endSignal;
        result.run.boxHeard = boxHeard;
        // Past the signal at 40 ms and far below the bound of 1000 ms, so the time is no cause for
        // a violation.
        result.run.elapsedMs = 50;
        result.run.boundMs = 1000;
        result.next.works = true;

        const QStringList broken = brokenInvariants(result);
        // The exact count also catches a judge that reports one death under a second invariant.
        QCOMPARE(broken.size(), crash ? 1 : 0);
        if (crash)
            QVERIFY2(broken.first().startsWith(QStringLiteral("4 ")), qPrintable(broken.first()));
    }

    // The judge of the modes and outputs: a failed output that let a further round program a board, a record naming
    // a line that never went out, a loop with no round ending 0, a watch that skipped a version the user saved.
    void modesAndOutputs_data() {
        // Every row is a copy of base, or of an earlier row, with a few fields changed. Where a
        // good and a bad row form a pair, the difference between them is what the judge must
        // notice. An edit to base reaches all the rows.
        QTest::addColumn<ScenarioLane::Result>("result");
        QTest::addColumn<QString>("brokenStart"); // the broken invariant's start, empty: none

        // Intel HEX: one data byte at address 0, then the end record. The checksum brings the sum
        // of the bytes to 0 modulo 256: 01 + 01 = 02 needs FE, and 01 + 02 = 03 needs FD.
        const QList<QByteArray> v1{":0100000001FE", ":00000001FF"};
        const QList<QByteArray> v2{":0100000002FD", ":00000001FF"};
        // A command the box carried out successfully on the temp.hex it held; the rows differ only
        // in which lines that file had.
        const auto act = [](const QList<QByteArray> &lines) {
            BoxAct a;
            a.family = "p14";
            a.word = "program";
            a.file = "temp.hex";
            a.lines = lines;
            a.held = true;
            a.succeeded = true;
            return a;
        };
        ScenarioLane::Result base;
        base.plan.commandLine = true;
        // The run is not required to pass, so a row may end with a failure code without that being
        // a violation in itself.
        base.plan.passExpected = false;
        base.plan.hexLines = v1;
        base.plan.versions = {v1};
        base.plan.words = QStringList{QStringLiteral("program")};
        base.run.elapsedMs = 50;
        base.run.boundMs = 1000;
        base.run.exitCode = 7;
        base.next.works = true;

        // The round that met the failed log is allowed. An Enter is still due, so a second round
        // would be possible, and the next row shows it as the violation.
        ScenarioLane::Result logFailed = base;
        logFailed.plan.log = LogTarget::FullDevice;
        logFailed.plan.mode = CliMode::Loop;
        logFailed.plan.enterAtMs = {0};
        logFailed.run.acts = {act(v1)};
        QTest::newRow("log failed, one round, exit 7") << logFailed << QString();
        ScenarioLane::Result further = logFailed;
        further.run.acts = {act(v1), act(v1)};
        QTest::newRow("log failed, a further round") << further << QStringLiteral("7 (no further round");
        // One round as before, but the exit code claims success although the log could not be
        // written.
        ScenarioLane::Result zero = logFailed;
        zero.plan.mode = CliMode::Once;
        zero.plan.enterAtMs.clear();
        zero.run.exitCode = 0;
        zero.run.success = true;
        QTest::newRow("log failed, exit 0") << zero << QStringLiteral("7 (an output that failed");

        // boxReceived is empty here, so the line in the record cannot have gone out. The next row
        // adds just those bytes and must pass.
        ScenarioLane::Result named = base;
        named.plan.json = true;
        named.run.exitCode = 5;
        named.run.out = R"({"type":"command","line":"p14 program temp.hex","result":"upload-failed"})"
                        "\n";
        QTest::newRow("a record names a line that never went out") << named << QStringLiteral("7 (a record names");
        ScenarioLane::Result sent = named;
        sent.run.boxReceived = "p14 program temp.hex\n";
        QTest::newRow("a record names a line that went out") << sent << QString();
        // The box received the line once while two outputs record it. Each output has to be
        // compared with the box by itself; adding up their records would find one too many.
        ScenarioLane::Result both = sent;
        both.run.exitCode = 0;
        both.run.success = true;
        both.run.acts = {act(v1)};
        both.run.log = both.run.out; // --json and --log: each output holds the record of the one line
        QTest::newRow("a line that went out once, named in both outputs") << both << QString();
        // The signal arrived while the log's reader was stalled. A failure code already on its way
        // out may stand, but in the row after next, 0 may not, even though the box did act.
        ScenarioLane::Result stalled = base;
        stalled.plan.log = LogTarget::StalledReader;
        stalled.plan.interruptAfterMs = 500;
        stalled.plan.interruptSignal = SIGTERM;
        stalled.run.signalSent = true;
        stalled.run.exitCode = 3; // the failure being written when the log stalled
        QTest::newRow("a signal ends a stalled run with its failure's code") << stalled << QString();
        ScenarioLane::Result stalledZero = stalled;
        stalledZero.run.exitCode = 0;
        stalledZero.run.success = true;
        stalledZero.run.acts = {act(v1)};
        QTest::newRow("a signal ends a stalled run with 0") << stalledZero << QStringLiteral("7 (a signal ends");
        // A watch whose box loses the third line: a later, shorter version loses nothing and is stored whole.
        const QList<QByteArray> longer{":0100000001FE", ":0100100002ED", ":00000001FF"};
        ScenarioLane::Result shortVersion = base;
        shortVersion.plan.mode = CliMode::Watch;
        shortVersion.plan.endAnswerRefuses = true;
        shortVersion.plan.box.uploadLoseLine = 2;
        shortVersion.plan.versions = {longer, v2};
        shortVersion.run.exitCode = 130;
        shortVersion.run.acts = {act(v2)};
        QTest::newRow("a lost line that a shorter version does not have") << shortVersion << QString();
        // The first two lines of the longer version are what the box holds once the third is lost,
        // and no command may act on that.
        ScenarioLane::Result lineShort = shortVersion;
        lineShort.run.acts = {act(longer.first(2))};
        QTest::newRow("acting on a temp.hex a line short") << lineShort << QStringLiteral("2 (nothing on temp.hex");
        // A SHA-256 has 64 hex digits, so "00ff" cannot belong to any version of the file.
        ScenarioLane::Result sha = sent;
        sha.run.out = R"({"type":"command","line":"p14 program temp.hex","result":"ok","sha256":"00ff"})"
                      "\n";
        QTest::newRow("a record's SHA-256 of no version") << sha << QStringLiteral("7 (an upload's record");

        // Enter cannot come through a closed standard input: the loop ends after its first round.
        ScenarioLane::Result closedLoop = base;
        closedLoop.plan.mode = CliMode::Loop;
        closedLoop.plan.passExpected = true;
        closedLoop.plan.closedStreams = true;
        closedLoop.plan.enterAtMs = {0, 0};
        closedLoop.run.exitCode = 0;
        closedLoop.run.success = true;
        closedLoop.run.acts = {act(v1)};
        QTest::newRow("a loop whose input was closed runs one round") << closedLoop << QString();
        // Without a single act there was no round, and a run of no rounds must not report success.
        ScenarioLane::Result noAdapter = base;
        noAdapter.plan.mode = CliMode::LoopNoAdapter;
        noAdapter.run.exitCode = 0;
        noAdapter.run.success = true;
        QTest::newRow("a loop without a round ends 0") << noAdapter << QStringLiteral("8 ");

        // The file starts as v1, becomes v2 at 300 ms and v1 again at 600 ms, and Ctrl+C comes at
        // 900 ms, so three rounds are due.
        ScenarioLane::Result watch = base;
        watch.plan.mode = CliMode::Watch;
        watch.plan.passExpected = true;
        watch.plan.interruptAfterMs = 900;
        watch.plan.interruptSignal = SIGINT;
        watch.plan.fileChanges = {FileChange{300, FileChange::Way::Whole, v2},
                                  FileChange{600, FileChange::Way::Whole, v1}};
        // Lists the different contents, not the saves: v1 coming back at 600 ms adds no entry.
        watch.plan.versions = {v1, v2};
        // 128 plus the number of SIGINT, 2: the usual code for a program ended by Ctrl+C.
        watch.run.exitCode = 130;
        watch.run.acts = {act(v1), act(v2), act(v1)};
        QTest::newRow("a watch with every version's round") << watch << QString();
        // The first round already ran the same bytes, so the judge must go by the order of the
        // saves. Looking only for whether v1 was ever programmed would miss the skipped save at
        // 600 ms.
        ScenarioLane::Result skipped = watch;
        skipped.run.acts = {act(v1), act(v2)};
        QTest::newRow("a watch that skipped the last version") << skipped << QStringLiteral("6 (every version");
        // All three proper rounds are present, so only the extra one, on v2 without its end
        // record, can be at fault.
        ScenarioLane::Result partial = watch;
        partial.run.acts = {act(v1), act({v2.first()}), act(v2), act(v1)};
        QTest::newRow("a round on a version not written whole") << partial << QStringLiteral("1 (a round acts");
    }
    void modesAndOutputs() {
        QFETCH(ScenarioLane::Result, result);
        QFETCH(QString, brokenStart);
        const QStringList broken = brokenInvariants(result);
        if (brokenStart.isEmpty()) {
            QVERIFY2(broken.isEmpty(), qPrintable(broken.join(QLatin1Char('\n'))));
        } else {
            // Exactly one, so that a row cannot pass because of some other invariant its fields
            // happen to break.
            QCOMPARE(broken.size(), 1);
            QVERIFY2(broken.first().startsWith(brokenStart), qPrintable(broken.first()));
        }
    }

    // The serial column's judge: a number written into two chips (two rounds, two boxes of a gang, an earlier
    // scenario of the lane), a record that passed with a number the box never acted on, and a stream without its
    // number. A version with its number written counts as the version written whole.
    void serialNumbers_data() {
        QTest::addColumn<ScenarioLane::Result>("result");
        QTest::addColumn<QString>("brokenStart"); // a broken invariant's start, empty: none

        // bcd-2 at byte 1: the file holds AA FF FF AA there, which is no BCD; 12 writes AA 00 12 AA.
        const QList<QByteArray> file{hexDataRecord(0, QByteArray::fromHex("AAFFFFAA")), hexEndRecord()};
        // Writes the number as four BCD digits: 12 becomes "0012", then the bytes 00 12 at
        // addresses 1 and 2. The result is dereferenced unchecked, so a number has to fit the file
        // and the four digits; the rows use 12 to 14.
        const auto numbered = [&](quint64 number) {
            QString why;
            return *patchHexImage(file, 1, QByteArray::fromHex(QByteArray::number(number).rightJustified(4, '0')),
                                  &why);
        };
        const auto act = [](const char *word, const QList<QByteArray> &lines) {
            BoxAct a;
            a.family = "p14";
            a.word = word;
            a.file = "temp.hex";
            a.lines = lines;
            a.held = true;
            a.succeeded = true;
            return a;
        };
        // The output record of a round that passed and claims to have written this number.
        const auto passed = [](const char *serial) {
            return QByteArray(R"({"type":"summary","result":"ok","serial":")") + serial + "\"}\n";
        };
        ScenarioLane::Result base;
        base.plan.commandLine = true;
        base.plan.passExpected = false;
        base.plan.hexLines = file;
        base.plan.versions = {file};
        base.plan.words = QStringList{QStringLiteral("program"), QStringLiteral("verify")};
        base.plan.serial = SerialColumn{true, QStringLiteral("bcd-2"), 1, 12, 1, false};
        base.plan.mode = CliMode::Loop;
        base.plan.json = true;
        base.run.elapsedMs = 50;
        base.run.boundMs = 1000;
        base.run.exitCode = 5;
        base.next.works = true;

        // Each number appears in a program and a verify act. Only programming uses a number up, so
        // the verify must not count as a second use.
        ScenarioLane::Result rounds = base;
        rounds.run.acts = {act("program", numbered(12)), act("verify", numbered(12)), act("program", numbered(13)),
                           act("verify", numbered(13))};
        rounds.run.out = passed("12") + passed("13");
        QTest::newRow("two rounds, two numbers, each verified") << rounds << QString();
        // Only the third act changes, from 13 to 12. The verify and the record still say 13, so
        // further invariants may break along with the ninth.
        ScenarioLane::Result twice = rounds;
        twice.run.acts[2] = act("program", numbered(12));
        QTest::newRow("one number in two rounds") << twice << QStringLiteral("9 ");
        // The two acts lie on different boxes, so comparing the numbers box by box would not find
        // the duplicate.
        ScenarioLane::Result gang = base;
        gang.run.acts = {act("program", numbered(14))};
        gang.run.gangActs = {{act("program", numbered(14))}};
        QTest::newRow("one number on two boxes of a gang") << gang << QStringLiteral("9 ");
        // Within this run 12 is used once; it is a duplicate only because of the lane's earlier
        // scenarios.
        ScenarioLane::Result earlier = base;
        earlier.serialsProgrammedBefore = {3, 12};
        earlier.run.acts = {act("program", numbered(12))};
        QTest::newRow("a number an earlier scenario programmed") << earlier << QStringLiteral("9 ");
        // The box acted on 12 and 13, while the second record claims 14.
        ScenarioLane::Result other = rounds;
        other.run.out = passed("12") + passed("14");
        QTest::newRow("a passed record's number the box never acted on") << other << QStringLiteral("10 ");
        // The bytes at the column are still FF FF, which cannot be read as a BCD number.
        ScenarioLane::Result bare = base;
        bare.run.acts = {act("program", file)};
        QTest::newRow("the file streamed without its number") << bare << QStringLiteral("10 ");
    }
    // Looks for the expected invariant among all that broke, unlike modesAndOutputs, since a wrong
    // number can break more than one. A row that expects none must still come back empty.
    void serialNumbers() {
        QFETCH(ScenarioLane::Result, result);
        QFETCH(QString, brokenStart);
        const QStringList broken = brokenInvariants(result);
        if (brokenStart.isEmpty())
            QVERIFY2(broken.isEmpty(), qPrintable(broken.join(QLatin1Char('\n'))));
        else
            QVERIFY2(std::any_of(broken.begin(), broken.end(),
                                 [&](const QString &line) { return line.startsWith(brokenStart); }),
                     qPrintable(broken.join(QLatin1Char('\n'))));
    }
};

// The judge works on plain data and needs no display, so the tests run on a core application.
QTEST_GUILESS_MAIN(TestOracle)
#include "tst_oracle.moc"
