// The campaign's judge on how a run of the command line ended: a death by the campaign's own signal before the box
// heard anything of the run is the program ending before it did anything; any other death is a crash.
#include "campaign/Oracle.h"

#include <QTest>

#include <csignal>

class TestOracle : public QObject {
    Q_OBJECT

private slots:
    void deathBySignal_data() {
        QTest::addColumn<int>("signalSent"); // 0: the scenario sends none
        QTest::addColumn<int>("endSignal");
        QTest::addColumn<bool>("boxHeard");
        QTest::addColumn<bool>("crash");

        QTest::newRow("Ctrl+C before the box heard anything") << SIGINT << SIGINT << false << false;
        QTest::newRow("SIGTERM before the box heard anything") << SIGTERM << SIGTERM << false << false;
        QTest::newRow("Ctrl+C after a byte reached the box") << SIGINT << SIGINT << true << true;
        QTest::newRow("another signal than the one sent") << SIGINT << SIGSEGV << false << true;
        QTest::newRow("abort while a signal was due") << SIGTERM << SIGABRT << false << true;
        QTest::newRow("no signal sent, ended by SIGINT") << 0 << SIGINT << false << true;
    }
    void deathBySignal() {
        QFETCH(int, signalSent);
        QFETCH(int, endSignal);
        QFETCH(bool, boxHeard);
        QFETCH(bool, crash);

        ScenarioLane::Result result;
        result.plan.commandLine = true;
        result.plan.interruptAfterMs = signalSent ? 40 : -1;
        result.plan.interruptSignal = signalSent;
        result.run.crashed = true;
        result.run.endSignal = endSignal;
        result.run.boxHeard = boxHeard;
        result.run.elapsedMs = 50;
        result.run.boundMs = 1000;
        result.next.works = true;

        const QStringList broken = brokenInvariants(result);
        QCOMPARE(broken.size(), crash ? 1 : 0);
        if (crash)
            QVERIFY2(broken.first().startsWith(QStringLiteral("4 ")), qPrintable(broken.first()));
    }
};

QTEST_GUILESS_MAIN(TestOracle)
#include "tst_oracle.moc"
