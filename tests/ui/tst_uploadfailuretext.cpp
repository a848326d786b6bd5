// Tests of the message a failed upload shows: which line of which file, what was not run, the box's own words.
#include "ui/UploadFailureText.h"
#include "ui/WindowTexts.h"

#include <QTest>

// Checks the text uploadFailureMessage() builds from an UploadOutcome, comparing whole messages.
// One table covers uploads the box refused, the other streams that were cut off. The rows carry
// the fields of the outcome, which the tests put back together before the call. The expected
// messages are built from the same Texts templates, so the rows check which template is chosen,
// the numbers filled in and the order of the parts, not the wording. The enum is declared a
// metatype so that it can be a table column.
Q_DECLARE_METATYPE(UploadRefusal::Answer)

class TestUploadFailureText : public QObject {
    Q_OBJECT
private slots:
    void message_data();
    void message();
    void cutOff_data();
    void cutOff();
};

void TestUploadFailureText::message_data() {
    QTest::addColumn<int>("stream"); // HexUpload::Result
    QTest::addColumn<int>("refusedLine");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<UploadRefusal::Answer>("fault"); // after the end marker; the box names 5 lines
    QTest::addColumn<QString>("expected");

    const auto refused = int(StreamEnd::Refused);
    using A = UploadRefusal::Answer;
    // Expected in every row of this table, between the sentence about the refusal and the box's
    // words.
    const QString notRun = QLatin1Char('\n') + QString::fromUtf8(Texts::CommandNotRun).arg("verify");
    const auto said = [](const char *words) {
        return QLatin1Char('\n') + QString::fromUtf8(Texts::BoxAnswer).arg(words);
    };
    // The blank line in front of the box's words is passed over, and the line is quoted without
    // its line end.
    QTest::newRow("line 3 of 6") << refused << 3 << QByteArray("\r\nchecksum error in line 3\r\n") << A::FaultWords
                                 << QString::fromUtf8(Texts::UploadRefusedLine).arg("a.hex").arg(3).arg(6) + notRun +
                                        said("checksum error in line 3");
    QTest::newRow("announcement") << refused << 0 << QByteArray("busy\r\n") << A::FaultWords
                                  << QString::fromUtf8(Texts::UploadRefusedStart).arg("a.hex") + notRun + said("busy");
    // 7 is past the last of 6 lines, so message() files the refusal under the end marker. The
    // first line of the answer reports success and must not be quoted.
    QTest::newRow("after the end marker: the error line, not the first")
        << refused << 7 << QByteArray("\r\nstored 6 lines\r\nverify failed at 0x10\r\n") << A::FaultWords
        << QString::fromUtf8(Texts::UploadRefusedEnd).arg("a.hex").arg(6) + notRun + said("verify failed at 0x10");
    // Control bytes become spaces. The one in front is trimmed away, and the one after "bad" joins
    // the space already there, hence two spaces; the printable "[2J" stays.
    QTest::newRow("control bytes blanked")
        << refused << 1 << QByteArray("\x1b[2Jbad\x07 line\r\n") << A::FaultWords
        << QString::fromUtf8(Texts::UploadRefusedLine).arg("a.hex").arg(1).arg(6) + notRun + said("[2Jbad  line");
    // With only line ends in the answer, the part quoting the box is left out altogether.
    QTest::newRow("no words at all") << refused << 2 << QByteArray("\r\n\r\n") << A::FaultWords
                                     << QString::fromUtf8(Texts::UploadRefusedLine).arg("a.hex").arg(2).arg(6) + notRun;
    // Of 200 characters 79 are kept and an ellipsis is added, 80 in all.
    QTest::newRow("long answer cut") << refused << 2 << QByteArray(200, 'x') << A::FaultWords
                                     << QString::fromUtf8(Texts::UploadRefusedLine).arg("a.hex").arg(2).arg(6) +
                                            notRun + said(qPrintable(QString(79, QLatin1Char('x')) + QChar(0x2026)));
    // The answer after the end marker named another count of lines, or never ended: each says which.
    QTest::newRow("after the end marker: a line lost")
        << refused << 7 << QByteArray("~\r\nstored temp.hex, 5 lines\r\n") << A::LineCount
        << QString::fromUtf8(Texts::UploadStoredOtherCount).arg("a.hex").arg(6).arg(5) + notRun +
               said("stored temp.hex, 5 lines");
    // The count named in the answer matches here, yet the fault is that it did not end. The last
    // complete line is quoted, not the "~" or the trailing dots.
    QTest::newRow("after the end marker: an answer that never ended")
        << refused << 7 << QByteArray("~\r\nstored temp.hex, 6 lines\r\n.....") << A::Endless
        << QString::fromUtf8(Texts::UploadAnswerEndless).arg("a.hex").arg(6) + notRun +
               said("stored temp.hex, 6 lines");
}

// A stream cut off: why, the line it reached of all, and that nothing ran and nothing was programmed.
void TestUploadFailureText::cutOff_data() {
    QTest::addColumn<int>("stream"); // HexUpload::Result
    QTest::addColumn<int>("linesSent");
    QTest::addColumn<int>("totalLines");
    QTest::addColumn<QString>("expected");

    const QString nothing = QLatin1Char('\n') + QString::fromUtf8(Texts::NothingProgrammed).arg("program");
    const auto at = [](int line, int total) {
        return QLatin1Char('\n') + QString::fromUtf8(Texts::UploadCutAt).arg("blink.hex").arg(line).arg(total);
    };
    // The parts come in a fixed order: the reason, the line reached, then that nothing was
    // programmed.
    QTest::newRow("port lost at line 812 of 2002")
        << int(StreamEnd::PortLost) << 812 << 2002 << QString::fromUtf8(Texts::PortLost) + at(812, 2002) + nothing;
    // All lines are out, but the box fell silent, so this still counts as cut off at the last
    // line.
    QTest::newRow("silent box after the last line")
        << int(StreamEnd::Silent) << 2002 << 2002 << QString::fromUtf8(Texts::BoxSilent) + at(2002, 2002) + nothing;
    QTest::newRow("stopped at line 1") << int(StreamEnd::Stopped) << 1 << 3
                                       << QString::fromUtf8(Texts::UploadStopped) + at(1, 3) + nothing;
    // With no line sent there is no position to name, so another template takes the place of the
    // line and total.
    QTest::newRow("silent before the first line")
        << int(StreamEnd::Silent) << 0 << 3
        << QString::fromUtf8(Texts::BoxSilent) + QLatin1Char('\n') +
               QString::fromUtf8(Texts::UploadCutBeforeStart).arg("blink.hex") + nothing;
}

void TestUploadFailureText::cutOff() {
    QFETCH(int, stream);
    QFETCH(int, linesSent);
    QFETCH(int, totalLines);
    QFETCH(QString, expected);
    // The refusal stays at its defaults, since these outcomes do not come from an answer of the
    // box.
    UploadOutcome result;
    result.stream = StreamEnd(stream);
    result.linesSent = linesSent;
    result.totalLines = totalLines;
    QCOMPARE(uploadFailureMessage(result, QStringLiteral("blink.hex"), QStringLiteral("program")), expected);
}

void TestUploadFailureText::message() {
    QFETCH(int, stream);
    QFETCH(int, refusedLine);
    QFETCH(QByteArray, answer);
    QFETCH(UploadRefusal::Answer, fault);
    QFETCH(QString, expected);
    UploadOutcome result;
    result.stream = StreamEnd(stream);
    // The rows of message_data() rely on this total: it is the 6 in their texts, and their 7 means
    // past the end.
    result.totalLines = 6;
    // 0 the announcement, past the last line: after the end marker.
    result.refusal.at = refusedLine == 0  ? UploadRefusal::At::Announcement
                        : refusedLine > 6 ? UploadRefusal::At::AfterEndMarker
                                          : UploadRefusal::At::Line;
    result.refusal.line = refusedLine;
    result.refusal.answer = answer;
    result.refusal.answerFault = fault;
    // Set for every row, but only the one with A::LineCount may show it.
    result.refusal.namedLines = 5;
    QCOMPARE(uploadFailureMessage(result, QStringLiteral("a.hex"), QStringLiteral("verify")), expected);
}

// No application object is needed, and no translator is installed, so the texts come out as
// written in the code, as the expected ones do.
QTEST_APPLESS_MAIN(TestUploadFailureText)
#include "tst_uploadfailuretext.moc"
