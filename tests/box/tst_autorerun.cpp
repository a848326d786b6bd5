// The program-on-rebuild waiting rule: a rewrite while the run may not start waits and then runs once for the last
// content that settled (not the file as it stands when the run starts); a rewrite during a run is taken after it,
// once.
#include "box/AutoRerun.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int SettleMs = 150;

void writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The content a run was handed (these small texts are one line each).
QByteArray textOf(const TakenHexFile &content) {
    return content.lines.join('\n');
}

// Turns the event loop until the settle time and any retry have surely passed.
void letItSettle() {
    QTest::qWait(SettleMs * 3 + AutoRerun::RetryMs * 2);
}

} // namespace

class TestAutoRerun : public QObject {
    Q_OBJECT

private slots:
    // Not ready (busy, not connected, a dialog open) while the file is rewritten twice: nothing runs; once ready,
    // one run for the last content.
    void waitsAndRunsOnceForTheLatest() {
        QTemporaryDir dir;
        const QString path = dir.filePath("blink.hex");
        writeFile(path, "first");
        bool ready = false;
        QList<QByteArray> runs;
        AutoRerun rule([&] { return ready; }, [&](const TakenHexFile &content) { runs << textOf(content); });
        rule.watch(path, SettleMs, false); // unchecked: these small texts are no hex files
        writeFile(path, "second");
        letItSettle();
        writeFile(path, "third");
        letItSettle();
        QCOMPARE(runs, QList<QByteArray>{});
        ready = true;
        QTRY_COMPARE_WITH_TIMEOUT(runs, QList<QByteArray>{"third"}, 10000);
        letItSettle(); // and only once
        QCOMPARE(runs, QList<QByteArray>{"third"});
        // Switched off: a rewrite does nothing.
        rule.stop();
        writeFile(path, "fourth");
        letItSettle();
        QCOMPARE(runs, QList<QByteArray>{"third"});
    }

    // A run turns the event loop as a stream does; the file is rewritten meanwhile, twice: one more run after it,
    // for the last content.
    void rewriteDuringARunIsTakenAfterIt() {
        QTemporaryDir dir;
        const QString path = dir.filePath("blink.hex");
        writeFile(path, "first");
        QList<QByteArray> runs;
        bool inRun = false;
        bool overlapped = false;
        AutoRerun rule([] { return true; },
                       [&](const TakenHexFile &content) {
                           overlapped |= inRun;
                           inRun = true;
                           runs << textOf(content);
                           if (runs.size() == 1) {
                               writeFile(path, "third-a");
                               QTest::qWait(SettleMs * 2);
                               writeFile(path, "third");
                               QTest::qWait(SettleMs * 3);
                           }
                           inRun = false;
                       });
        rule.watch(path, SettleMs, false); // unchecked: these small texts are no hex files
        writeFile(path, "second");
        QTRY_COMPARE_WITH_TIMEOUT(runs, (QList<QByteArray>{"second", "third"}), 10000);
        letItSettle(); // and no more
        QCOMPARE(runs, (QList<QByteArray>{"second", "third"}));
        QVERIFY(!overlapped);
    }

    // The build writes the file again after its last version settled and before the waiting run may start: the run
    // gets the version that settled; the new one, once settled, is a run of its own.
    void runGetsTheContentThatSettled() {
        QTemporaryDir dir;
        const QString path = dir.filePath("blink.hex");
        writeFile(path, "first");
        bool ready = false;
        bool rewrittenAtStart = false;
        QList<QByteArray> runs;
        AutoRerun rule(
            [&] {
                if (ready && !rewrittenAtStart) {
                    writeFile(path, "third");
                    rewrittenAtStart = true;
                }
                return ready;
            },
            [&](const TakenHexFile &content) { runs << textOf(content); });
        rule.watch(path, SettleMs, false); // unchecked: these small texts are no hex files
        writeFile(path, "second");
        letItSettle();
        QCOMPARE(runs, QList<QByteArray>{});
        ready = true;
        QTRY_COMPARE_WITH_TIMEOUT(runs, (QList<QByteArray>{"second", "third"}), 10000);
        letItSettle();
        QCOMPARE(runs, (QList<QByteArray>{"second", "third"}));
    }
};

QTEST_GUILESS_MAIN(TestAutoRerun)
#include "tst_autorerun.moc"
