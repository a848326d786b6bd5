// The Intel HEX check of local files (every fault kind, line numbers, line ends) and the bounded read of a local
// file (type and size before opening, the cap, the hash).
#include "commands/HexCheck.h"
#include "commands/HexFile.h"
#include "support/Assembler.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// Good records of every type, checksums worked out by hand.
const QByteArray Data = ":0400000001020304F2";         // 00: four data bytes
const QByteArray SegmentBase = ":020000021000EC";      // 02: extended segment address
const QByteArray SegmentStart = ":0400000300003800C1"; // 03: start segment address
const QByteArray LinearBase = ":020000040000FA";       // 04: extended linear address
const QByteArray LinearStart = ":04000005000000CD2A";  // 05: start linear address
const QByteArray End = ":00000001FF";                  // 01: end of file

QByteArray lf(const QList<QByteArray> &lines) {
    QByteArray text;
    for (const QByteArray &line : lines)
        text += line + '\n';
    return text;
}

} // namespace

class TestHexCheck : public QObject {
    Q_OBJECT

private slots:
    // Each row: the file's bytes, the line of the first fault (0: the file is good) and a fragment of its message.
    void check_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("message");
        auto good = [](const char *name, const QByteArray &bytes) { QTest::newRow(name) << bytes << 0 << QString(); };
        auto bad = [](const char *name, const QByteArray &bytes, int line, const char *message) {
            QTest::newRow(name) << bytes << line << QString::fromLatin1(message);
        };

        good("LF", lf({Data, End}));
        good("CR LF", Data + "\r\n" + End + "\r\n");
        good("no line end after the last record", Data + "\n" + End);
        good("trailing blank lines", lf({Data, End, "", "  ", "\t"}) + "\r\n");
        good("every record type", lf({LinearBase, SegmentBase, Data, SegmentStart, LinearStart, End}));
        good("lower-case digits", lf({Data.toLower(), End}));
        good("end record alone", lf({End}));

        bad("empty file", "", 1, "empty");
        bad("no colon", lf({Data.mid(1), End}), 1, "does not start with ':'");
        bad("blank before the colon", lf({" " + Data, End}), 1, "does not start with ':'");
        bad("odd digit count", lf({Data.chopped(1), End}), 1, "odd number of hex digits");
        bad("not a hex digit", lf({":04000000010203G4F2", End}), 1, "'G' in column 16 is not a hex digit");
        bad("trailing blank after a record", lf({Data + " ", End}), 1, "byte 0x20 in column 20");
        bad("too short", lf({":00000001", End}), 1, "too short");
        bad("count larger than the data", lf({":0500000001020304F1", End}), 1, "byte count says 5 data bytes");
        bad("count smaller than the data", lf({":0300000001020304F3", End}), 1, "byte count says 3 data bytes");
        bad("bad checksum", lf({":0400000001020304F3", End}), 1, "bad checksum F3, should be F2");
        bad("record type 06", lf({Data, ":00000006FA", End}), 2, "record type 06");
        bad("end record with data", lf({Data, ":0100000100FE"}), 2, "type 01 record must hold 0 data bytes");
        bad("address record of the wrong size", lf({":0400000400000000F8", End}), 1, "must hold 2 data bytes");
        bad("fault found on a later line", Data + "\r\n" + Data + "\r\n" + ":0400000001020304F1\r\n" + End, 3,
            "bad checksum");
        bad("no end record", lf({Data, Data}), 3, "no end-of-file record");
        bad("no end record, blank lines after", lf({Data, "", ""}), 2, "no end-of-file record");
        bad("two end records", lf({Data, End, End}), 3, "a second end-of-file record (the first is on line 2)");
        bad("data after the end record", lf({Data, End, "", Data}), 4, "data after the end-of-file record on line 2");
        bad("text after the end record", lf({End, "; built by hand"}), 2, "data after the end-of-file record");
        bad("blank line between records", lf({Data, "", End}), 2, "blank line before the end-of-file record");
        bad("CR alone ends a line", Data + "\r" + End + "\r\n", 1, "CR without LF");
        bad("CR alone after the end record", lf({Data, End}) + "\r \n", 3, "CR without LF");
    }
    void check() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, line);
        QFETCH(QString, message);
        const std::optional<HexFault> fault = checkHexFile(bytes);
        if (line == 0) {
            QVERIFY2(!fault, fault ? qPrintable(QString::number(fault->line) + ": " + fault->what) : "");
            return;
        }
        QVERIFY2(fault, "the fault was not found");
        QVERIFY2(fault->what.contains(message), qPrintable(fault->what));
        QCOMPARE(fault->line, line);
    }

    // What an assembler really writes passes.
    void assemblerOutputPasses() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        if (assembleBlinkHex(dir.path(), QStringLiteral("blink.hex")).isEmpty())
            QSKIP("gpasm is not installed or could not assemble the test program");
        QFile file(dir.filePath(QStringLiteral("blink.hex")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const std::optional<HexFault> fault = checkHexFile(file.readAll());
        QVERIFY2(!fault, fault ? qPrintable(fault->what) : "");
    }

    // The bounded read: what it takes, what it refuses and why. The cap is made small here; the rule is the same.
    void boundedRead_data() {
        QTest::addColumn<QString>("kind");    // how the path is made
        QTest::addColumn<qint64>("size");     // file size for regular files
        QTest::addColumn<QString>("refusal"); // empty: the file is read
        QTest::newRow("below the cap") << "file" << qint64(99) << QString();
        QTest::newRow("at the cap") << "file" << qint64(100) << QString();
        QTest::newRow("one past the cap") << "file" << qint64(101) << "larger than 100 bytes";
        QTest::newRow("empty") << "file" << qint64(0) << QString();
        QTest::newRow("link to a file") << "link" << qint64(50) << QString();
        QTest::newRow("folder") << "folder" << qint64(0) << "is a folder";
        QTest::newRow("FIFO") << "fifo" << qint64(0) << "not a regular file";
        QTest::newRow("device") << "/dev/zero" << qint64(0) << "not a regular file";
        QTest::newRow("missing") << "missing" << qint64(0) << "no such file";
    }
    void boundedRead() {
        QFETCH(QString, kind);
        QFETCH(qint64, size);
        QFETCH(QString, refusal);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray content(size, 'x');
        const QString file = dir.filePath(QStringLiteral("image.hex"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(content);
        out.close();

        QString path = file;
        if (kind == u"link") {
            path = dir.filePath(QStringLiteral("link.hex"));
            QVERIFY(QFile::link(file, path));
        } else if (kind == u"folder") {
            path = dir.path();
        } else if (kind == u"fifo") {
            path = dir.filePath(QStringLiteral("pipe"));
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == u"missing") {
            path = dir.filePath(QStringLiteral("missing.hex"));
        } else if (kind.startsWith(u'/')) {
            path = kind;
        }

        LocalHexFile read;
        QString error;
        const bool ok = readLocalHexFile(path, read, &error, 100);
        if (!refusal.isEmpty()) {
            QVERIFY(!ok);
            QVERIFY2(error.contains(refusal), qPrintable(error));
            QVERIFY(read.bytes.isEmpty());
            return;
        }
        QVERIFY2(ok, qPrintable(error));
        QCOMPARE(read.bytes, content);
        QCOMPARE(read.sha256, QCryptographicHash::hash(content, QCryptographicHash::Sha256));
    }
};

QTEST_GUILESS_MAIN(TestHexCheck)
#include "tst_hexcheck.moc"
