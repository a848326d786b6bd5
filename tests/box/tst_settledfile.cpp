// The settle rule of a watched file: a rewrite in several steps, a replacement by rename, a file deleted and written
// anew, a file whose folder was removed and made again each give one notice, carrying the last content; other files
// in the folder and a rewrite with the same bytes none, unless the known content was forgotten.
#include "box/SettledFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

constexpr int SettleMs = 300;

void writeFile(const QString &path, const QByteArray &bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly) {
    QFile file(path);
    QVERIFY(file.open(mode));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Lets the watcher's notices come in between the steps of a write, well inside the settle time.
void pauseInsideSettle() {
    QTest::qWait(SettleMs / 6);
}

} // namespace

class TestSettledFile : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_path;
    QList<QByteArray> m_seen; // the content each notice carried, its lines each ended by "\n"
    SettledFile *m_watch = nullptr;

    // Waits until the notices have stopped: one settle time after the last one with room to spare. Where a notice
    // is due, its wait is a loaded machine's.
    void settle(bool noticeDue = true) {
        QSignalSpy spy(m_watch, &SettledFile::settled);
        spy.wait(noticeDue ? 10000 : SettleMs * 4);
        while (spy.wait(SettleMs * 3)) {
        }
    }

private slots:
    void init() {
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath("blink.hex");
        writeFile(m_path, "first\n");
        m_seen.clear();
        m_watch = new SettledFile(this);
        connect(m_watch, &SettledFile::settled, this, [this](const TakenHexFile &content) {
            // The lines and their hash are of one and the same read.
            const QByteArray text = content.lines.join('\n') + '\n';
            QCOMPARE(content.sha256, QCryptographicHash::hash(text, QCryptographicHash::Sha256));
            m_seen << text;
        });
        // Unchecked, as --no-check takes a file: these small texts are no hex files.
        m_watch->watch(m_path, SettleMs, false);
    }

    void cleanup() {
        delete m_watch;
        m_watch = nullptr;
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
    }

    // The ways build tools write their output, each one rewrite that must give one notice for its last content.
    void oneNoticePerRewrite_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("truncated, then written in steps") << "steps";
        QTest::newRow("written beside it and renamed over it") << "rename";
        QTest::newRow("deleted, then written anew") << "delete";
    }

    void oneNoticePerRewrite() {
        QFETCH(QString, how);
        const QString beside = m_dir.filePath("blink.hex.tmp");
        for (const QByteArray &content : {QByteArray("second\n"), QByteArray("third\n")}) {
            if (how == "steps") {
                writeFile(m_path, content.left(2));
                pauseInsideSettle();
                writeFile(m_path, content.mid(2, 2), QIODevice::Append);
                pauseInsideSettle();
                writeFile(m_path, content.mid(4), QIODevice::Append);
            } else if (how == "rename") {
                writeFile(beside, content);
                QCOMPARE(std::rename(beside.toLocal8Bit().constData(), m_path.toLocal8Bit().constData()), 0);
            } else {
                QVERIFY(QFile::remove(m_path));
                pauseInsideSettle();
                writeFile(m_path, content);
            }
            settle();
        }
        // The second rewrite is seen as well: a rename does not end the watch.
        QCOMPARE(m_seen, (QList<QByteArray>{"second\n", "third\n"}));
    }

    // Nothing new in the file: no notice.
    void noNoticeWithoutNewContent() {
        writeFile(m_dir.filePath("blink.lst"), "listing\n"); // the assembler's other output in the same folder
        writeFile(m_path, "first\n");                        // rewritten with the same bytes
        settle(false);
        QVERIFY(QFile::remove(m_path)); // gone: the next write will tell
        settle(false);
        QCOMPARE(m_seen, QList<QByteArray>{});
        writeFile(m_path, "back\n");
        settle();
        QCOMPARE(m_seen, QList<QByteArray>{"back\n"});
    }

    // A clean build removes the output folder (here with the one above it) and makes it again: the file written
    // there is seen, and so is its next rewrite.
    void folderRemovedAndMadeAgain() {
        const QString output = m_dir.filePath("out");
        const QString path = output + "/hex/blink.hex";
        QVERIFY(QDir().mkpath(output + "/hex"));
        writeFile(path, "first\n");
        m_watch->watch(path, SettleMs, false);
        QVERIFY(QDir(output).removeRecursively());
        settle(false);
        QVERIFY(QDir().mkpath(output + "/hex"));
        writeFile(path, "second\n");
        settle();
        writeFile(path, "third\n");
        settle();
        QCOMPARE(m_seen, (QList<QByteArray>{"second\n", "third\n"}));
    }

    // Forgotten (a run on the known content failed): the same bytes written again give a notice; other files in
    // the folder still do not, and once noticed the same bytes are known again.
    void forgottenContentCountsWhenWrittenAgain() {
        m_watch->forget();
        writeFile(m_dir.filePath("blink.lst"), "listing\n");
        settle(false);
        QCOMPARE(m_seen, QList<QByteArray>{});
        writeFile(m_path, "first\n");
        settle();
        QCOMPARE(m_seen, QList<QByteArray>{"first\n"});
        writeFile(m_path, "first\n");
        settle(false);
        QCOMPARE(m_seen, QList<QByteArray>{"first\n"});
    }
};

QTEST_GUILESS_MAIN(TestSettledFile)
#include "tst_settledfile.moc"
