// Tests of finding the box's error words in a reply: words count, names never do.
#include "commands/ErrorWords.h"

#include <QTest>

// Feeds sample replies to ErrorWords and compares the line it returns: the whole line without its
// line ending, or an empty string when nothing counts as a fault. Two data tables drive it: one
// runs firstFaultLine, which takes no expression, and the other runs firstMatchingLine with an
// expression from the row. Both pass the names a reply may repeat, such as a file or device name,
// and many rows come in near pairs that mark where a name stops excusing a match.
class TestErrorWords : public QObject {
    Q_OBJECT
private slots:
    void firstFaultLine_data();
    void firstFaultLine();
    void namesExcuseOnlyThemselves_data();
    void namesExcuseOnlyThemselves();
};

void TestErrorWords::firstFaultLine_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("fault");

    // A row has to stream exactly the type of its column, so the empty list must be a QStringList;
    // plain literals work for the QString columns because Qt Test converts them.
    const QStringList none;
    // The reply opens with an empty line, so the result also shows that such a line is passed
    // over.
    QTest::newRow("checksum error") << "\r\nchecksum error in line 3\r\n" << none << "checksum error in line 3";
    QTest::newRow("upper case") << "ERROR 12\r\n" << none << "ERROR 12";
    QTest::newRow("verify failed.") << "ok\r\nverify failed.\r\n" << none << "verify failed.";
    QTest::newRow("Failure:") << "Failure: no target\n" << none << "Failure: no target";
    QTest::newRow("fails") << "erase fails at 0x20\n" << none << "erase fails at 0x20";
    QTest::newRow("not found, two blanks") << "file x.hex not  found\r\n" << none << "file x.hex not  found";
    QTest::newRow("clean reply") << "device id 0x0FC0\r\nOK\r\n" << none << "";
    QTest::newRow("word inside a word") << "errorless, failsafe, unfailing\r\n" << none << "";
    // What follows the dot decides: in "verify failed." above nothing does and the word counts,
    // while here "hex" makes fail part of a longer name. The names list is empty, so the file name
    // is not what excuses it.
    QTest::newRow("file name fail.hex") << "fail.hex\t1234\r\n" << none << "";
    QTest::newRow("file name error_led.hex") << "stored error_led.hex\r\n" << none << "";
    QTest::newRow("joined names") << "no-error path/fail x-failed\r\n" << none << "";
    QTest::newRow("name repeated from the line") << "program error 88 bytes\r\n" << QStringList{"error"} << "";
    // An excused match must not end the search of its line: error is excused, then "not found"
    // further on still makes it a fault.
    QTest::newRow("name repeated, a real fault after it") << "program error: not found\r\n"
                                                          << QStringList{"error"} << "program error: not found";
    // A bare "\r" ends a line too; otherwise the result would begin with "line ok".
    QTest::newRow("first of two faults") << "line ok\rfail one\rerror two\r" << none << "fail one";
    // A name excuses only a match that lies wholly inside it, the name standing as a token of its own.
    QTest::newRow("name inside an error word") << "Verify failed at 0x0010\r\n"
                                               << QStringList{"led"} << "Verify failed at 0x0010";
    QTest::newRow("name as the start of an error word") << "FAILED\r\n" << QStringList{"FA"} << "FAILED";
    // "not found" is one match of two words, and the name covers only the second, so the match
    // does not lie wholly inside it.
    QTest::newRow("name inside a two-word match") << "file not found: found\r\n"
                                                  << QStringList{"found"} << "file not found: found";
    QTest::newRow("device name in parentheses") << "Device ID: 0FC0 (FAIL)\r\n" << QStringList{"FAIL"} << "";
    QTest::newRow("name between quotes and a colon") << "'error': stored\r\n" << QStringList{"error"} << "";
    QTest::newRow("name as part of a longer token") << "error2 error\r\n" << QStringList{"error2"} << "error2 error";
    // A tally of none is no fault; any other count, or a zero that only ends a number, is one.
    QTest::newRow("0 errors") << "stored temp.hex, 5 lines, 0 errors\r\n" << none << "";
    QTest::newRow("No error, zero failures, 0 failed") << "No error\r\nzero failures\r\n5 passed, 0 failed\r\n"
                                                       << none << "";
    QTest::newRow("1 error") << "stored temp.hex, 5 lines, 1 error\r\n" << none << "stored temp.hex, 5 lines, 1 error";
    // The character before the blank is 0, as in "0 errors", so the whole number has to be read
    // before the line is excused.
    QTest::newRow("10 errors") << "10 errors\r\n" << none << "10 errors";
    QTest::newRow("0 errors, then a fault") << "0 errors\r\nwrite failed\r\n" << none << "write failed";
    // "fail-safe" is a joined name like those further up, so the last word is what makes this a
    // fault: "no" excuses error but not fail.
    QTest::newRow("no fail is still a fault") << "no fail-safe, no fail\r\n" << none << "no fail-safe, no fail";
}

void TestErrorWords::namesExcuseOnlyThemselves_data() {
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("match");

    QTest::newRow("id reply names the device in parentheses") << "PIC12F508"
                                                              << "Device ID: 0FC0 rev 2 (PIC12F508)\r\n"
                                                              << QStringList{"PIC12F508"} << "";
    // The name is one character shorter than the token it begins, so it does not stand alone and
    // excuses nothing.
    QTest::newRow("the same words without the name") << "PIC12F508"
                                                     << "PIC12F508 not responding\r\n"
                                                     << QStringList{"PIC12F50"} << "PIC12F508 not responding";
    QTest::newRow("file name excused, a sentence full stop after it") << "error"
                                                                      << "Programming error_led.hex... OK\r\n"
                                                                      << QStringList{"error_led.hex"} << "";
    QTest::newRow("file name excuses only itself") << "error"
                                                   << "error_led.hex: write error\r\n"
                                                   << QStringList{"error_led.hex"} << "error_led.hex: write error";
    // The match has to be tested against each place the name occurs: the fail at offset 9 lies
    // between the two, inside neither.
    QTest::newRow("name occurring twice, the match in neither") << "fail"
                                                                << "fail.hex fail fail.hex\r\n"
                                                                << QStringList{"fail.hex"} << "fail.hex fail fail.hex";
}

void TestErrorWords::namesExcuseOnlyThemselves() {
    QFETCH(QString, expression);
    QFETCH(QString, reply);
    QFETCH(QStringList, names);
    QFETCH(QString, match);
    // The row's text becomes the pattern as it stands, without word boundaries, so "error" also
    // matches inside error_led.hex and only the name can excuse it there.
    const QRegularExpression re(expression, QRegularExpression::CaseInsensitiveOption);
    QCOMPARE(ErrorWords::firstMatchingLine(reply, re, names), match);
}

void TestErrorWords::firstFaultLine() {
    QFETCH(QString, reply);
    QFETCH(QStringList, names);
    QFETCH(QString, fault);
    QCOMPARE(ErrorWords::firstFaultLine(reply, names), fault);
}

// No application object is created, which is enough for work on strings. The moc output is
// included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_APPLESS_MAIN(TestErrorWords)
#include "tst_errorwords.moc"
