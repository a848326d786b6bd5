// Tests of the hex upload rules: announcement bytes, one line per ready mark, the end marker, and reading the file.
#include "commands/UploadHandshake.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Runs the upload rules through tables of rows: a slot ending in _data fills columns, and the slot
// it is named after fetches them once per row. The cells are stored by type, which is why Family
// must be declared as a metatype. The announcement is compared as bytes, the handshake is fed
// chunk by chunk while its writes are recorded, and readHexLines works on real files in a
// temporary directory. Handshake rows each build their own UploadHandshake, so no state passes
// from one to the next.
Q_DECLARE_METATYPE(Family)

class TestUploadHandshake : public QObject {
    Q_OBJECT
private slots:
    void announcement_data();
    void announcement();
    void handshake_data();
    void handshake();
    void readLines_data();
    void readLines();
    void unreadableFile();
};

void TestUploadHandshake::announcement_data() {
    QTest::addColumn<Family>("family");
    QTest::addColumn<QByteArray>("head");
    QTest::newRow("p12") << Family::p12 << QByteArray("\x80\x10");
    QTest::newRow("p14") << Family::p14 << QByteArray("\x81\x10");
    QTest::newRow("n16") << Family::n16 << QByteArray("\x84\x10");
    QTest::newRow("p32") << Family::p32 << QByteArray("\x86\x10");
}

void TestUploadHandshake::announcement() {
    QFETCH(Family, family);
    QFETCH(QByteArray, head);
    QCOMPARE(uploadAnnouncementHead(family), head);
    // The length constructor matters here: a literal of NUL bytes given without a length would
    // stop at the first one and yield an empty array.
    QCOMPARE(uploadAnnouncementTail(), QByteArray(2, '\0'));
}

void TestUploadHandshake::handshake_data() {
    // The box's chunks one by one, what goes out after each, and after which chunk the stream has ended (F) or
    // not (-).
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QList<QByteArray>>("writes");
    QTest::addColumn<QByteArray>("finished");
    // Read once, after the last chunk, so false covers both a stream that ran to its end and one
    // still waiting for marks.
    QTest::addColumn<bool>("endedEarly");

    const QList<QByteArray> three = {":020000040000FA", ":0400000012345678E8", ":00000001FF"};
    // The third mark releases the last line and the end marker in a single write, yet the stream
    // has ended only when another chunk answers that write.
    QTest::newRow("three lines") << three << QList<QByteArray>{"~", "~", "~", "\r\r"}
                                 << QList<QByteArray>{":020000040000FA\n", ":0400000012345678E8\n", ":00000001FF\n~",
                                                      ""}
                                 << QByteArray("---F") << false;
    QTest::newRow("mark amid other text")
        << three << QList<QByteArray>{"ok ~", "\r\n~\r\n"}
        << QList<QByteArray>{":020000040000FA\n", ":0400000012345678E8\n"} << QByteArray("--") << false;
    // The surplus mark is not saved up: "~~" releases one line, and the "~" after it releases just
    // the second, not two.
    QTest::newRow("two marks release one line")
        << three << QList<QByteArray>{"~~", "~"} << QList<QByteArray>{":020000040000FA\n", ":0400000012345678E8\n"}
        << QByteArray("--") << false;
    // A chunk without a mark while lines remain ends the stream early. The end is final: the mark
    // in the third chunk releases nothing more.
    QTest::newRow("error after the first line")
        << three << QList<QByteArray>{"~", "Error\r\n", "~"} << QList<QByteArray>{":020000040000FA\n", "", ""}
        << QByteArray("-FF") << true;
    QTest::newRow("announcement refused")
        << three << QList<QByteArray>{"?"} << QList<QByteArray>{""} << QByteArray("F") << true;
    QTest::newRow("end marker follows the only line at once")
        << QList<QByteArray>{"L1"} << QList<QByteArray>{"~", "~"} << QList<QByteArray>{"L1\n~", ""} << QByteArray("-F")
        << false;
    // An empty chunk neither releases a line nor counts as a refusal. Once the end marker is out,
    // "x" finishes the stream without a mark, and that is not an early end.
    QTest::newRow("empty read changes nothing")
        << QList<QByteArray>{"L1", "L2"} << QList<QByteArray>{"~", "", "~", "x"}
        << QList<QByteArray>{"L1\n", "", "L2\n~", ""} << QByteArray("---F") << false;
    QTest::newRow("empty line still goes out") << QList<QByteArray>{"", "L2"} << QList<QByteArray>{"~", "~"}
                                               << QList<QByteArray>{"\n", "L2\n~"} << QByteArray("--") << false;
    QTest::newRow("no lines: only the end marker") << QList<QByteArray>{} << QList<QByteArray>{"~", "~"}
                                                   << QList<QByteArray>{"~", ""} << QByteArray("-F") << false;
}

void TestUploadHandshake::handshake() {
    QFETCH(QList<QByteArray>, lines);
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<QByteArray>, writes);
    QFETCH(QByteArray, finished);
    QFETCH(bool, endedEarly);

    UploadHandshake handshake(lines);
    QList<QByteArray> gotWrites;
    QByteArray gotFinished;
    for (const QByteArray &chunk : chunks) {
        const UploadHandshake::Step step = handshake.onChunk(chunk);
        gotWrites.append(step.write);
        gotFinished += step.finished ? 'F' : '-';
    }
    QCOMPARE(gotWrites, writes);
    QCOMPARE(gotFinished, finished);
    QCOMPARE(handshake.endedEarly(), endedEarly);
    // Counts the lines handed in, not the writes: still 3 when an error stops the upload after one
    // line, and 0 when only the end marker goes out.
    QCOMPARE(handshake.total(), int(lines.size()));
}

void TestUploadHandshake::readLines_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QList<QByteArray>>("lines");

    QTest::newRow("CR LF") << QByteArray(":00\r\n:01\r\n") << QList<QByteArray>{":00", ":01"};
    QTest::newRow("LF, no final break") << QByteArray(":00\n:01") << QList<QByteArray>{":00", ":01"};
    QTest::newRow("CR alone") << QByteArray(":00\r:01\r") << QList<QByteArray>{":00", ":01"};
    QTest::newRow("mixed") << QByteArray("a\r\nb\nc\rd") << QList<QByteArray>{"a", "b", "c", "d"};
    // Blank lines inside the file are lines; those that end it (after the end-of-file record) are not.
    QTest::newRow("empty lines inside kept, at the end left out")
        << QByteArray("a\r\n\r\nb\n\n \t\r\n") << QList<QByteArray>{"a", "", "b"};
    // The first CR is a break of its own and CR LF is the second, which leaves an empty line
    // between a and b.
    QTest::newRow("CR CR LF") << QByteArray("a\r\r\nb") << QList<QByteArray>{"a", "", "b"};
    QTest::newRow("LF CR is two breaks") << QByteArray("a\n\rb") << QList<QByteArray>{"a", "", "b"};
    QTest::newRow("empty file") << QByteArray() << QList<QByteArray>{};
    QTest::newRow("one line break") << QByteArray("\n") << QList<QByteArray>{};
    QTest::newRow("bytes kept as they are") << QByteArray("\xef\xbb\xbf:00 \t\x01\xff\n", 11)
                                            << QList<QByteArray>{QByteArray("\xef\xbb\xbf:00 \t\x01\xff", 10)};
}

void TestUploadHandshake::readLines() {
    QFETCH(QByteArray, content);
    QFETCH(QList<QByteArray>, lines);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("image.hex"));
    QFile file(path);
    // Opened without QIODevice::Text, so that the row's line breaks reach the disk unchanged; in
    // text mode Windows would write each LF as CR LF.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    // The leftover entry shows that readHexLines replaces the list rather than appending to it.
    QList<QByteArray> got{"stale"};
    QString error;
    QVERIFY(readHexLines(path, got, &error));
    QCOMPARE(got, lines);
}

void TestUploadHandshake::unreadableFile() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Two ways to fail: a path where nothing exists, and a directory, which exists but cannot be
    // read as a file.
    for (const QString &path : {dir.filePath(QStringLiteral("missing.hex")), dir.path()}) {
        QList<QByteArray> lines{"stale"};
        QString error;
        QVERIFY2(!readHexLines(path, lines, &error), qPrintable(path));
        QVERIFY(!error.isEmpty());
        // The list is emptied on failure too, so a caller cannot go on with the lines of an
        // earlier file.
        QVERIFY(lines.isEmpty());
    }
}

QTEST_APPLESS_MAIN(TestUploadHandshake)
#include "tst_uploadhandshake.moc"
