// Tests of finding the box's error words in a reply: words count, names never do.
#include "commands/ErrorWords.h"

#include <QTest>

class TestErrorWords : public QObject {
    Q_OBJECT
private slots:
    void firstFaultLine_data();
    void firstFaultLine();
};

void TestErrorWords::firstFaultLine_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("fault");

    const QStringList none;
    QTest::newRow("checksum error") << "\r\nchecksum error in line 3\r\n" << none << "checksum error in line 3";
    QTest::newRow("upper case") << "ERROR 12\r\n" << none << "ERROR 12";
    QTest::newRow("verify failed.") << "ok\r\nverify failed.\r\n" << none << "verify failed.";
    QTest::newRow("Failure:") << "Failure: no target\n" << none << "Failure: no target";
    QTest::newRow("fails") << "erase fails at 0x20\n" << none << "erase fails at 0x20";
    QTest::newRow("not found, two blanks") << "file x.hex not  found\r\n" << none << "file x.hex not  found";
    QTest::newRow("clean reply") << "device id 0x0FC0\r\nOK\r\n" << none << "";
    QTest::newRow("word inside a word") << "errorless, failsafe, unfailing\r\n" << none << "";
    QTest::newRow("file name fail.hex") << "fail.hex\t1234\r\n" << none << "";
    QTest::newRow("file name error_led.hex") << "stored error_led.hex\r\n" << none << "";
    QTest::newRow("joined names") << "no-error path/fail x-failed\r\n" << none << "";
    QTest::newRow("name repeated from the line") << "program error 88 bytes\r\n" << QStringList{"error"} << "";
    QTest::newRow("name repeated, a real fault after it")
        << "program error: not found\r\n" << QStringList{"error"} << "program error: not found";
    QTest::newRow("first of two faults") << "line ok\rfail one\rerror two\r" << none << "fail one";
}

void TestErrorWords::firstFaultLine() {
    QFETCH(QString, reply);
    QFETCH(QStringList, names);
    QFETCH(QString, fault);
    QCOMPARE(ErrorWords::firstFaultLine(reply, names), fault);
}

QTEST_APPLESS_MAIN(TestErrorWords)
#include "tst_errorwords.moc"
