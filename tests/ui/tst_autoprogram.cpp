// Program on rebuild in the window ("Auto"): a rewrite in steps or by rename gives one program run for the last
// content, a file that fails the check is not sent and the note says why, a rewrite during a stream or while a dialog
// is open is taken after it, and p12 asks for its part once, when Auto is switched on.
#include "support/HexImage.h"
#include "support/ModalDriver.h"
#include "support/UploadBytes.h"
#include "support/WindowFixture.h"
#include "support/WindowQuery.h"
#include "ui/FileNote.h"
#include "ui/SubForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

bool writeFile(const QString &path, const QByteArray &bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly) {
    QFile file(path);
    return file.open(mode) && file.write(bytes) == bytes.size();
}

// Past the settle time of a rewrite and a retry of a waiting run, with room to spare: what has not come by then is
// not coming.
constexpr int SettledMs = 1500;

} // namespace

class TestAutoProgram : public QObject {
    Q_OBJECT

private:
    WindowFixture f;
    QTemporaryDir m_dir;
    QString m_path;

    QCheckBox *autoBox() const { return findControl<QCheckBox>(*f.window, "CheckBoxAuto"); }
    QString note() const {
        auto *label = f.window->findChild<FileNote *>(QStringLiteral("FileNote"));
        return label ? label->fullText() : QString();
    }
    bool waitForPrograms(int count, const QByteArray &line) {
        return QTest::qWaitFor([&] { return f.box.received().count(line) >= count; }, 20000);
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QVERIFY(f.startConnected());
    }

    // Each case starts with "Self", a fresh file of two lines chosen, p16 and Auto on.
    void init() {
        f.box.setBehaviour({});
        QVERIFY(f.waitIdle());
        autoBox()->setChecked(false);
        m_path = m_dir.filePath(QStringLiteral("%1.hex").arg(QTest::currentTestFunction()));
        QVERIFY(writeFile(m_path, hexFileText(hexImage(2))));
        f.selectFamily(Family::p16);
        f.chooseLocalFile(m_path);
        QVERIFY(!autoBox()->isHidden());
        autoBox()->setChecked(true);
        f.box.clearReceived();
    }

    // Off at start; shown with "Self" and the file box ending short of it; "Device" switches it off, hides it and
    // gives the file box its whole width back. The chosen file's summary is the file box's tooltip.
    void belongsToSelf() {
        auto *fileBox = findControl<QComboBox>(*f.window, "ComboBoxFile");
        QVERIFY2(fileBox->toolTip().contains(QStringLiteral("32 data bytes in 0x0000-0x001F; sha256 ")),
                 qPrintable(fileBox->toolTip()));
        QVERIFY(fileBox->geometry().right() < autoBox()->geometry().left());
        findControl<QRadioButton>(*f.window, "RadioButton2")->setChecked(true);
        QVERIFY(f.waitIdle());
        QVERIFY(autoBox()->isHidden());
        QVERIFY(!autoBox()->isChecked());
        QCOMPARE(fileBox->width(), 280);
        QTest::qWait(SettledMs);
        QCOMPARE(f.box.received().count("program"), 0);
    }

    // Written in steps (truncated, then appended to), or written beside and renamed over it, as build tools do: one
    // stream and one program line, for the last content.
    void rebuildIsProgrammedOnce_data() {
        QTest::addColumn<bool>("rename");
        QTest::newRow("written in steps") << false;
        QTest::newRow("renamed over") << true;
    }
    void rebuildIsProgrammedOnce() {
        QFETCH(bool, rename);
        const QList<QByteArray> image = hexImage(5);
        const QByteArray text = hexFileText(image);
        if (rename) {
            QVERIFY(writeFile(m_path + ".tmp", text));
            QCOMPARE(std::rename(QFile::encodeName(m_path + ".tmp").constData(), QFile::encodeName(m_path).constData()),
                     0);
        } else {
            QVERIFY(writeFile(m_path, text.left(20)));
            QTest::qWait(50);
            QVERIFY(writeFile(m_path, text.mid(20), QIODevice::Append));
        }
        QVERIFY(waitForPrograms(1, "p16 program temp.hex\n"));
        QTest::qWait(SettledMs);
        QCOMPARE(f.box.received(), streamed(Family::p16, image) + "p16 program temp.hex\n");
        QVERIFY2(note().contains(QStringLiteral("Auto 1: %1.hex programmed").arg(QTest::currentTestFunction())),
                 qPrintable(note()));
    }

    // A broken build is not sent and the note says why; the next rewrite is programmed.
    void failingRewriteIsSkipped() {
        QVERIFY(writeFile(m_path, ":0400000001020304FF\r\n:00000001FF\r\n"));
        QVERIFY(QTest::qWaitFor([&] { return note().contains(QStringLiteral("not sent")); }, 10000));
        QVERIFY2(note().contains(QStringLiteral("not sent: 1: bad checksum")), qPrintable(note()));
        // A long note is cut to the room the status text leaves: the connection's status stays whole.
        auto *bar = findControl<QStatusBar>(*f.window, "StatusBar1");
        const int statusWidth = bar->fontMetrics().horizontalAdvance(bar->currentMessage());
        QVERIFY(!bar->currentMessage().isEmpty());
        QVERIFY2(statusWidth + f.window->findChild<FileNote *>()->sizeHint().width() <= bar->width(),
                 qPrintable(f.window->findChild<FileNote *>()->text()));
        QCOMPARE(f.box.received(), QByteArray());
        const QList<QByteArray> image = hexImage(3);
        QVERIFY(writeFile(m_path, hexFileText(image)));
        QVERIFY(waitForPrograms(1, "p16 program temp.hex\n"));
        QCOMPARE(f.box.storedTempHex(), image);
        QVERIFY2(note().startsWith(QStringLiteral("Auto 2: ")), qPrintable(note()));
    }

    // Rewritten twice while a stream runs: once it has ended, one more run, for the last content.
    void rewriteDuringAStreamIsTakenAfterIt() {
        BoxBehaviour slow;
        slow.uploadAnswerDelayMs = 20;
        f.box.setBehaviour(slow);
        const QList<QByteArray> first = hexImage(40), second = hexImage(4), third = hexImage(6);
        // The rewrites come from within the first stream (its progress), as a build that ends while it runs.
        bool secondWritten = false, thirdWritten = false;
        QString statusCut;
        auto *bar = findControl<QStatusBar>(*f.window, "StatusBar1");
        const QMetaObject::Connection during =
            connect(&f.connection(), &BoxConnection::streamProgress, this, [&](int sent, int) {
                if (sent >= 4 && !secondWritten) {
                    secondWritten = writeFile(m_path, hexFileText(second));
                    // The run's note, the progress bar and Stop share the bar with the connection's status, which
                    // stays whole.
                    int taken = bar->fontMetrics().horizontalAdvance(bar->currentMessage()) +
                                findControl<QWidget>(*f.window, "FileNote")->sizeHint().width();
                    for (const char *section : {"UploadProgress", "streamStopButton"})
                        taken += findControl<QWidget>(*f.window, section)->width(); // fixed widths
                    if (bar->currentMessage().isEmpty() || taken > bar->width())
                        statusCut = QStringLiteral("%1 of %2 pixels taken").arg(taken).arg(bar->width());
                } else if (sent >= 12 && !thirdWritten) {
                    thirdWritten = writeFile(m_path, hexFileText(third));
                }
            });
        QVERIFY(writeFile(m_path, hexFileText(first)));
        QVERIFY(waitForPrograms(2, "p16 program temp.hex\n"));
        disconnect(during);
        QVERIFY(secondWritten && thirdWritten);
        QVERIFY2(statusCut.isEmpty(), qPrintable(statusCut));
        QTest::qWait(SettledMs);
        QCOMPARE(f.box.received(), streamed(Family::p16, first) + "p16 program temp.hex\n" +
                                       streamed(Family::p16, third) + "p16 program temp.hex\n");
    }

    // The build writes the file again after a rewrite settled and before the run may start (here a dialog held it
    // back): the run programs the version that settled, not the file as it stands then; the new version, once
    // written whole and settled, is the next run.
    void programsTheVersionThatSettled() {
        QDialog dialog(f.window.get());
        dialog.setModal(true);
        dialog.show();
        const QList<QByteArray> second = hexImage(3), third = hexImage(6);
        QVERIFY(writeFile(m_path, hexFileText(second)));
        QTest::qWait(SettledMs); // it settles while the dialog is open
        const QByteArray half = hexFileText(third).left(40);
        dialog.close();
        // The next version's first half, written again and again so that it cannot settle, until the run went out.
        QVERIFY(QTest::qWaitFor(
            [&] { return !writeFile(m_path, half) || f.box.received().contains("p16 program temp.hex\n"); }, 20000));
        QVERIFY(f.box.received().startsWith(streamed(Family::p16, second) + "p16 program temp.hex\n"));
        QVERIFY(f.waitIdle());
        QVERIFY(writeFile(m_path, hexFileText(third)));
        QVERIFY(waitForPrograms(2, "p16 program temp.hex\n"));
        QCOMPARE(f.box.storedTempHex(), third);
    }

    // A path typed into the file box is the file Auto watches from then on: a rebuild of the one chosen before is
    // not programmed, one of the typed file is.
    void followsATypedPath() {
        const QString typed = m_dir.filePath("typed.hex");
        QVERIFY(writeFile(typed, hexFileText(hexImage(2))));
        QLineEdit *edit = findControl<QComboBox>(*f.window, "ComboBoxFile")->lineEdit();
        edit->selectAll();
        QTest::keyClicks(edit, typed);
        QCOMPARE(edit->text(), typed);
        QVERIFY(writeFile(m_path, hexFileText(hexImage(4))));
        const QList<QByteArray> image = hexImage(5);
        QVERIFY(writeFile(typed, hexFileText(image)));
        QVERIFY(waitForPrograms(1, "p16 program temp.hex\n"));
        QTest::qWait(SettledMs);
        QCOMPARE(f.box.received(), streamed(Family::p16, image) + "p16 program temp.hex\n");
    }

    // A dialog open: the run waits for it to close, then runs once.
    void waitsWhileADialogIsOpen() {
        QDialog dialog(f.window.get());
        dialog.setModal(true);
        dialog.show();
        const QList<QByteArray> image = hexImage(3);
        QVERIFY(writeFile(m_path, hexFileText(image)));
        QTest::qWait(SettledMs);
        QCOMPARE(f.box.received(), QByteArray());
        dialog.close();
        QVERIFY(waitForPrograms(1, "p16 program temp.hex\n"));
        QTest::qWait(SettledMs);
        QCOMPARE(f.box.received(), streamed(Family::p16, image) + "p16 program temp.hex\n");
    }

    // p12: the part is asked when Auto is switched on; dismissing the dialog leaves Auto off; the rebuilds then run
    // without a dialog, with the part named then even when the dialog's text changed since.
    void p12AsksThePartOnce() {
        autoBox()->setChecked(false);
        f.selectFamily(Family::p12);
        const std::shared_ptr<bool> dismissed = onNextModal([](QWidget *modal) { modal->close(); });
        autoBox()->setChecked(true);
        QVERIFY(*dismissed);
        QVERIFY(!autoBox()->isChecked());

        const std::shared_ptr<bool> asked = onNextModal([&](QWidget *) {
            findDialog<SubForm>(*f.window)
                ->findChild<QComboBox *>(QStringLiteral("ComboBox1"))
                ->setEditText(QStringLiteral("PIC12F508"));
        });
        autoBox()->setChecked(true);
        QVERIFY(*asked);
        QVERIFY(autoBox()->isChecked());
        findDialog<SubForm>(*f.window)
            ->findChild<QComboBox *>(QStringLiteral("ComboBox1"))
            ->setEditText(QStringLiteral("PIC12F509"));
        ModalCloser closer;
        for (const int lines : {3, 4}) {
            QVERIFY(writeFile(m_path, hexFileText(hexImage(lines))));
            QVERIFY(waitForPrograms(lines - 2, "p12 select PIC12F508 program temp.hex\n"));
            QVERIFY(f.waitIdle());
        }
        QCOMPARE(closer.count, 0);
        QCOMPARE(f.box.received().count("program"), 2);
    }
};

QTEST_MAIN(TestAutoProgram)
#include "tst_autoprogram.moc"
