// Journeys through the built program as a user makes them: the real tallowin binary on a private X server, driven
// only through that server with mouse clicks and keys, and judged only by what the user and the box can see: the
// bytes at the box's end of the pseudo-terminal, window titles, text copied to the clipboard, the status line.
#include "Desktop.h"
#include "support/HexImage.h"
#include "support/ScriptedPorts.h"
#include "support/TestPaths.h"
#include "support/UploadBytes.h"
#include "tools/boxsim/BoxSimulator.h"
#include "ui/FileChoice.h"
#include "ui/MainWindow.h"

#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// Where the program's controls are and what its windows are called, read from the program's own window classes so
// that the journeys follow the layout when it changes. Places are relative to the client area of their window.
struct Layout {
    QString mainTitle;
    QString deviceDialogTitle;
    QString eraseDialogTitle;
    QString fileDialogTitle;
    QString messageTitle;
    QHash<QString, QRect> controls;
    QRect deviceDialogOk;
    QRect messageOk;
    // How far the message's OK button stands above the dialog's bottom edge; a message of several lines widens and
    // heightens the dialog and keeps the button centred at that distance from the bottom.
    int messageOkFromBottom = 0;
};

// The program accepts a click for a new command only once the line has been quiet for a moment after the last
// reply (two 100 ms ticks); a user who clicks sooner sees nothing happen. The journeys pause longer than that.
constexpr int QuietPauseMs = 800;

QString printable(const QByteArray &bytes) {
    QString text;
    for (const char c : bytes) {
        const uchar u = uchar(c);
        if (u == '\n')
            text += QStringLiteral("\\n");
        else if (u == '\r')
            text += QStringLiteral("\\r");
        else if (u < 0x20 || u >= 0x7F)
            text += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else
            text += QLatin1Char(c);
    }
    return text;
}

// Tries check every intervalMs until it holds or timeoutMs pass. Reading the screen or the clipboard costs processor
// time that the program under test needs, so these checks leave it a gap between tries.
bool poll(const std::function<bool()> &check, int timeoutMs, int intervalMs = 200) {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (check())
            return true;
        if (deadline.hasExpired())
            return false;
        QTest::qWait(intervalMs);
    }
}

QString programPath() {
    // Another build of the program can be put through the same journeys.
    return qEnvironmentVariable("TALLOWIN_JOURNEY_PROGRAM", QStringLiteral(TALLOWIN_PROGRAM));
}

} // namespace

class tst_journey : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void connectByTypingThePortName();
    void commandAsksForTheTargetDevice();
    void eraseDialogClosedByItsTitleBarErasesNothing();
    void programLocalFileThenVerifyItsCopy();
    void verifyFileListedByTheBox();
    void unplugDuringUploadLeavesTheWindowUsable();
    void refusedLineProgramsNothing();
    void streamKeepsTheWindowAliveUntilEscape();
    void stopButtonAndClosingEndTheStream();
    void findAndSaveTheConsole();
    void englishLocaleShowsEnglishMessage();
    void fileGivenAtStartIsProgrammed();
    void secondStartHandsItsFileToTheRunningCopy();
    void autoProgramsEachRebuild();
    void autoOnP12AsksThePartOnce();

private:
    // Starts a box and the program (with arguments), and waits for its main window.
    bool startProgram(const BoxBehaviour &behaviour = {}, const QStringList &arguments = {});
    QPoint centreOf(const QString &control) const;
    void clickControl(const QString &control) const;
    // Radio buttons are clicked on their indicator.
    void clickRadio(const QString &control) const;
    // Types the port into the port box, presses "Open" and waits for the probe and the status line.
    bool connectTo(BoxSimulator &box);
    QString statusLine() const;
    bool waitForStatus(const QString &word, int timeoutMs) const;
    // Selects all of the console, copies it and reads the clipboard, until the text shows up.
    bool waitForConsole(const QString &text, int timeoutMs) const;
    // Selects all of a text field, copies it and reads the clipboard.
    QString copyTextOf(QPoint field) const;
    QString writeHexFile(const QString &name, const QList<QByteArray> &lines) const;
    // Chooses "Self" and a local file in the file-open dialog by typing its path and pressing Enter.
    bool chooseLocalFile(const QString &path, bool waitForCompletion);
    // Starts a box and the program, connects, chooses p16 and a local file of these lines, and presses "program".
    bool pressProgramOnLocalFile(const BoxBehaviour &behaviour, const QString &name, const QList<QByteArray> &image);
    // Closes the main window as from its title bar; the program must end by itself.
    bool closeProgram();
    QString boxLog(const BoxSimulator &box) const;
    // Lines of the running stream that have reached the box.
    int linesAtBox() const { return int(m_box->received().count('\n')); }
    // The box holds what a stream ended early left: some first lines of image and the end marker, nothing on
    // temp.hex, and no second stream.
    bool streamEndedEarly(const QList<QByteArray> &image) const;

    Desktop m_desktop;
    Layout m_layout;
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<BoxSimulator> m_box;
    std::unique_ptr<QProcess> m_program;
    XWindow m_window;
    // The locale the program starts under (LANG; LC_ALL and LC_MESSAGES unset). C shows the window's source texts,
    // which the journeys read from the window classes.
    QString m_locale;
};

void tst_journey::initTestCase() {
    QVERIFY2(QFileInfo(programPath()).isExecutable(), qPrintable(programPath() + QStringLiteral(" is not built")));
    for (const char *tool : {"xdotool", "xclip", "import", "tesseract"}) {
        QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(),
                 qPrintable(QStringLiteral("%1 is missing; scripts/install-deps.sh installs it").arg(tool)));
    }
    QString error;
    QVERIFY2(m_desktop.start(&error), qPrintable(error));

    ScriptedPortSource ports;
    DeviceNotices notices;
    MainWindow window(&ports, &notices);
    m_layout.mainTitle = window.windowTitle();
    for (QWidget *widget : window.findChildren<QWidget *>()) {
        if (!widget->objectName().isEmpty() && widget->window() == &window)
            m_layout.controls.insert(widget->objectName(), QRect(widget->mapTo(&window, QPoint()), widget->size()));
    }
    const auto *device = window.findChild<QDialog *>(QStringLiteral("SubForm"));
    const auto *erase = window.findChild<QDialog *>(QStringLiteral("EraseForm"));
    const auto *message = window.findChild<QDialog *>(QStringLiteral("MessageForm"));
    const auto *files = window.findChild<FileChoice *>(QStringLiteral("fileChoice"))->openDialog();
    QVERIFY(device && erase && message && files);
    m_layout.deviceDialogTitle = device->windowTitle();
    m_layout.eraseDialogTitle = erase->windowTitle();
    m_layout.messageTitle = message->windowTitle();
    m_layout.fileDialogTitle = files->windowTitle();
    // The progress bar and the Stop button are there only while a file streams: their places in the shown window.
    for (const char *name : {"UploadProgress", "streamStopButton"}) {
        QWidget *widget = window.findChild<QWidget *>(QLatin1String(name));
        QVERIFY(widget);
        widget->show();
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (const char *name : {"UploadProgress", "streamStopButton"}) {
        const QWidget *widget = window.findChild<QWidget *>(QLatin1String(name));
        m_layout.controls.insert(QLatin1String(name), QRect(widget->mapTo(&window, QPoint()), widget->size()));
    }
    m_layout.deviceDialogOk = device->findChild<QPushButton *>(QStringLiteral("Button1"))->geometry();
    m_layout.messageOk = message->findChild<QPushButton *>(QStringLiteral("Button1"))->geometry();
    m_layout.messageOkFromBottom = message->height() - m_layout.messageOk.center().y();
}

void tst_journey::init() {
    m_locale = QStringLiteral("C.UTF-8");
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
}

void tst_journey::cleanup() {
    if (QTest::currentTestFailed()) {
        const QString shot =
            QDir(binaryDir()).filePath(QStringLiteral("journey-%1.png").arg(QTest::currentTestFunction()));
        if (m_desktop.saveScreenshot(shot))
            qInfo("The screen at the failure: %s", qPrintable(shot));
        if (m_box)
            qInfo("The box received: %s", qPrintable(printable(m_box->received())));
        if (m_program) {
            qInfo("The program said: %s", m_program->readAllStandardError().constData());
            // A window that is gone from the screen: whether the program ended, and how.
            if (m_program->state() == QProcess::NotRunning)
                qInfo("The program had ended: %s, status %d",
                      m_program->exitStatus() == QProcess::CrashExit ? "crashed" : "exited", m_program->exitCode());
        }
    }
    if (m_program && m_program->state() != QProcess::NotRunning) {
        m_program->kill();
        m_program->waitForFinished(5000);
    }
    m_program.reset();
    m_box.reset();
    m_home.reset();
}

bool tst_journey::startProgram(const BoxBehaviour &behaviour, const QStringList &arguments) {
    m_box = std::make_unique<BoxSimulator>();
    if (!m_box->start(behaviour)) {
        qWarning("No pseudo-terminal for the box");
        return false;
    }
    // A runtime folder of its own (mode 0700, as the login session makes it) keeps the program's single-instance
    // lock apart from every other test; the working folder is where the file dialog starts.
    const QString runtime = m_home->filePath(QStringLiteral("runtime"));
    const QString work = m_home->filePath(QStringLiteral("work"));
    QDir().mkpath(work);
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QProcessEnvironment environment = m_desktop.programEnvironment(QProcessEnvironment::systemEnvironment());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.remove(QStringLiteral("LC_ALL"));
    environment.remove(QStringLiteral("LC_MESSAGES"));
    environment.insert(QStringLiteral("LANG"), m_locale);
    m_program = std::make_unique<QProcess>();
    m_program->setProcessEnvironment(environment);
    m_program->setWorkingDirectory(work);
    m_program->setProgram(programPath());
    m_program->setArguments(arguments);
    m_program->start();
    if (!m_program->waitForStarted(10000)) {
        qWarning("The program does not start: %s", qPrintable(m_program->errorString()));
        return false;
    }
    const std::optional<XWindow> window = m_desktop.waitForWindow(m_layout.mainTitle, 30000);
    if (!window) {
        qWarning("No main window appeared");
        return false;
    }
    m_window = *window;
    return true;
}

QPoint tst_journey::centreOf(const QString &control) const {
    Q_ASSERT(m_layout.controls.contains(control));
    return m_window.geometry.topLeft() + m_layout.controls.value(control).center();
}

void tst_journey::clickControl(const QString &control) const {
    m_desktop.click(centreOf(control));
}

void tst_journey::clickRadio(const QString &control) const {
    const QRect place = m_layout.controls.value(control);
    m_desktop.click(m_window.geometry.topLeft() + QPoint(place.left() + 7, place.center().y()));
}

bool tst_journey::connectTo(BoxSimulator &box) {
    box.clearReceived();
    clickControl(QStringLiteral("EditDevice"));
    if (!m_desktop.key(m_window, QStringLiteral("ctrl+a")) || !m_desktop.type(m_window, box.portPath()))
        return false;
    clickControl(QStringLiteral("BOpen"));
    if (!box.waitForReceived("*\n", 10000)) {
        qWarning("The box got no probe: %s", qPrintable(printable(box.received())));
        return false;
    }
    // The program has a tenth of a second to see the banner; reading the screen meanwhile would take the processor
    // from it.
    QTest::qWait(QuietPauseMs);
    return waitForStatus(QStringLiteral("connected"), 10000);
}

QString tst_journey::statusLine() const {
    // The message stands at the left of the status bar; the right part holds the upload's progress bar.
    const QRect bar = m_layout.controls.value(QStringLiteral("StatusBar1"));
    const QRect message(bar.left(), bar.top(), bar.width() * 3 / 5, bar.height());
    return m_desktop.readLine(message.translated(m_window.geometry.topLeft()));
}

bool tst_journey::waitForStatus(const QString &word, int timeoutMs) const {
    QString line;
    const bool seen = poll(
        [&] {
            line = statusLine();
            return line.contains(word);
        },
        timeoutMs);
    if (!seen)
        qWarning("The status line reads \"%s\", not \"%s\"", qPrintable(line), qPrintable(word));
    return seen;
}

QString tst_journey::copyTextOf(QPoint field) const {
    m_desktop.click(field);
    if (!m_desktop.key(m_window, QStringLiteral("ctrl+a ctrl+c")))
        return QString();
    return m_desktop.clipboard();
}

bool tst_journey::waitForConsole(const QString &text, int timeoutMs) const {
    QString console;
    const bool seen = poll(
        [&] {
            console = copyTextOf(centreOf(QStringLiteral("Memo")));
            return console.contains(text);
        },
        timeoutMs);
    if (!seen)
        qWarning("The console shows \"%s\", without \"%s\"", qPrintable(console), qPrintable(text));
    return seen;
}

QString tst_journey::writeHexFile(const QString &name, const QList<QByteArray> &lines) const {
    // A folder the file dialog has not shown yet, so that it reads it while the path is typed.
    const QString folder = m_home->filePath(QStringLiteral("hex"));
    QDir().mkpath(folder);
    QFile file(QDir(folder).filePath(name));
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(lines.join("\r\n") + "\r\n");
    return file.fileName();
}

bool tst_journey::chooseLocalFile(const QString &path, bool waitForCompletion) {
    clickRadio(QStringLiteral("RadioButton1")); // "Self"
    const std::optional<XWindow> dialog = m_desktop.waitForWindow(m_layout.fileDialogTitle, 10000);
    if (!dialog) {
        qWarning("No file-open dialog appeared");
        return false;
    }
    if (!m_desktop.type(*dialog, path))
        return false;
    if (waitForCompletion) {
        // The completion list is a window of its own, below the file name field.
        const bool listShown = QTest::qWaitFor(
            [&] {
                const QList<XWindow> windows = m_desktop.visibleWindows();
                return std::any_of(windows.begin(), windows.end(),
                                   [&](const XWindow &w) { return w.id != m_window.id && w.id != dialog->id; });
            },
            5000);
        if (!listShown) {
            qWarning("The file dialog showed no completion list for the typed path");
            return false;
        }
    }
    if (!m_desktop.key(*dialog, QStringLiteral("Return")))
        return false;
    if (!m_desktop.waitForWindowGone(dialog->id, 10000)) {
        qWarning("The file-open dialog stayed open after Enter");
        return false;
    }
    return true;
}

bool tst_journey::closeProgram() {
    if (!m_desktop.requestClose(m_window))
        return false;
    if (!m_program->waitForFinished(10000)) {
        qWarning("The program did not end after its window was closed");
        return false;
    }
    return m_program->exitStatus() == QProcess::NormalExit && m_program->exitCode() == 0;
}

QString tst_journey::boxLog(const BoxSimulator &box) const {
    return QStringLiteral("the box received \"%1\"").arg(printable(box.received()));
}

void tst_journey::connectByTypingThePortName() {
    QVERIFY(startProgram());
    QVERIFY2(!statusLine().contains(QStringLiteral("connected")), qPrintable(statusLine()));
    QVERIFY(m_box->received().isEmpty());

    QVERIFY(connectTo(*m_box));
    QCOMPARE(m_box->received(), QByteArray("*\n"));
    QVERIFY2(statusLine().contains(QStringLiteral("/dev/pts/")), qPrintable(statusLine()));

    // The box answered the probe in time, so the watchdog keeps the port open: the status line stays.
    QTest::qWait(QuietPauseMs);
    QVERIFY2(statusLine().contains(QStringLiteral("connected")), qPrintable(statusLine()));

    QVERIFY(closeProgram());
}

void tst_journey::commandAsksForTheTargetDevice() {
    QVERIFY(startProgram());
    QVERIFY(connectTo(*m_box));
    m_box->clearReceived();

    // p12 is the family at start: its id command asks for the target device first. The name is one the dialog's
    // list does not hold, though two of its entries begin with it.
    clickControl(QStringLiteral("BtnID"));
    const std::optional<XWindow> dialog = m_desktop.waitForWindow(m_layout.deviceDialogTitle, 10000);
    QVERIFY2(dialog, "no target device dialog");
    QVERIFY2(m_box->received().isEmpty(), qPrintable(boxLog(*m_box)));
    QVERIFY(m_desktop.type(*dialog, QStringLiteral("PIC16F52")));
    m_desktop.click(dialog->geometry.topLeft() + m_layout.deviceDialogOk.center());
    QVERIFY(m_desktop.waitForWindowGone(dialog->id, 5000));

    QVERIFY2(m_box->waitForReceived(" id\n", 10000), qPrintable(boxLog(*m_box)));
    QCOMPARE(m_box->received(), QByteArray("p12 select PIC16F52 id\n"));
    QVERIFY(waitForConsole(QStringLiteral("Device ID: 2B45 rev 5 (PIC16F52)"), 10000));

    QVERIFY(closeProgram());
}

void tst_journey::eraseDialogClosedByItsTitleBarErasesNothing() {
    QVERIFY(startProgram());
    QVERIFY(connectTo(*m_box));
    clickRadio(QStringLiteral("RadioButton4")); // p14: erase asks only for what to erase
    m_box->clearReceived();

    clickControl(QStringLiteral("BtnErase"));
    const std::optional<XWindow> dialog = m_desktop.waitForWindow(m_layout.eraseDialogTitle, 10000);
    QVERIFY2(dialog, "no erase dialog");
    QVERIFY(m_desktop.requestClose(*dialog));
    QVERIFY(m_desktop.waitForWindowGone(dialog->id, 5000));
    QTest::qWait(QuietPauseMs);
    QVERIFY2(m_box->received().isEmpty(), qPrintable(boxLog(*m_box)));

    // Nothing was left waiting: the next command goes out at once.
    clickControl(QStringLiteral("BtnID"));
    QVERIFY2(m_box->waitForReceived(" id\n", 10000), qPrintable(boxLog(*m_box)));
    QCOMPARE(m_box->received(), QByteArray("p14  id\n"));

    QVERIFY(closeProgram());
}

void tst_journey::programLocalFileThenVerifyItsCopy() {
    const QList<QByteArray> image = hexImage(6);
    QVERIFY(startProgram());
    const QString path = writeHexFile(QStringLiteral("blink.hex"), image);
    QVERIFY(!path.isEmpty());
    QVERIFY(connectTo(*m_box));

    clickRadio(QStringLiteral("RadioButton6")); // p16: no target device dialog in the way
    QVERIFY(chooseLocalFile(path, true));

    // One click, right after the dialog: the whole upload, then the command on the box's copy.
    m_box->clearReceived();
    clickControl(QStringLiteral("BtnProgram"));
    QVERIFY2(m_box->waitForReceived("temp.hex\n", 10000),
             qPrintable(QStringLiteral("one click on \"program\" after the file dialog: ") + boxLog(*m_box)));
    QCOMPARE(m_box->received(), streamed(3, image) + "p16 program temp.hex\n");
    QCOMPARE(m_box->storedTempHex(), image);
    QVERIFY(waitForConsole(QStringLiteral("Programming temp.hex... OK"), 10000));

    // The box keeps its copy: verify uses it without streaming the file again.
    QTest::qWait(QuietPauseMs);
    m_box->clearReceived();
    clickControl(QStringLiteral("BtnVerify"));
    QVERIFY2(m_box->waitForReceived("temp.hex\n", 10000), qPrintable(boxLog(*m_box)));
    QCOMPARE(m_box->received(), QByteArray("p16 verify temp.hex\n"));
    QVERIFY(waitForConsole(QStringLiteral("Verifying temp.hex... OK"), 10000));

    QVERIFY(closeProgram());
}

void tst_journey::verifyFileListedByTheBox() {
    BoxBehaviour behaviour;
    behaviour.files = {QStringLiteral("motor.hex"), QStringLiteral("Blink.hex"), QStringLiteral("alarm.hex")};
    QVERIFY(startProgram(behaviour));
    QVERIFY(connectTo(*m_box));
    clickRadio(QStringLiteral("RadioButton6")); // p16

    // "Device" is chosen at start; the folder button asks the box for its files.
    m_box->clearReceived();
    clickControl(QStringLiteral("SpeedButtonFileSel"));
    QVERIFY2(m_box->waitForReceived("file\n", 10000), qPrintable(boxLog(*m_box)));
    QCOMPARE(m_box->received(), QByteArray("p16 file\n"));
    QVERIFY(waitForConsole(QStringLiteral("motor.hex"), 10000));

    // The file box offers the listed names in order; the next one is a key press away.
    const QRect fileBox = m_layout.controls.value(QStringLiteral("ComboBoxFile"));
    const QPoint fileField = m_window.geometry.topLeft() + QPoint(fileBox.left() + 40, fileBox.center().y());
    QString shown;
    QVERIFY2(poll([&] { return (shown = copyTextOf(fileField)) == QStringLiteral("alarm.hex"); }, 10000),
             qPrintable(shown));
    QVERIFY(m_desktop.key(m_window, QStringLiteral("Down")));
    QCOMPARE(copyTextOf(fileField), QStringLiteral("Blink.hex"));

    QTest::qWait(QuietPauseMs);
    m_box->clearReceived();
    clickControl(QStringLiteral("BtnVerify"));
    QVERIFY2(m_box->waitForReceived(".hex\n", 10000), qPrintable(boxLog(*m_box)));
    QCOMPARE(m_box->received(), QByteArray("p16 verify Blink.hex\n"));
    QVERIFY(waitForConsole(QStringLiteral("Verifying Blink.hex... OK"), 10000));

    QVERIFY(closeProgram());
}

bool tst_journey::pressProgramOnLocalFile(const BoxBehaviour &behaviour, const QString &name,
                                          const QList<QByteArray> &image) {
    if (!startProgram(behaviour))
        return false;
    const QString path = writeHexFile(name, image);
    if (path.isEmpty() || !connectTo(*m_box))
        return false;
    clickRadio(QStringLiteral("RadioButton6")); // p16
    if (!chooseLocalFile(path, false))
        return false;
    // A click into the console first puts away whatever the dialog may have left on screen; the first click after
    // the dialog is a journey of its own.
    m_desktop.click(centreOf(QStringLiteral("Memo")));
    m_box->clearReceived();
    clickControl(QStringLiteral("BtnProgram"));
    return true;
}

void tst_journey::unplugDuringUploadLeavesTheWindowUsable() {
    // A slow box: every ready mark comes late, so the stream is still running when the adapter is pulled.
    BoxBehaviour slow;
    slow.uploadAnswerDelayMs = 150;
    const QList<QByteArray> image = hexImage(40);
    QVERIFY(pressProgramOnLocalFile(slow, QStringLiteral("motor.hex"), image));
    QVERIFY2(QTest::qWaitFor([&] { return m_box->received().count('\n') >= 3; }, 10000), qPrintable(boxLog(*m_box)));
    m_box->hangUp();

    // The user is told, and the status line says the port is closed.
    const std::optional<XWindow> message = m_desktop.waitForWindow(m_layout.messageTitle, 15000);
    QVERIFY2(message, "no message after the port went away during the upload");
    QVERIFY(waitForStatus(QStringLiteral("closed"), 10000));
    // The message has several lines (why, where the stream got to, nothing programmed): its button sits lower.
    m_desktop.click(message->geometry.topLeft() +
                    QPoint(message->geometry.width() / 2, message->geometry.height() - m_layout.messageOkFromBottom));
    QVERIFY(m_desktop.waitForWindowGone(message->id, 5000));

    // Plugged in again: the window connects and programs the whole file, not the box's partial copy.
    BoxSimulator replugged;
    QVERIFY(replugged.start());
    QVERIFY(connectTo(replugged));
    QTest::qWait(QuietPauseMs);
    replugged.clearReceived();
    clickControl(QStringLiteral("BtnProgram"));
    QVERIFY2(replugged.waitForReceived("temp.hex\n", 30000), qPrintable(boxLog(replugged)));
    QCOMPARE(replugged.received(), streamed(3, image) + "p16 program temp.hex\n");

    QVERIFY(closeProgram());
}

void tst_journey::refusedLineProgramsNothing() {
    // The box refuses the third line of the file (a checksum error, say).
    BoxBehaviour refusing;
    refusing.uploadFailAfterLines = 2;
    const QList<QByteArray> image = hexImage(5);
    QVERIFY(pressProgramOnLocalFile(refusing, QStringLiteral("blink.hex"), image));
    // The user is told; the box's own words are in the console; nothing ran on the box's copy.
    const std::optional<XWindow> message = m_desktop.waitForWindow(m_layout.messageTitle, 15000);
    QVERIFY2(message, qPrintable(QStringLiteral("no message after the box refused a line: ") + boxLog(*m_box)));
    QVERIFY(m_desktop.saveScreenshot(m_home->filePath(QStringLiteral("refused.png"))));
    QVERIFY(m_desktop.key(*message, QStringLiteral("Escape")));
    QVERIFY(m_desktop.waitForWindowGone(message->id, 5000));
    QVERIFY(waitForConsole(QStringLiteral("checksum error in line 3"), 10000));
    QCOMPARE(m_box->received(), streamed(3, image.mid(0, 3)).chopped(1));

    // The next press streams the whole file again, then programs it.
    m_box->setBehaviour({});
    QTest::qWait(QuietPauseMs);
    m_box->clearReceived();
    clickControl(QStringLiteral("BtnProgram"));
    QVERIFY2(m_box->waitForReceived("temp.hex\n", 15000), qPrintable(boxLog(*m_box)));
    QCOMPARE(m_box->received(), streamed(3, image) + "p16 program temp.hex\n");
    QCOMPARE(m_box->storedTempHex(), image);

    QVERIFY(closeProgram());
}

bool tst_journey::streamEndedEarly(const QList<QByteArray> &image) const {
    const QByteArray received = m_box->received();
    const int lines = int(received.count('\n'));
    if (lines >= image.size() || received != streamed(3, image.mid(0, lines))) {
        qWarning("Not a stream ended early: %s", qPrintable(boxLog(*m_box)));
        return false;
    }
    return true;
}

void tst_journey::streamKeepsTheWindowAliveUntilEscape() {
    // A box that takes its time over every line and pauses 3 s once, mid-stream: the stream runs for seconds, and
    // for three of them nothing at all comes from the box.
    BoxBehaviour slow;
    slow.uploadAnswerDelayMs = 30;
    slow.uploadSilenceAfterLines = 60;
    slow.uploadSilenceMs = 3000;
    const QList<QByteArray> image = hexImage(300);
    QVERIFY(pressProgramOnLocalFile(slow, QStringLiteral("long.hex"), image));
    QVERIFY2(QTest::qWaitFor([&] { return linesAtBox() >= 5; }, 10000), qPrintable(boxLog(*m_box)));

    // The desktop asks the window every quarter second whether it is alive, to the end of the stream.
    WindowPinger pinger(m_desktop, m_window, 250, 1000);
    QVERIFY(pinger.start());
    const QRect bar = m_layout.controls.value(QStringLiteral("UploadProgress")).translated(m_window.geometry.topLeft());
    const QImage earlyBar = m_desktop.screenshot().copy(bar);

    // Keys and clicks during the stream act neither now nor after it: the focus is on "program", where a space
    // would press it again; p14 and "Device" are clicked.
    QVERIFY(m_desktop.key(m_window, QStringLiteral("space x Return")));
    clickRadio(QStringLiteral("RadioButton4"));
    clickRadio(QStringLiteral("RadioButton2"));

    // In the box's pause the window follows a resize: the new area is painted in one colour, not left black.
    QVERIFY2(QTest::qWaitFor([&] { return linesAtBox() >= 60; }, 20000), qPrintable(boxLog(*m_box)));
    const QSize grown = m_window.geometry.size() + QSize(160, 80);
    QVERIFY(
        m_desktop.tool(QStringLiteral("xdotool"), {QStringLiteral("windowsize"), m_window.id,
                                                   QString::number(grown.width()), QString::number(grown.height())}));
    const QRect newArea(m_window.geometry.right() + 20, m_window.geometry.top() + 40, 120, 100);
    QVERIFY2(poll(
                 [&] {
                     const QImage area = m_desktop.screenshot().copy(newArea).convertToFormat(QImage::Format_RGB32);
                     const QRgb first = area.pixel(0, 0);
                     if (qGray(first) < 64)
                         return false;
                     for (int y = 0; y < area.height(); ++y) {
                         for (int x = 0; x < area.width(); ++x) {
                             if (area.pixel(x, y) != first)
                                 return false;
                         }
                     }
                     return true;
                 },
                 2500),
             "the window did not paint the area a resize gave it");
    QVERIFY2(linesAtBox() <= 61, "the box's pause was over before the resize was checked");

    // A second start hands its file over (the same one) and ends at once: the running copy serves its socket
    // during the stream. The file waits for the stream's end.
    QProcess second;
    second.setProcessEnvironment(m_program->processEnvironment());
    second.start(programPath(), {QDir(m_home->filePath(QStringLiteral("hex"))).filePath(QStringLiteral("long.hex"))});
    QVERIFY(second.waitForFinished(10000));
    QVERIFY2(second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0,
             second.readAllStandardError().constData());
    QVERIFY2(linesAtBox() < image.size(), "the stream was over before the second start ended");

    // After the pause the bar shows another value.
    QVERIFY2(QTest::qWaitFor([&] { return linesAtBox() >= 70; }, 20000), qPrintable(boxLog(*m_box)));
    QVERIFY2(poll([&] { return m_desktop.screenshot().copy(bar) != earlyBar; }, 5000),
             "the progress bar shows the same as early in the stream");

    // Escape ends the stream as the command line's Ctrl+C does: the end marker, nothing on temp.hex; the user is
    // told. The window answered every ping, the quiet wait after the end marker included.
    QVERIFY(m_desktop.key(m_window, QStringLiteral("Escape")));
    const std::optional<XWindow> message = m_desktop.waitForWindow(m_layout.messageTitle, 15000);
    QVERIFY2(message, qPrintable(QStringLiteral("no message after Escape: ") + boxLog(*m_box)));
    pinger.stop();
    QVERIFY2(
        pinger.unanswered().isEmpty(),
        qPrintable(QStringLiteral("%1 of %2 pings unanswered").arg(pinger.unanswered().size()).arg(pinger.sent())));
    QVERIFY2(pinger.sent() >= 12, qPrintable(QString::number(pinger.sent())));
    QVERIFY(m_desktop.key(*message, QStringLiteral("Escape")));
    QVERIFY(m_desktop.waitForWindowGone(message->id, 5000));
    QTest::qWait(QuietPauseMs);
    QVERIFY(streamEndedEarly(image));
    QVERIFY(m_box->storedTempHex().size() < image.size());

    // The next press streams the whole file again, still from this computer and still for p16.
    m_box->setBehaviour({});
    m_box->clearReceived();
    clickControl(QStringLiteral("BtnProgram"));
    QVERIFY2(m_box->waitForReceived("temp.hex\n", 30000), qPrintable(boxLog(*m_box)));
    QCOMPARE(m_box->received(), streamed(3, image) + "p16 program temp.hex\n");

    QVERIFY(closeProgram());
}

void tst_journey::stopButtonAndClosingEndTheStream() {
    BoxBehaviour slow;
    slow.uploadAnswerDelayMs = 40;
    const QList<QByteArray> image = hexImage(200);
    QVERIFY(pressProgramOnLocalFile(slow, QStringLiteral("long.hex"), image));
    QVERIFY2(QTest::qWaitFor([&] { return linesAtBox() >= 5; }, 10000), qPrintable(boxLog(*m_box)));

    // The Stop button beside the progress bar: the same end as Escape.
    clickControl(QStringLiteral("streamStopButton"));
    const std::optional<XWindow> message = m_desktop.waitForWindow(m_layout.messageTitle, 15000);
    QVERIFY2(message, qPrintable(QStringLiteral("no message after Stop: ") + boxLog(*m_box)));
    QVERIFY(m_desktop.key(*message, QStringLiteral("Escape")));
    QVERIFY(m_desktop.waitForWindowGone(message->id, 5000));
    QVERIFY(streamEndedEarly(image));

    // Closing the window during a stream stops it the same way, and the program ends without a word.
    QTest::qWait(QuietPauseMs);
    m_box->clearReceived();
    clickControl(QStringLiteral("BtnProgram"));
    QVERIFY2(QTest::qWaitFor([&] { return linesAtBox() >= 5; }, 10000), qPrintable(boxLog(*m_box)));
    QVERIFY(closeProgram());
    QVERIFY(streamEndedEarly(image));
}

void tst_journey::fileGivenAtStartIsProgrammed() {
    // `tallowin ../hex/blink.hex` from the program's working folder, as from a terminal; a file manager passes the
    // file the same way (Exec=tallowin %f).
    const QList<QByteArray> image = hexImage(4);
    const QString path = writeHexFile(QStringLiteral("blink.hex"), image);
    QVERIFY(!path.isEmpty());
    QVERIFY(startProgram({}, {QStringLiteral("../hex/blink.hex")}));
    QVERIFY(connectTo(*m_box));

    // The file box (greyed out until a port is connected) shows the file made absolute, and no file dialog opened.
    const QRect fileBox = m_layout.controls.value(QStringLiteral("ComboBoxFile"));
    const QPoint fileField = m_window.geometry.topLeft() + QPoint(fileBox.left() + 40, fileBox.center().y());
    QString shown;
    QVERIFY2(poll([&] { return (shown = copyTextOf(fileField)) == path; }, 10000), qPrintable(shown));
    const QList<XWindow> windows = m_desktop.visibleWindows();
    QVERIFY(std::none_of(windows.begin(), windows.end(),
                         [&](const XWindow &w) { return w.title == m_layout.fileDialogTitle; }));

    clickRadio(QStringLiteral("RadioButton6")); // p16
    QTest::qWait(QuietPauseMs);
    m_box->clearReceived();
    clickControl(QStringLiteral("BtnProgram"));
    QVERIFY2(m_box->waitForReceived("temp.hex\n", 10000), qPrintable(boxLog(*m_box)));
    QCOMPARE(m_box->received(), streamed(3, image) + "p16 program temp.hex\n");
    QCOMPARE(m_box->storedTempHex(), image);

    QVERIFY(closeProgram());
}

void tst_journey::secondStartHandsItsFileToTheRunningCopy() {
    const QList<QByteArray> image = hexImage(3);
    QVERIFY(startProgram());
    QVERIFY(connectTo(*m_box));
    clickRadio(QStringLiteral("RadioButton6")); // p16
    const QString path = writeHexFile(QStringLiteral("motor.hex"), image);
    QVERIFY(!path.isEmpty());

    // A second start in the same session with a file: it ends at once, having handed the file over.
    QProcess second;
    second.setProcessEnvironment(m_program->processEnvironment());
    second.setWorkingDirectory(QFileInfo(path).path());
    second.start(programPath(), {QStringLiteral("motor.hex")});
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QVERIFY2(second.exitCode() == 0, second.readAllStandardError().constData());

    // The running copy shows the path, and no file dialog opened.
    const QRect fileBox = m_layout.controls.value(QStringLiteral("ComboBoxFile"));
    const QPoint fileField = m_window.geometry.topLeft() + QPoint(fileBox.left() + 40, fileBox.center().y());
    QString shown;
    QVERIFY2(poll([&] { return (shown = copyTextOf(fileField)) == path; }, 10000), qPrintable(shown));
    const QList<XWindow> windows = m_desktop.visibleWindows();
    QVERIFY(std::none_of(windows.begin(), windows.end(),
                         [&](const XWindow &w) { return w.title == m_layout.fileDialogTitle; }));

    // The next "program" streams it.
    QTest::qWait(QuietPauseMs);
    m_box->clearReceived();
    clickControl(QStringLiteral("BtnProgram"));
    QVERIFY2(m_box->waitForReceived("temp.hex\n", 10000), qPrintable(boxLog(*m_box)));
    QCOMPARE(m_box->received(), streamed(3, image) + "p16 program temp.hex\n");
    QCOMPARE(m_box->storedTempHex(), image);

    QVERIFY(closeProgram());
}

void tst_journey::englishLocaleShowsEnglishMessage() {
    // Under an English locale the program reads its English translation. Vpp is the one command a user can press
    // with no port open; it asks for a connection in the message dialog.
    m_locale = QStringLiteral("en_US.UTF-8");
    QVERIFY(startProgram());
    clickControl(QStringLiteral("SpeedButton2"));
    const std::optional<XWindow> message = m_desktop.waitForWindow(QStringLiteral("Message"), 10000);
    QVERIFY2(message, "no message dialog titled in English");
    // The message stands at the dialog's top left, above the OK button.
    const QRect text(message->geometry.left() + 40, message->geometry.top() + 8, message->geometry.width() - 44,
                     m_layout.messageOk.top() - 8);
    QString line;
    QVERIFY2(poll([&] { return (line = m_desktop.readLine(text)).contains(QStringLiteral("connection of the COM")); },
                  10000),
             qPrintable(line));
    QVERIFY(m_desktop.key(*message, QStringLiteral("Escape")));
    QVERIFY(m_desktop.waitForWindowGone(message->id, 5000));
    QVERIFY(closeProgram());
}

void tst_journey::findAndSaveTheConsole() {
    QVERIFY(startProgram());
    QVERIFY(connectTo(*m_box));
    clickRadio(QStringLiteral("RadioButton4")); // p14: id asks for no target device
    clickControl(QStringLiteral("BtnID"));
    QVERIFY(waitForConsole(QStringLiteral("Device ID: 2B45 rev 5 (PIC16F1827)"), 10000));

    // Ctrl+F in the console, the pattern typed in another case; Escape gives the console the focus back with the
    // match selected, so Ctrl+C copies what was found.
    m_desktop.click(centreOf(QStringLiteral("Memo")));
    QVERIFY(m_desktop.key(m_window, QStringLiteral("ctrl+f")));
    QVERIFY(m_desktop.type(m_window, QStringLiteral("REV 5")));
    QVERIFY(m_desktop.key(m_window, QStringLiteral("Return Escape ctrl+c")));
    QVERIFY2(poll([&] { return m_desktop.clipboard() == QStringLiteral("rev 5"); }, 5000),
             qPrintable(m_desktop.clipboard()));

    // Ctrl+S: the file dialog, typed into as a user does.
    const QString path = m_home->filePath(QStringLiteral("saved console.txt"));
    QVERIFY(m_desktop.key(m_window, QStringLiteral("ctrl+s")));
    const std::optional<XWindow> dialog = m_desktop.waitForWindow(QStringLiteral("Save Console"), 10000);
    QVERIFY2(dialog, "no save dialog after Ctrl+S");
    QVERIFY(m_desktop.key(*dialog, QStringLiteral("ctrl+a")));
    QVERIFY(m_desktop.type(*dialog, path));
    QVERIFY(m_desktop.key(*dialog, QStringLiteral("Return")));
    QVERIFY(m_desktop.waitForWindowGone(dialog->id, 10000));
    QVERIFY(poll([&] { return QFileInfo::exists(path); }, 5000));
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray text = saved.readAll();
    QVERIFY2(text.contains("\nDevice ID: 2B45 rev 5 (PIC16F1827)\n") && !text.contains('\r'),
             qPrintable(printable(text)));

    QVERIFY(closeProgram());
}

void tst_journey::autoProgramsEachRebuild() {
    QVERIFY(startProgram());
    const QString path = writeHexFile(QStringLiteral("auto.hex"), hexImage(4));
    QVERIFY(!path.isEmpty());
    QVERIFY(connectTo(*m_box));
    clickRadio(QStringLiteral("RadioButton6")); // p16: no target device dialog in the way
    QVERIFY(chooseLocalFile(path, true));
    QTest::qWait(QuietPauseMs);
    clickControl(QStringLiteral("CheckBoxAuto"));
    QTest::qWait(QuietPauseMs);

    // Two builds rewrite the file: each is streamed and programmed, with no click.
    for (const int lines : {5, 7}) {
        m_box->clearReceived();
        const QList<QByteArray> image = hexImage(lines);
        QVERIFY(!writeHexFile(QStringLiteral("auto.hex"), image).isEmpty());
        QVERIFY2(m_box->waitForReceived("temp.hex\n", 15000), qPrintable(boxLog(*m_box)));
        QCOMPARE(m_box->received(), streamed(3, image) + "p16 program temp.hex\n");
        QCOMPARE(m_box->storedTempHex(), image);
        QVERIFY(waitForConsole(QStringLiteral("Programming temp.hex... OK"), 10000));
        QTest::qWait(QuietPauseMs);
    }
    QVERIFY(closeProgram());
}

void tst_journey::autoOnP12AsksThePartOnce() {
    QVERIFY(startProgram());
    const QString path = writeHexFile(QStringLiteral("auto12.hex"), hexImage(3));
    QVERIFY(!path.isEmpty());
    QVERIFY(connectTo(*m_box));
    // p12 is the family at start: switching Auto on asks for the part, once.
    QVERIFY(chooseLocalFile(path, true));
    QTest::qWait(QuietPauseMs);
    clickControl(QStringLiteral("CheckBoxAuto"));
    const std::optional<XWindow> dialog = m_desktop.waitForWindow(m_layout.deviceDialogTitle, 10000);
    QVERIFY2(dialog, "no target device dialog when Auto was switched on");
    QVERIFY(m_desktop.type(*dialog, QStringLiteral("PIC12F508")));
    m_desktop.click(dialog->geometry.topLeft() + m_layout.deviceDialogOk.center());
    QVERIFY(m_desktop.waitForWindowGone(dialog->id, 5000));
    QTest::qWait(QuietPauseMs);

    for (const int lines : {4, 6}) {
        m_box->clearReceived();
        const QList<QByteArray> image = hexImage(lines);
        QVERIFY(!writeHexFile(QStringLiteral("auto12.hex"), image).isEmpty());
        QVERIFY2(m_box->waitForReceived("temp.hex\n", 15000), qPrintable(boxLog(*m_box)));
        QCOMPARE(m_box->received(), streamed(0, image) + "p12 select PIC12F508 program temp.hex\n");
        const QList<XWindow> windows = m_desktop.visibleWindows();
        QVERIFY(std::none_of(windows.begin(), windows.end(),
                             [&](const XWindow &w) { return w.title == m_layout.deviceDialogTitle; }));
        QTest::qWait(QuietPauseMs);
    }
    QVERIFY(closeProgram());
}

QTEST_MAIN(tst_journey)
#include "tst_journey.moc"
