// Tests of reading the box's file listing back out of the console, with the console fed as the box sends.
#include "commands/FileListing.h"
#include "console/ConsoleText.h"

#include <QTest>

class TestFileListing : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void sorted_data();
    void sorted();
};

void TestFileListing::parse_data() {
    // What the box sent since the console was cleared, and the names in the box's order.
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::addColumn<QStringList>("names");

    const QByteArray listing = "file list\r\n-----\r\n"
                               "blink.hex\t1234\r\n"
                               "   led.hex 88 bytes\r\n"
                               "my file.hex\t99\r\n"
                               "-----\r\n\r\r";
    QTest::newRow("tab, leading blanks and blank, blank before tab")
        << QList<QByteArray>{listing} << QStringList{"blink.hex", "led.hex", "my file.hex"};
    QTest::newRow("LF line ends") << QList<QByteArray>{QByteArray(listing).replace("\r\n", "\n")}
                                  << QStringList{"blink.hex", "led.hex", "my file.hex"};
    QTest::newRow("listing cut into many chunks")
        << QList<QByteArray>{"---", "--\r\nbli", "nk.hex\t1", "\r", "\n--", "---\r\n"} << QStringList{"blink.hex"};
    QTest::newRow("newest pair wins") << QList<QByteArray>{"-----\r\nold.hex 1\r\n-----\r\n",
                                                           "-----\r\nnew.hex 2\r\n-----\r\n"}
                                      << QStringList{"new.hex"};
    QTest::newRow("reply without markers keeps the earlier listing")
        << QList<QByteArray>{"-----\r\nold.hex 1\r\n-----\r\n", "Error: no card\r\n\r\r"} << QStringList{"old.hex"};
    QTest::newRow("markers inside longer lines")
        << QList<QByteArray>{"----- files -----\r\na.hex 1\r\n---------------\r\n"} << QStringList{"a.hex"};
    QTest::newRow("one marker only") << QList<QByteArray>{"greeting\r\nx.hex 1\r\n-----\r\n"} << QStringList{};
    QTest::newRow("no marker") << QList<QByteArray>{"a.hex 1\r\nb.hex 2\r\n"} << QStringList{};
    QTest::newRow("empty listing") << QList<QByteArray>{"-----\r\n-----\r\n"} << QStringList{};
    QTest::newRow("no separator: the whole name")
        << QList<QByteArray>{"-----\r\n  readme.hex  \r\nlast.hex\r\n-----\r\n"}
        << QStringList{"readme.hex", "last.hex"};
    QTest::newRow("leading tab makes the tab the separator")
        << QList<QByteArray>{"-----\r\n\tname.hex 12\r\n-----\r\n"} << QStringList{"name.hex 12"};
    QTest::newRow("blank lines give no entry")
        << QList<QByteArray>{"-----\r\n\r\n  \t \r\na.hex 1\r\n-----\r\n"} << QStringList{"a.hex"};
    QTest::newRow("UTF-8 names")
        << QList<QByteArray>{"-----\r\n\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88.hex\t5\r\n-----\r\n"}
        << QStringList{QStringLiteral("\u30c6\u30b9\u30c8.hex")};
}

void TestFileListing::parse() {
    QFETCH(QList<QByteArray>, replies);
    QFETCH(QStringList, names);

    ConsoleText console;
    for (const QByteArray &reply : replies)
        console.insertChunk(reply);
    QCOMPARE(parseFileListing(console.text()), names);
}

void TestFileListing::sorted_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("sorted");

    QTest::newRow("letter case ignored") << QStringList{"Zeta.hex", "alpha.hex", "Beta.hex"}
                                         << QStringList{"alpha.hex", "Beta.hex", "Zeta.hex"};
    QTest::newRow("ties broken by case") << QStringList{"b.hex", "a.hex", "A.hex", "B.hex"}
                                         << QStringList{"A.hex", "a.hex", "B.hex", "b.hex"};
    QTest::newRow("duplicates kept") << QStringList{"x.hex", "a.hex", "x.hex"}
                                     << QStringList{"a.hex", "x.hex", "x.hex"};
    QTest::newRow("empty") << QStringList{} << QStringList{};
}

void TestFileListing::sorted() {
    QFETCH(QStringList, names);
    QFETCH(QStringList, sorted);
    QCOMPARE(sortedFileNames(names), sorted);
}

QTEST_APPLESS_MAIN(TestFileListing)
#include "tst_filelisting.moc"
