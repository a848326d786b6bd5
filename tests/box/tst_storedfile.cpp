// Tests of the chosen local file's state on the box: when a press streams it and when it uses temp.hex.
#include "box/StoredFile.h"

#include <QTest>

class TestStoredFile : public QObject {
    Q_OBJECT
private slots:
    void pressStreamsOnlyWhatTheBoxDoesNotHold();
};

void TestStoredFile::pressStreamsOnlyWhatTheBoxDoesNotHold() {
    const QList<QByteArray> build1{":0400000001020304F2", ":00000001FF"};
    // A rebuild of the same size: one data byte and the checksum differ.
    const QList<QByteArray> build2{":0400000001020305F1", ":00000001FF"};
    constexpr Family p14 = Family::p14;

    StoredFile stored;
    QVERIFY(!stored.needsStream(build1, p14)); // nothing chosen: a press sends nothing

    stored.choose(QStringLiteral("/work/blink.hex"));
    QCOMPARE(stored.state(), StoredFile::State::Chosen);
    QVERIFY(stored.needsStream(build1, p14));
    stored.streamed(build1, p14);
    QCOMPARE(stored.state(), StoredFile::State::Stored);
    QVERIFY(!stored.needsStream(build1, p14));
    QVERIFY(stored.needsStream(build2, p14));
    // Lines split differently are different content, not the same bytes.
    QVERIFY(stored.needsStream({":0400000001020304F2:00000001FF"}, p14));
    // The same lines announced for another family are another stream.
    QVERIFY(stored.needsStream(build1, Family::p16));

    // A stream that failed leaves nothing the box can be trusted to hold, even of an earlier good stream.
    stored.streamFailed();
    QCOMPARE(stored.state(), StoredFile::State::Chosen);
    QVERIFY(stored.needsStream(build1, p14));

    // Choosing the same file again streams it again.
    stored.streamed(build1, p14);
    stored.choose(QStringLiteral("/work/blink.hex"));
    QVERIFY(stored.needsStream(build1, p14));

    stored.clear();
    QCOMPARE(stored.state(), StoredFile::State::None);
    QVERIFY(!stored.needsStream(build1, p14));
    stored.streamFailed(); // nothing chosen stays nothing chosen
    QCOMPARE(stored.state(), StoredFile::State::None);
}

QTEST_APPLESS_MAIN(TestStoredFile)
#include "tst_storedfile.moc"
