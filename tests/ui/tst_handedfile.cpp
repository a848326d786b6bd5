// Local files handed to the window from outside: a drop of a hex file (and the drops that are not), a file taken at
// once when nothing runs, and a file that waits while an upload or a dialog runs, checked on the simulated box's wire.
#include "support/BoxConnectionPeer.h"
#include "support/ModalDriver.h"
#include "support/UploadBytes.h"
#include "support/WindowFixture.h"
#include "support/WindowQuery.h"
#include "ui/BusyLamp.h"
#include "ui/FileNote.h"
#include "ui/HexFileDrop.h"
#include "ui/PendingLocalFile.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

class TestHandedFile : public QObject {
    Q_OBJECT

private:
    WindowFixture f;
    QTemporaryDir m_dir;

    QString writeFile(const QString &name, const QList<QByteArray> &lines) {
        QFile file(m_dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(lines.join('\n') + '\n');
        return file.fileName();
    }

    QString fileBoxText(MainWindow &window) const {
        return findControl<QComboBox>(window, "ComboBoxFile")->currentText();
    }

    // Presses program and returns what the box received once at least minBytes came (or a second passed).
    QByteArray pressProgram(int minBytes) {
        f.box.clearReceived();
        findControl<QPushButton>(*f.window, "BtnProgram")->click();
        (void)QTest::qWaitFor([&] { return f.box.received().size() >= minBytes; }, 1000);
        return f.box.received();
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QVERIFY(f.startConnected());
    }

    void takenAtOnceWithNoPortOpen() {
        ScriptedPortSource ports;
        DeviceNotices notices;
        MainWindow window(&ports, &notices);
        window.show();
        const QString path = writeFile("closed.hex", {":00000001FF"});
        ModalCloser anyDialog;
        PendingLocalFile *pending = &window.pendingLocalFile();
        pending->offer(path);
        QVERIFY(!pending->waiting());
        QVERIFY(findControl<QRadioButton>(window, "RadioButton1")->isChecked());
        QVERIFY(!findControl<QRadioButton>(window, "RadioButton2")->isChecked());
        QCOMPARE(fileBoxText(window), path);
        // To be streamed at the next press.
        QCOMPARE(BoxConnectionPeer::storedFile(window.connection()).state(), StoredFile::State::Chosen);
        QTest::qWait(50);
        QCOMPARE(anyDialog.count, 0); // checking "Self" this way opens no file dialog
    }

    // A file taken from outside is named for a while in a section of the status bar of its own; the connection's
    // status text stays as it was, during the note and after it.
    void takenFileIsNamedBesideTheStatus() {
        QVERIFY(f.waitIdle());
        const QString status = statusMessage(*f.window);
        QVERIFY2(status.contains("connected"), qPrintable(status));
        auto *note = findControl<QLabel>(*f.window, "FileNote");
        QVERIFY(note);
        QCOMPARE(note->parentWidget(), findControl<QWidget>(*f.window, "StatusBar1"));
        QVERIFY(note->isHidden());

        const QString path = writeFile("noted.hex", {":00000001FF"});
        f.window->pendingLocalFile().offer(path);
        QVERIFY(note->isVisible());
        QVERIFY2(note->text().contains("noted.hex"), qPrintable(note->text()));
        QCOMPARE(note->toolTip(), path);
        QCOMPARE(statusMessage(*f.window), status);
        QTRY_VERIFY_WITH_TIMEOUT(note->isHidden(), FileNote::ShowMs + 5000);
        QCOMPARE(statusMessage(*f.window), status);
    }

    void dropTakesOnlyOneLocalHexFile_data() {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<QString>("text");      // plain text the drag carries besides
        QTest::addColumn<QByteArray>("target"); // the control the drop lands on
        QTest::addColumn<bool>("taken");
        const QString hex = writeFile("drop.hex", {":00000001FF"});
        const QString ihx = writeFile("DROP.IHX", {":00000001FF"});
        const QString txt = writeFile("notes.txt", {"hello"});
        QTest::newRow("hex file on the window") << QList<QUrl>{QUrl::fromLocalFile(hex)} << "" << QByteArray() << true;
        QTest::newRow(".IHX on the command line")
            << QList<QUrl>{QUrl::fromLocalFile(ihx)} << ihx << QByteArray("EditSend") << true;
        QTest::newRow("hex file on the file box")
            << QList<QUrl>{QUrl::fromLocalFile(hex)} << "" << QByteArray("ComboBoxFile") << true;
        QTest::newRow("text only") << QList<QUrl>{} << hex << QByteArray() << false;
        QTest::newRow("remote URL") << QList<QUrl>{QUrl("https://example.com/drop.hex")} << "" << QByteArray() << false;
        QTest::newRow("two hex files") << QList<QUrl>{QUrl::fromLocalFile(hex), QUrl::fromLocalFile(ihx)} << ""
                                       << QByteArray() << false;
        // Taken as a file given at start or handed over is: a regular file, whatever its name; the press judges it.
        QTest::newRow("a file of another name") << QList<QUrl>{QUrl::fromLocalFile(txt)} << "" << QByteArray() << true;
        QTest::newRow("a folder") << QList<QUrl>{QUrl::fromLocalFile(m_dir.path())} << "" << QByteArray() << false;
        QTest::newRow("missing hex file")
            << QList<QUrl>{QUrl::fromLocalFile(m_dir.filePath("gone.hex"))} << "" << QByteArray() << false;
    }
    void dropTakesOnlyOneLocalHexFile() {
        QFETCH(QList<QUrl>, urls);
        QFETCH(QString, text);
        QFETCH(QByteArray, target);
        QFETCH(bool, taken);
        ScriptedPortSource ports;
        DeviceNotices notices;
        MainWindow window(&ports, &notices);
        window.show();
        QVERIFY(window.acceptDrops());
        findControl<QLineEdit>(window, "EditSend")->setText("id");
        const QString before = fileBoxText(window);
        QWidget *widget = target.isEmpty() ? static_cast<QWidget *>(&window) : findControl(window, target.constData());
        QVERIFY(widget);

        QMimeData data;
        if (!urls.isEmpty())
            data.setUrls(urls);
        if (!text.isEmpty())
            data.setText(text);
        const QPoint at = widget->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &enter);
        if (taken)
            QVERIFY(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &drop);

        QCOMPARE(fileBoxText(window), taken ? urls.first().toLocalFile() : before);
        QCOMPARE(findControl<QRadioButton>(window, "RadioButton1")->isChecked(), taken);
        if (taken) // the file went to the window, not into the line as text
            QCOMPARE(findControl<QLineEdit>(window, "EditSend")->text(), QString("id"));
    }

    void fileHandedOverDuringUploadWaits() {
        BoxBehaviour slow;
        slow.uploadAnswerDelayMs = 5;
        f.box.setBehaviour(slow);
        QVERIFY(f.waitIdle());
        f.selectFamily(Family::p16);
        const QList<QByteArray> first{":020000040000FA", ":0A0000008316860183128609032887", ":00000001FF"};
        const QList<QByteArray> second{":0400000001020304F2", ":00000001FF"};
        const QString firstPath = writeFile("first.hex", first);
        const QString secondPath = writeFile("second.hex", second);
        f.chooseLocalFile(firstPath);

        // The second file arrives at the first event the press dispatches; while the lamp is lit the window keeps
        // the first file in its box.
        PendingLocalFile *pending = &f.window->pendingLocalFile();
        bool waitedAtArrival = false;
        bool changedWhileBusy = false;
        QTimer::singleShot(0, this, [&] {
            pending->offer(secondPath);
            waitedAtArrival = pending->waiting();
        });
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            if (findControl<BusyLamp>(*f.window, "Shape1")->isLit() && fileBoxText(*f.window) != firstPath)
                changedWhileBusy = true;
        });
        watch.start(1);

        const QByteArray command = "p16 program temp.hex\n";
        const QByteArray expected = streamed(Family::p16, first) + command;
        QCOMPARE(pressProgram(int(expected.size())), expected);
        QVERIFY(waitedAtArrival);
        QVERIFY(f.waitIdle());
        QTRY_VERIFY(!pending->waiting());
        watch.stop();
        QVERIFY(!changedWhileBusy);
        QCOMPARE(f.box.storedTempHex(), first);

        // Taken after: the next press streams the second file.
        QCOMPARE(fileBoxText(*f.window), secondPath);
        QCOMPARE(BoxConnectionPeer::storedFile(f.window->connection()).state(), StoredFile::State::Chosen);
        const QByteArray next = streamed(Family::p16, second) + command;
        QCOMPARE(pressProgram(int(next.size())), next);
        QCOMPARE(f.box.storedTempHex(), second);
        QVERIFY(f.waitIdle());
    }

    void fileHandedOverWhileDialogIsOpenWaits() {
        QVERIFY(f.waitIdle());
        const QString path = writeFile("dialog.hex", {":00000001FF"});
        PendingLocalFile *pending = &f.window->pendingLocalFile();
        bool waitedWhileOpen = false;
        QString boxWhileOpen;
        // An empty command line makes the window say so in a modal message.
        findControl<QLineEdit>(*f.window, "EditSend")->clear();
        const auto ran = onNextModal([&](QWidget *) {
            pending->offer(path);
            QTest::qWait(2 * PendingLocalFile::RetryMs);
            waitedWhileOpen = pending->waiting();
            boxWhileOpen = fileBoxText(*f.window);
        });
        findControl<QPushButton>(*f.window, "BtnSend")->click();
        QTRY_VERIFY(*ran);
        QVERIFY(waitedWhileOpen);
        QVERIFY(boxWhileOpen != path);
        QTRY_VERIFY(!pending->waiting());
        QCOMPARE(fileBoxText(*f.window), path);
        QCOMPARE(BoxConnectionPeer::storedFile(f.window->connection()).state(), StoredFile::State::Chosen);
    }
};

QTEST_MAIN(TestHandedFile)
#include "tst_handedfile.moc"
