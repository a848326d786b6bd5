// The main window's handlers: opening and closing the port, the console, the command buttons, the family choice,
// hex files, the file listing, hot-plug and port settings. The box connection (box/) does the talking; this file
// gathers widget state, calls it and shows the result.
#include "MainWindow.h"

#include "BusyLamp.h"
#include "CantOpenNotice.h"
#include "ConsoleView.h"
#include "Dialogs.h"
#include "EraseForm.h"
#include "HexFileDrop.h"
#include "MessageForm.h"
#include "OsccalForm.h"
#include "SetupForm.h"
#include "SubForm.h"
#include "UploadFailureText.h"
#include "WindowTexts.h"
#include "commands/UploadHandshake.h"
#include "serial/DeviceNotices.h"
#include "serial/PortSource.h"
#include "serial/SerialPort.h"
#include "serial/UdevDeviceNotices.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QToolButton>

namespace {
// How often the upload's progress bar is painted while the stream runs: one paint of the bar costs the GUI thread
// about a millisecond, more than sending a line.
constexpr int ProgressPaintMs = 250;
} // namespace

MainWindow::MainWindow(PortSource *ports, DeviceNotices *notices, QWidget *parent)
    : QMainWindow(parent), m_ports(ports ? ports : new SystemPortSource), m_notices(notices),
      m_portBook(*m_ports)
{
    if (!ports)
        m_ownPorts.reset(m_ports);
    if (!m_notices) {
        m_ownNotices = std::make_unique<UdevDeviceNotices>();
        m_notices = m_ownNotices.get();
    }
    createControls();
    m_console->setSource(&m_box.console());
    FormCreate();
    connectHandlers();

    // The dialogs exist once for the whole run, so they keep the user's last choices.
    m_subForm = new SubForm(this);
    m_eraseForm = new EraseForm(this);
    m_osccalForm = new OsccalForm(this);
    m_messageForm = new MessageForm(this);
    HexFileDrop::install(this);
}

MainWindow::~MainWindow()
{
    if (m_hourglass)
        QApplication::restoreOverrideCursor();
}

void MainWindow::FormCreate()
{
    m_portBook.rememberPresent();
    qApp->installEventFilter(this);
}

void MainWindow::connectHandlers()
{
    connect(m_openButton, &QPushButton::clicked, this, &MainWindow::BOpenClick);
    connect(m_closeButton, &QPushButton::clicked, this, &MainWindow::BCloseClick);
    connect(m_clearConsoleButton, &QPushButton::clicked, this, &MainWindow::BClearMemoClick);
    connect(m_portSettingsButton, &QPushButton::clicked, this, &MainWindow::BPortSettingsClick);
    connect(&m_box.port(), &SerialPort::status, this, &MainWindow::SerialStatus);
    connect(&m_box, &BoxConnection::probeFinished, this, &MainWindow::Timer3Timer);
    connect(&m_box, &BoxConnection::lineEchoed, m_commandLine, &QLineEdit::setText);
    connect(&m_box, &BoxConnection::textAppended, this, &MainWindow::SerialRxData);
    connect(&m_box.exchange(), &Exchange::busyChanged, this, &MainWindow::applyLamp);
    connect(m_notices, &DeviceNotices::arrived, this, &MainWindow::DeviceArrival);
    connect(m_notices, &DeviceNotices::removed, this, &MainWindow::DeviceRemoval);

    for (const FamilyInfo &info : families()) {
        const Family family = info.family;
        connect(m_familyRadio[info.number], &QRadioButton::toggled, this,
                [this, family](bool checked) { familyChanged(family, checked); });
    }
    for (std::size_t i = 0; i < commandCatalogue().size(); ++i) {
        const CommandInfo &command = commandCatalogue()[i];
        connect(m_commandButton[i], &QPushButton::clicked, this, [this, &command] { commandButtonClick(command); });
    }
    connect(m_vppButton, &QToolButton::clicked, this, &MainWindow::SpeedButton2Click);
    connect(m_sendButton, &QPushButton::clicked, this, &MainWindow::BtnSendClick);
    connect(m_commandLine, &QLineEdit::returnPressed, this, &MainWindow::BtnSendClick);
    connect(m_programButton, &QPushButton::clicked, this, &MainWindow::BtnProgramClick);
    connect(m_verifyButton, &QPushButton::clicked, this, &MainWindow::BtnVerifyClick);
    connect(m_viewButton, &QPushButton::clicked, this, &MainWindow::BtnViewClick);
    connect(m_fileChoiceButton, &QToolButton::clicked, this, &MainWindow::SpeedButtonFileSelClick);
    connect(m_localFileRadio, &QRadioButton::toggled, this, &MainWindow::RadioButton1Change);
    connect(m_boxFileRadio, &QRadioButton::toggled, this, &MainWindow::RadioButton2Change);
}

// ---------------------------------------------------------------------------------------------------------------
// Connection: open with probe and watchdog, close, status.

void MainWindow::setPortControlsEnabled(bool enabled)
{
    for (QWidget *w : {static_cast<QWidget *>(m_portSettingsButton), static_cast<QWidget *>(m_openButton),
                       static_cast<QWidget *>(m_closeButton), static_cast<QWidget *>(m_vppButton)})
        w->setEnabled(enabled);
}

void MainWindow::setConnectionControlsEnabled(bool enabled)
{
    for (QWidget *w : std::as_const(m_connectionControls))
        w->setEnabled(enabled);
}

void MainWindow::setHourglass(bool on)
{
    if (on == m_hourglass)
        return;
    m_hourglass = on;
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void MainWindow::applyLamp(bool lit)
{
    m_busyLamp->setLit(lit);
    setHourglass(lit);
}

void MainWindow::showCantOpen()
{
    showCantOpenNotice(this, CantOpenNoticeMs);
}

void MainWindow::BOpenClick()
{
    if (!m_box.exchange().busy())
        SerialOpen(m_portName->text());
}

void MainWindow::BCloseClick()
{
    if (!m_box.exchange().busy())
        SerialClose();
}

void MainWindow::SerialOpen(const QString &name)
{
    setHourglass(true);
    setPortControlsEnabled(false);
    m_portName->setText(name);
    if (!m_box.open(name)) {
        setHourglass(false);
        showCantOpen();
        setPortControlsEnabled(true);
        return;
    }
    setHourglass(false);
}

void MainWindow::Timer3Timer(bool accepted)
{
    if (!accepted) {
        SerialClose();
        showCantOpen();
    }
    setPortControlsEnabled(true);
    setHourglass(false);
}

void MainWindow::SerialClose()
{
    m_box.close();
    setHourglass(false);
    m_portBook.rememberPresent();
}

QString MainWindow::statusText() const
{
    return m_statusBar->currentMessage();
}

void MainWindow::SerialStatus(int reason, const QString &value)
{
    switch (reason) {
    case HR_SerialClose:
        m_statusBar->showMessage(QStringLiteral("Port ") + value + QStringLiteral(" closed"));
        setConnectionControlsEnabled(false);
        m_busyLamp->setEnabled(false);
        // A port that closed by itself (unplugged, hung up) leaves no reply to wait for.
        m_box.exchange().clearLamp();
        update();
        break;
    case HR_Connect:
        m_statusBar->showMessage(QStringLiteral("Port ") + value + QStringLiteral(" connected"));
        setConnectionControlsEnabled(true);
        familyChanged(selectedFamily(), true);
        m_busyLamp->setEnabled(true);
        update();
        break;
    case HR_Wait:
        m_statusBar->showMessage(QStringLiteral("Wait : ") + value);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Hot-plug: an arrival opens the first new port after a pause; any removal closes the port.

void MainWindow::DeviceArrival()
{
    // The adapter's driver and udev rules need a moment before the port can be opened; the window waits it out
    // with the hourglass and the port controls off.
    SerialOpen(m_portBook.portAfterArrival(ArrivalPauseMs, [this] {
        setHourglass(true);
        setPortControlsEnabled(false);
    }));
}

void MainWindow::DeviceRemoval()
{
    SerialClose();
}

// ---------------------------------------------------------------------------------------------------------------
// Receive path and console.

void MainWindow::SerialRxData()
{
    // The box connection took the chunk into the console text; the view shows the new end.
    m_console->textAppended();
}

void MainWindow::BClearMemoClick()
{
    if (m_box.exchange().busy())
        return;
    m_box.clearConsole();
    m_console->textCleared();
}

// ---------------------------------------------------------------------------------------------------------------
// Command exchange helpers.

void MainWindow::MsgDlg(const QString &msg)
{
    m_messageForm->setMessage(msg);
    showModalCentred(m_messageForm, this);
}

void MainWindow::SerialWriteCmd(const QString &cmd)
{
    const QString line = singleLine(cmd);
    m_box.writeLine(line);
    m_commandLine->setText(line);
}

bool MainWindow::CheckConnected()
{
    if (statusText().contains(QStringLiteral("connected")))
        return true;
    MsgDlg(Texts::text(Texts::PortNotConnected));
    m_box.exchange().EndExchange();
    return false;
}

// ---------------------------------------------------------------------------------------------------------------
// Families and the voltage mode.

void MainWindow::familyChanged(Family family, bool selected)
{
    for (const EnableStep &step : familyToggled(family, selected, selectedFamily()))
        m_familyControl[int(step.control)]->setEnabled(step.enabled);
}

Family MainWindow::selectedFamily() const
{
    for (const FamilyInfo &info : families()) {
        if (m_familyRadio[info.number]->isChecked())
            return info.family;
    }
    return Family::p12;
}

QString MainWindow::voltageWord() const
{
    // The buttons are looked at in this order and the last selected one wins; exactly one is selected.
    VoltageMode mode = VoltageMode::None;
    for (const VoltageMode candidate : {VoltageMode::Lvp, VoltageMode::Hvp, VoltageMode::None}) {
        if (m_modeRadio[int(candidate)]->isChecked())
            mode = candidate;
    }
    return voltageModeWord(mode);
}

LineInputs MainWindow::lineInputs() const
{
    LineInputs in;
    in.family = selectedFamily();
    in.voltageWord = voltageWord();
    in.deviceName = m_subForm->deviceName();
    return in;
}

void MainWindow::askDeviceIfP12()
{
    if (selectedFamily() == Family::p12)
        showModalCentred(m_subForm, this);
}

// ---------------------------------------------------------------------------------------------------------------
// Device commands.

void MainWindow::commandButtonClick(const CommandInfo &command)
{
    if (!m_box.exchange().CanStartExchange())
        return;
    if (!CheckConnected())
        return;
    // Erase and osccal exist for some families only; with no line to send there is nothing to wait for.
    if (!commandLine(command, lineInputs())) {
        m_box.exchange().EndExchange();
        return;
    }
    if (command.asksDevice)
        askDeviceIfP12();
    LineInputs in = lineInputs();
    if (command.rule == CommandRule::Erase) {
        showModalCentred(m_eraseForm, this);
        in.eraseOption = eraseOption(m_eraseForm->selectedOption(), m_eraseForm->rowText());
    } else if (command.rule == CommandRule::Osccal) {
        showModalCentred(m_osccalForm, this);
        in.osccalSuffix = osccalSuffix(m_osccalForm->writeSelected(), m_osccalForm->value());
    }
    m_box.runExchange(*commandLine(command, in));
}

void MainWindow::SpeedButton2Click()
{
    if (!m_box.exchange().CanStartExchange())
        return;
    if (!CheckConnected())
        return;
    askDeviceIfP12();
    // The window is not repainted while the box switches the programming voltage; received text still goes into
    // the console and shows once painting resumes.
    m_box.runExchange(vppLine(lineInputs()), true, [this] { setUpdatesEnabled(false); });
    setUpdatesEnabled(true);
    repaint();
}

void MainWindow::BtnSendClick()
{
    if (!m_box.exchange().CanStartExchange())
        return;
    if (!CheckConnected())
        return;
    const QString line = singleLine(m_commandLine->text());
    if (line.isEmpty()) {
        MsgDlg(Texts::text(Texts::NoCommand));
        m_box.exchange().EndExchange();
        return;
    }
    m_commandLine->clear();
    m_box.runExchange(line, false);
}

// ---------------------------------------------------------------------------------------------------------------
// Hex files: program, verify and view on a file on the box, or on a local file streamed to it first.

void MainWindow::fileButtonClick(const QString &word)
{
    if (!m_box.exchange().CanStartExchange())
        return;
    if (!CheckConnected())
        return;
    const bool self = m_localFileRadio->isChecked();
    const QString fileName = m_fileBox->currentText();
    if (self) {
        const QFileInfo info(fileName);
        if (fileName.isEmpty() || !info.isFile()) {
            MsgDlg(Texts::text(Texts::FileMissing));
            m_box.exchange().EndExchange();
            return;
        }
    } else if (fileName.isEmpty()) {
        MsgDlg(Texts::text(Texts::NoFileName));
        m_box.exchange().EndExchange();
        return;
    }
    askDeviceIfP12();
    // The family, mode and device are read once, now: the announcement and the line on the stored file both use
    // them, whatever is clicked while the file streams.
    const LineInputs in = lineInputs();
    if (self) {
        StoredFile &stored = m_box.storedFile();
        if (stored.state() != StoredFile::State::None) {
            // Read at every press, also when the box already holds the file: a rebuilt file is streamed again.
            QList<QByteArray> lines;
            if (!readHexLines(fileName, lines)) {
                MsgDlg(Texts::text(Texts::FileUnreadable));
                m_box.exchange().EndExchange();
                return;
            }
            if (lines.isEmpty()) {
                MsgDlg(Texts::text(Texts::FileEmpty));
                m_box.exchange().EndExchange();
                return;
            }
            if (stored.needsStream(lines))
                UploadHexFile(word, in, fileName, lines);
            else
                SendFileCommand(word, in, QString::fromLatin1(BoxConnection::StoredHexFile));
        }
    } else {
        SendFileCommand(word, in, fileName);
    }
    m_box.exchange().EndExchange();
}

void MainWindow::SendFileCommand(const QString &word, const LineInputs &in, const QString &fileName)
{
    m_box.runExchange(fileCommandLine(in, word, fileName));
}

void MainWindow::UploadHexFile(const QString &word, const LineInputs &in, const QString &fileName,
                               const QList<QByteArray> &lines)
{
    m_dropKeys = true;
    m_uploadProgress->setRange(0, int(lines.size()));
    m_uploadProgress->setValue(0);
    m_uploadProgress->show();

    // No events are dispatched during the stream, so the lamp and the bar are painted by hand; the bar a few times
    // a second, since painting it for every line would cost more than sending the line.
    QElapsedTimer sincePaint;
    sincePaint.start();
    BoxConnection::UploadHooks hooks;
    hooks.progress = [&](int sent, int total) {
        // QProgressBar::setValue() repaints the bar at once whenever what it shows changes (no events are needed),
        // so the value is set only a few times a second.
        if (sent == total || sincePaint.elapsed() >= ProgressPaintMs) {
            m_uploadProgress->setValue(sent);
            sincePaint.restart();
        }
    };
    // Once the line on temp.hex has gone out (or the stream failed): the bar goes, keys typed meanwhile are dropped.
    const auto streamOver = [this] {
        m_uploadProgress->hide();
        endKeyDrop();
    };
    hooks.beforeWait = streamOver;
    m_box.exchange().lightLamp();
    m_uploadProgress->repaint();
    const BoxConnection::UploadResult result = m_box.upload(lines, in, word, hooks);
    if (!result.sent()) {
        // Nothing was sent on temp.hex; the core has set the file back to be streamed at the next press.
        streamOver();
        MsgDlg(uploadFailureMessage(result, QFileInfo(fileName).fileName(), word));
    }
}

void MainWindow::endKeyDrop()
{
    // Keys typed during the stream wait in the queue; dispatch them now while they are still being dropped. Clicks
    // queued meanwhile are handled here too, after the line on the stored file, as in the wait for its reply.
    QCoreApplication::processEvents();
    m_dropKeys = false;
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (m_dropKeys) {
        const QEvent::Type type = event->type();
        if (type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride)
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------------------------
// File choice: a local file for upload, or the list of the box's files.

void MainWindow::RadioButton1Change()
{
    if (m_localFileRadio->isChecked())
        SpeedButtonFileSelClick();
}

void MainWindow::RadioButton2Change()
{
    if (m_boxFileRadio->isChecked())
        SpeedButtonFileSelClick();
}

void MainWindow::openLocalFile(const QString &path)
{
    const QSignalBlocker noDialog(m_localFileRadio);
    m_localFileRadio->setChecked(true);
    m_fileBox->clear();
    m_fileBox->setEditText(path);
    m_box.storedFile().choose(path);
}

void MainWindow::SpeedButtonFileSelClick()
{
    if (!m_box.exchange().CanStartExchange())
        return;
    m_box.storedFile().clear();
    if (m_localFileRadio->isChecked()) {
        m_fileBox->clear();
        m_fileBox->setEditText(QString());
        QString fileName;
        if (m_openDialog->exec() == QDialog::Accepted)
            fileName = m_openDialog->selectedFiles().value(0);
        if (!fileName.isEmpty())
            m_box.storedFile().choose(fileName);
        m_fileBox->setEditText(fileName);
        return;
    }

    const std::optional<QStringList> names = m_box.listFiles(selectedFamily());
    if (!names)
        return; // no reply: the list and the text stay as they were
    const QString text = m_fileBox->currentText();
    m_fileBox->clear();
    m_fileBox->addItems(*names);
    if (names->isEmpty())
        m_fileBox->setEditText(text);
    else
        m_fileBox->setCurrentIndex(0);
}

// ---------------------------------------------------------------------------------------------------------------
// Port settings.

void MainWindow::BPortSettingsClick()
{
    if (m_box.exchange().busy())
        return;
    setPortControlsEnabled(false);
    if (ShowPortSettings(m_box.port(), *m_ports, this)) {
        m_portName->setText(m_box.port().device());
        SerialOpen(m_portName->text());
        m_box.exchange().clearLamp();
    }
    setPortControlsEnabled(true);
}

// ---------------------------------------------------------------------------------------------------------------
// Closing the window closes the port and ends the program.

void MainWindow::closeEvent(QCloseEvent *event)
{
    m_box.port().close();
    QCoreApplication::quit();
    event->accept();
}
