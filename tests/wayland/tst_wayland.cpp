// The main window as a native Wayland client: this test program starts a private headless weston, runs itself on
// Qt's wayland platform and drives the window and its dialogs from inside, against a simulated box on a
// pseudo-terminal. The compositor offers no input devices, so nothing is clicked from outside.
#include "HeadlessWeston.h"
#include "app/FileHandOver.h"
#include "app/SingleInstance.h"
#include "support/BoxConnectionPeer.h"
#include "support/HexImage.h"
#include "support/ModalDriver.h"
#include "support/TestPaths.h"
#include "support/WindowFixture.h"
#include "support/WindowQuery.h"
#include "ui/ConsoleView.h"
#include "ui/PendingLocalFile.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

// Every warning, critical and fatal message of Qt and of the program, from the first connection to the compositor
// on. Each test fails on what it leaves here.
QStringList recordedWarnings;
QtMessageHandler passOn = nullptr;

void recordWarning(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
        recordedWarnings << message;
    if (passOn)
        passOn(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

// Counts the paint events of one window's widgets.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget *window) : m_window(window) { qApp->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget *>(watched)->window() == m_window)
            ++paints;
        return false;
    }

private:
    QWidget *m_window;
};

// How a test opens a dialog: as the window does when it has something to say, before p12's "id", by the
// "Port Settings" button, by "Open" on a port that is not there.
enum class Opener { Message, DeviceForP12, PortSettings, CantOpen };

// What a test saw of a modal dialog while it was up.
struct ModalSeen {
    QString className;
    bool modal = false;
    bool exposed = false;
    QSize windowSize;
    QSize widgetSize;
    QWindow *transientParent = nullptr;
};

} // namespace

class TestWayland : public QObject {
    Q_OBJECT

public:
    explicit TestWayland(HeadlessWeston &weston) : m_weston(weston) {}

private:
    HeadlessWeston &m_weston;

    static bool waitExposed(QWidget *widget) {
        return QTest::qWaitFor([&] { return widget->windowHandle() && widget->windowHandle()->isExposed(); }, 10000);
    }

    // The folder the test writes its pictures to: the build folder of the tests.
    static QString outputDir() { return QDir::currentPath(); }

private slots:
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
        // From here on QTest's own handler gets every message after it is recorded.
        passOn = qInstallMessageHandler(recordWarning);
        QVERIFY2(recordedWarnings.isEmpty(), qPrintable(recordedWarnings.join('\n')));
    }

    void cleanup() {
        const QStringList seen = std::exchange(recordedWarnings, {});
        QVERIFY2(seen.isEmpty(), qPrintable(QStringLiteral("Qt warned:\n") + seen.join('\n')));
    }

    void cleanupTestCase() { qInstallMessageHandler(std::exchange(passOn, nullptr)); }

    void mainWindowMapsAndDraws() {
        WindowFixture f;
        QVERIFY(f.start());
        PaintCounter painted(f.window.get());
        QVERIFY(waitExposed(f.window.get()));
        QWindow *handle = f.window->windowHandle();
        // The compositor gave the window the size the program asked for.
        QVERIFY(handle->width() > 0 && handle->height() > 0);
        QCOMPARE(handle->size(), f.window->size());
        QTRY_VERIFY(painted.paints > 0);
    }

    void dialogsOpenAndClose_data() {
        QTest::addColumn<Opener>("opener");
        QTest::addColumn<QString>("className");
        QTest::newRow("message") << Opener::Message << "MessageForm";
        QTest::newRow("device") << Opener::DeviceForP12 << "SubForm";
        QTest::newRow("port settings") << Opener::PortSettings << "SetupForm";
        QTest::newRow("can't open") << Opener::CantOpen << "QMessageBox";
    }
    void dialogsOpenAndClose() {
        QFETCH(Opener, opener);
        QFETCH(QString, className);
        WindowFixture f;
        QVERIFY(f.startConnected());
        QVERIFY(waitExposed(f.window.get()));

        ModalSeen seen;
        auto ran = onNextModal([&](QWidget *modal) {
            seen.className = QString::fromLatin1(modal->metaObject()->className());
            seen.modal = modal->isModal();
            seen.exposed = waitExposed(modal);
            seen.windowSize = modal->windowHandle()->size();
            seen.widgetSize = modal->size();
            seen.transientParent = modal->windowHandle()->transientParent();
            if (auto *device = modal->findChild<QComboBox *>("ComboBox1"); device && className == "SubForm")
                device->setEditText("PIC12F509");
            // Cancel leaves the port as it is.
            if (className == "SetupForm")
                static_cast<QDialog *>(modal)->reject();
        });
        switch (opener) {
        case Opener::Message:
            f.window->showMessage("message under Wayland");
            break;
        case Opener::DeviceForP12:
            f.selectFamily(Family::p12);
            findControl<QPushButton>(*f.window, "BtnID")->click();
            break;
        case Opener::PortSettings:
            findControl<QPushButton>(*f.window, "BPortSettings")->click();
            break;
        case Opener::CantOpen:
            findControl<QPushButton>(*f.window, "BClose")->click();
            findControl<QLineEdit>(*f.window, "EditDevice")->setText("/dev/tallowin-no-such-port");
            findControl<QPushButton>(*f.window, "BOpen")->click();
            break;
        }
        // Each dialog runs its own event loop: the click returns once it has closed.
        QVERIFY(*ran);
        QCOMPARE(seen.className, className);
        QVERIFY(seen.modal);
        QVERIFY(seen.exposed);
        QVERIFY(!seen.windowSize.isEmpty());
        QCOMPARE(seen.windowSize, seen.widgetSize);
        // A compositor that places dialogs over their parent (weston 10 does not) must know which window that is.
        QCOMPARE(seen.transientParent, f.window->windowHandle());
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QVERIFY(f.window->windowHandle()->isExposed());
        QCOMPARE(BoxConnectionPeer::isOpen(f.window->connection()), opener != Opener::CantOpen);
        QVERIFY(f.waitIdle());
    }

    void commandRoundTrips_data() {
        QTest::addColumn<Family>("family");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("reply");
        QTest::newRow("ID with the device dialog") << Family::p12 << QString() << "Device ID: 2B45 rev 5 (PIC12F509)";
        QTest::newRow("Send") << Family::p16 << QStringLiteral("p16  id") << "Device ID: 2B45 rev 5 (PIC16F1827)";
    }
    void commandRoundTrips() {
        QFETCH(Family, family);
        QFETCH(QString, typed);
        QFETCH(QString, reply);
        WindowFixture f;
        QVERIFY(f.startConnected());
        QVERIFY(waitExposed(f.window.get()));
        f.selectFamily(family);
        if (typed.isEmpty()) {
            onNextModal([](QWidget *modal) { modal->findChild<QComboBox *>("ComboBox1")->setEditText("PIC12F509"); });
            findControl<QPushButton>(*f.window, "BtnID")->click();
        } else {
            findControl<QLineEdit>(*f.window, "EditSend")->setText(typed);
            findControl<QPushButton>(*f.window, "BtnSend")->click();
        }
        QTRY_VERIFY(findControl<ConsoleView>(*f.window, "Memo")->shownText().contains(reply));
        QVERIFY(f.waitIdle());
    }

    // A picture of the compositor's output after a round trip: the window as weston shows it.
    void screenshotAfterRoundTrip() {
        WindowFixture f;
        QVERIFY(f.startConnected());
        QVERIFY(waitExposed(f.window.get()));
        f.selectFamily(Family::p16);
        findControl<QLineEdit>(*f.window, "EditSend")->setText("p16  id");
        findControl<QPushButton>(*f.window, "BtnSend")->click();
        QTRY_VERIFY(findControl<ConsoleView>(*f.window, "Memo")->shownText().contains("Device ID"));
        QVERIFY(f.waitIdle());
        // The desktop around the window is patterned grey: the console's background on the compositor's output
        // shows that the window's own drawing reached the screen. The compositor takes the window's last frame in
        // its own time: pictures are taken until one shows it.
        const QString path = outputDir() + QStringLiteral("/screenshot-wayland.png");
        auto *console = findControl<ConsoleView>(*f.window, "Memo");
        const QRgb base = console->palette().color(QPalette::Base).rgb();
        const qsizetype wanted = qsizetype(console->width()) * console->height() * 8 / 10;
        qsizetype basePixels = 0;
        QString error;
        const auto shows = [&] {
            if (!m_weston.screenshot(path, &error))
                return false;
            const QImage shot = QImage(path).convertToFormat(QImage::Format_RGB32);
            if (shot.size() != QSize(HeadlessWeston::Width, HeadlessWeston::Height)) {
                error = QStringLiteral("a picture of %1x%2").arg(shot.width()).arg(shot.height());
                return false;
            }
            basePixels = 0;
            for (int y = 0; y < shot.height(); ++y) {
                const auto *line = reinterpret_cast<const QRgb *>(shot.constScanLine(y));
                basePixels += std::count(line, line + shot.width(), base);
            }
            return basePixels >= wanted;
        };
        QVERIFY2(QTest::qWaitFor(shows, 10000),
                 qPrintable(QStringLiteral("%1 pixels of the console's colour; %2").arg(basePixels).arg(error)));
    }

    // While a local file streams, the window goes on committing frames: two pictures of the compositor's output
    // taken some lines apart differ (the progress bar moved).
    void streamCommitsNewFrames() {
        BoxBehaviour slow;
        slow.uploadAnswerDelayMs = 20;
        WindowFixture f;
        QVERIFY(f.startConnected(slow));
        QVERIFY(waitExposed(f.window.get()));
        f.selectFamily(Family::p16);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QFile hex(folder.filePath(QStringLiteral("long.hex")));
        QVERIFY(hex.open(QIODevice::WriteOnly));
        hex.write(hexImage(150).join('\n') + '\n');
        hex.close();
        f.window->openLocalFile(hex.fileName());

        // The pictures are taken from a timer, which fires only if the stream lets the event loop turn. The progress
        // shows twice a second, so a picture may meet the same frame as the one before (a slow build, a late
        // timer): pictures are taken until one differs from the first, or six have been taken.
        QList<QImage> shots;
        QString error;
        QTimer shooter;
        shooter.setInterval(500);
        const auto changed = [&] { return shots.size() >= 2 && shots.constLast() != shots.constFirst(); };
        QObject::connect(&shooter, &QTimer::timeout, [&] {
            if (!f.window->connection().streaming() || changed() || shots.size() == 6)
                return;
            const QString path = outputDir() + QStringLiteral("/screenshot-wayland-stream-%1.png").arg(shots.size());
            if (m_weston.screenshot(path, &error))
                shots.append(QImage(path).convertToFormat(QImage::Format_RGB32));
        });
        shooter.start();
        // The click returns once the stream and the line on temp.hex are done.
        findControl<QPushButton>(*f.window, "BtnProgram")->click();
        shooter.stop();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY2(shots.size() >= 2, qPrintable(QString::number(shots.size())));
        QVERIFY2(changed(), qPrintable(QStringLiteral("%1 pictures, all alike").arg(shots.size())));
        QCOMPARE(f.box.storedTempHex(), hexImage(150));
        QVERIFY(f.waitIdle());
    }

    // `tallowin FILE` started while this process runs as the first copy: the lock, the hand-over server and what
    // the window does with an arriving file are set up as app/main.cpp sets them up. Both copies find each other
    // in weston's private runtime folder.
    void secondStartHandsOverItsFile() {
        QVERIFY(!IsAlreadyRunning(QString::fromLatin1(FileHandOver::SocketName)));
        WindowFixture f;
        QVERIFY(f.startConnected());
        QVERIFY(waitExposed(f.window.get()));
        PendingLocalFile *pending = &f.window->pendingLocalFile();
        FileHandOver server;
        QObject::connect(&server, &FileHandOver::fileArrived, f.window.get(), [&](const QString &path) {
            pending->offer(path);
            f.window->show();
            f.window->raise();
            f.window->activateWindow();
        });
        QVERIFY(server.listen(QString::fromLatin1(FileHandOver::SocketName)));
        QSignalSpy taken(pending, &PendingLocalFile::taken);

        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QFile hex(folder.filePath(QStringLiteral("blink.hex")));
        QVERIFY(hex.open(QIODevice::WriteOnly));
        hex.write(":020000040000FA\n:00000001FF\n");
        hex.close();

        // Named relative to its own working folder: the second start makes it absolute before handing it over.
        QProcess second;
        second.setWorkingDirectory(folder.path());
        second.start(QStringLiteral(TALLOWIN_PROGRAM), {QStringLiteral("blink.hex")});
        QVERIFY(second.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 10000);
        QVERIFY2(second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0,
                 second.readAllStandardError().constData());
        QTRY_COMPARE(taken.size(), 1);
        QCOMPARE(taken.first().first().toString(), hex.fileName());
        QVERIFY(findControl<QRadioButton>(*f.window, "RadioButton1")->isChecked());
        QCOMPARE(findControl<QComboBox>(*f.window, "ComboBoxFile")->currentText(), hex.fileName());
        // Nothing comes to the front without an activation protocol; the window stays as it was.
        QVERIFY(f.window->windowHandle()->isExposed());
    }
};

int main(int argc, char *argv[]) {
    HeadlessWeston weston;
    QString error;
    if (!weston.start(&error)) {
        std::fprintf(stderr, "FAIL! tst_wayland: %s\n", qPrintable(error));
        return 1;
    }
    weston.exportEnvironment();
    qInstallMessageHandler(recordWarning);
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestWayland test(weston);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_wayland.moc"
