// The main window's handlers: opening and closing the port, the receive path, the command exchange, the family
// choice, the command buttons, hex files, the file listing, hot-plug and port settings. Decisions are made by the
// units in serial/ and commands/; this file gathers widget state, calls them and acts on the answer.
#include "MainWindow.h"

#include "BusyLamp.h"
#include "CantOpenNotice.h"
#include "ConsoleView.h"
#include "Dialogs.h"
#include "SetupForm.h"
#include "commands/FileListing.h"
#include "commands/HexUpload.h"
#include "commands/Texts.h"
#include "commands/UploadHandshake.h"
#include "serial/DeviceNotices.h"
#include "serial/PortNames.h"
#include "serial/PortSource.h"
#include "serial/SerialPort.h"
#include "serial/UdevDeviceNotices.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QThread>
#include <QToolButton>

namespace {

// The controls that follow the connection: enabled when the port reports connected, disabled when it reports closed.
const char *const ConnectionControls[] = {
    "BtnProgram", "BtnVerify",   "BtnView",     "SpeedButtonFileSel", "ComboBoxFile",    "RadioButton1",
    "RadioButton2", "BtnID",     "BtnErase",    "BtnBlank",           "BtnDump",         "BtnFlash",
    "BtnConfig",  "BtnExec",     "BtnBoot",     "BtnData",            "BtnLoader",       "BtnOsccal",
    "BtnSelect",  "BtnHelp",     "BtnSend",     "EditSend",           "RadioButton3",    "RadioButton4",
    "RadioButton5", "RadioButton6", "RadioButton7", "RadioButton8",   "RadioButton9",    "RadioButtonNone",
    "RadioButtonLVP", "RadioButtonHVP",
};

const QByteArray Probe = QByteArrayLiteral("*\n");
const QString StoredHexFile = QStringLiteral("temp.hex");

// How often the upload's progress bar is painted while the stream runs.
constexpr int ProgressPaintMs = 40;

} // namespace

MainWindow::MainWindow(PortSource *ports, DeviceNotices *notices, QWidget *parent)
    : QMainWindow(parent), m_ports(ports), m_notices(notices), m_serial(new SerialPort(this))
{
    if (!m_ports) {
        m_ownPorts = std::make_unique<SystemPortSource>();
        m_ports = m_ownPorts.get();
    }
    if (!m_notices) {
        m_ownNotices = std::make_unique<UdevDeviceNotices>();
        m_notices = m_ownNotices.get();
    }
    createControls();
    Memo->setSource(&m_consoleText);
    FormCreate();
    connectHandlers();

    // The dialogs exist once for the whole run, so they keep the user's last choices.
    m_subForm = new SubForm(this);
    m_eraseForm = new EraseForm(this);
    m_osccalForm = new OsccalForm(this);
    m_messageForm = new MessageForm(this);
}

MainWindow::~MainWindow()
{
    if (m_hourglass)
        QApplication::restoreOverrideCursor();
}

void MainWindow::FormCreate()
{
    Timer3.setInterval(100);
    ScanComPorts(*m_ports, KnownPorts);
    ScannedPorts.clear();
    qApp->installEventFilter(this);
}

QWidget *MainWindow::control(const QString &name) const
{
    return findChild<QWidget *>(name);
}

QRadioButton *MainWindow::familyRadio(Family family) const
{
    return findChild<QRadioButton *>(QString::fromLatin1(familyInfo(family).radioButton));
}

void MainWindow::connectHandlers()
{
    connect(BOpen, &QPushButton::clicked, this, &MainWindow::BOpenClick);
    connect(BClose, &QPushButton::clicked, this, &MainWindow::BCloseClick);
    connect(BClearMemo, &QPushButton::clicked, this, &MainWindow::BClearMemoClick);
    connect(BPortSettings, &QPushButton::clicked, this, &MainWindow::BPortSettingsClick);
    connect(m_serial, &SerialPort::rxData, this, &MainWindow::SerialRxData);
    connect(m_serial, &SerialPort::status, this, &MainWindow::SerialStatus);
    connect(&Timer3, &QTimer::timeout, this, &MainWindow::Timer3Timer);
    connect(&m_exchange, &Exchange::busyChanged, this, &MainWindow::applyLamp);
    connect(m_notices, &DeviceNotices::arrived, this, &MainWindow::DeviceArrival);
    connect(m_notices, &DeviceNotices::removed, this, &MainWindow::DeviceRemoval);

    for (const FamilyInfo &info : families()) {
        const Family family = info.family;
        connect(familyRadio(family), &QRadioButton::toggled, this,
                [this, family](bool checked) { familyChanged(family, checked); });
    }
    for (const CommandInfo &command : commandCatalogue()) {
        auto *button = findChild<QPushButton *>(QString::fromLatin1(command.button));
        connect(button, &QPushButton::clicked, this, [this, &command] { commandButtonClick(command); });
    }
    connect(SpeedButton2, &QToolButton::clicked, this, &MainWindow::SpeedButton2Click);
    connect(BtnSend, &QPushButton::clicked, this, &MainWindow::BtnSendClick);
    connect(EditSend, &QLineEdit::returnPressed, this, &MainWindow::BtnSendClick);
    connect(BtnProgram, &QPushButton::clicked, this, &MainWindow::BtnProgramClick);
    connect(BtnVerify, &QPushButton::clicked, this, &MainWindow::BtnVerifyClick);
    connect(BtnView, &QPushButton::clicked, this, &MainWindow::BtnViewClick);
    connect(SpeedButtonFileSel, &QToolButton::clicked, this, &MainWindow::SpeedButtonFileSelClick);
    connect(RadioButton1, &QRadioButton::toggled, this, &MainWindow::RadioButton1Change);
    connect(RadioButton2, &QRadioButton::toggled, this, &MainWindow::RadioButton2Change);
}

// ---------------------------------------------------------------------------------------------------------------
// Connection: open with probe and watchdog, close, status.

void MainWindow::setPortControlsEnabled(bool enabled)
{
    for (QWidget *w : {static_cast<QWidget *>(BPortSettings), static_cast<QWidget *>(BOpen),
                       static_cast<QWidget *>(BClose), static_cast<QWidget *>(SpeedButton2)})
        w->setEnabled(enabled);
}

void MainWindow::setConnectionControlsEnabled(bool enabled)
{
    for (const char *name : ConnectionControls)
        control(QString::fromLatin1(name))->setEnabled(enabled);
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
    Shape1->setLit(lit);
    setHourglass(lit);
}

void MainWindow::showCantOpen()
{
    showCantOpenNotice(this, CantOpenNoticeMs);
}

void MainWindow::BOpenClick()
{
    if (!m_exchange.busy())
        SerialOpen(EditDevice->text());
}

void MainWindow::BCloseClick()
{
    if (!m_exchange.busy())
        SerialClose();
}

void MainWindow::SerialOpen(const QString &name)
{
    setHourglass(true);
    setPortControlsEnabled(false);
    EditDevice->setText(name);
    m_serial->setDevice(name);
    if (!m_serial->open()) {
        m_exchange.clearLamp();
        setHourglass(false);
        showCantOpen();
        m_rules.resetForOpen();
        setPortControlsEnabled(true);
        return;
    }
    m_exchange.clearLamp();
    setHourglass(false);
    m_rules.resetForOpen();
    // The probe goes out now rather than when the event loop next runs: the watchdog's 100 ms count from here.
    m_serial->write(Probe);
    m_serial->flush();
    Timer3.start();
}

void MainWindow::Timer3Timer()
{
    Timer3.stop();
    // Qt hands out a due timer and waiting port data in no fixed order. When the GUI thread was held up (a long
    // paint), the box's answer may have come in time and still wait in the port: it is taken before the verdict.
    if (!m_rules.bannerSeen() && m_serial->bytesWaiting())
        SerialRxData();
    if (!m_rules.bannerSeen()) {
        SerialClose();
        setHourglass(false);
        showCantOpen();
    }
    setPortControlsEnabled(true);
    setHourglass(false);
}

void MainWindow::SerialClose()
{
    m_serial->close();
    m_exchange.clearLamp();
    setHourglass(false);
    ScanComPorts(*m_ports, KnownPorts);
}

QString MainWindow::statusText() const
{
    return StatusBar1->currentMessage();
}

void MainWindow::SerialStatus(int reason, const QString &value)
{
    switch (reason) {
    case HR_SerialClose:
        StatusBar1->showMessage(QStringLiteral("Port ") + value + QStringLiteral(" closed"));
        setConnectionControlsEnabled(false);
        Shape1->setEnabled(false);
        // A port that closed by itself (unplugged, hung up) leaves no reply to wait for.
        m_exchange.clearLamp();
        update();
        break;
    case HR_Connect:
        StatusBar1->showMessage(QStringLiteral("Port ") + value + QStringLiteral(" connected"));
        setConnectionControlsEnabled(true);
        for (const FamilyInfo &info : families()) {
            if (familyRadio(info.family)->isChecked())
                familyChanged(info.family, true);
        }
        Shape1->setEnabled(true);
        update();
        break;
    case HR_Wait:
        StatusBar1->showMessage(QStringLiteral("Wait : ") + value);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Hot-plug: an arrival opens the first new port after a pause; any removal closes the port.

void MainWindow::DeviceArrival()
{
    ScanComPorts(*m_ports, ScannedPorts);
    setHourglass(true);
    setPortControlsEnabled(false);
    // The adapter's driver and udev rules need a moment before the port can be opened.
    QThread::msleep(ArrivalPauseMs);
    SerialOpen(FindNewPort(KnownPorts, ScannedPorts));
    KnownPorts = ScannedPorts;
}

void MainWindow::DeviceRemoval()
{
    SerialClose();
}

// ---------------------------------------------------------------------------------------------------------------
// Receive path and console.

void MainWindow::SerialRxData()
{
    if (m_exchange.state().UploadActive)
        return; // the upload stream reads the port itself
    const QByteArray chunk = m_serial->read();
    const ReceiveRules::Result result = m_rules.take(chunk);
    if (result.action == ReceiveRules::Action::Banner) {
        // The rest of the banner follows within a moment; it is not part of any reply.
        QThread::msleep(100);
        m_serial->read();
        return;
    }
    if (result.action == ReceiveRules::Action::Discard)
        return;
    if (result.prompt)
        m_exchange.clearLamp();
    m_consoleText.insertChunk(chunk);
    Memo->textAppended();
    m_exchange.dataAccepted();
}

void MainWindow::BClearMemoClick()
{
    if (m_exchange.busy())
        return;
    m_consoleText.clear();
    Memo->textCleared();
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
    writeLine(line);
    EditSend->setText(line);
}

void MainWindow::writeLine(const QString &line)
{
    m_rules.lineSent();
    m_serial->write(line.toUtf8() + '\n');
}

bool MainWindow::CheckConnected()
{
    if (statusText().contains(QStringLiteral("connected")))
        return true;
    MsgDlg(QString::fromUtf8(Texts::PortNotConnected));
    m_exchange.EndExchange();
    return false;
}

void MainWindow::sendLineExchange(const QString &line)
{
    m_exchange.BeginExchange();
    SerialWriteCmd(line);
    m_exchange.WaitForReply();
    m_exchange.EndExchange();
}

// ---------------------------------------------------------------------------------------------------------------
// Families and the voltage mode.

void MainWindow::familyChanged(Family family, bool selected)
{
    for (const EnableStep &step : familyToggled(family, selected, selectedFamily()))
        control(step.control)->setEnabled(step.enabled);
}

Family MainWindow::selectedFamily() const
{
    for (const FamilyInfo &info : families()) {
        if (familyRadio(info.family)->isChecked())
            return info.family;
    }
    return Family::p12;
}

QString MainWindow::voltageWord() const
{
    VoltageMode mode = VoltageMode::None;
    if (RadioButtonLVP->isChecked())
        mode = VoltageMode::Lvp;
    if (RadioButtonHVP->isChecked())
        mode = VoltageMode::Hvp;
    if (RadioButtonNone->isChecked())
        mode = VoltageMode::None;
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
    if (!m_exchange.CanStartExchange())
        return;
    if (!CheckConnected())
        return;
    // Erase and osccal exist for some families only; with no line to send there is nothing to wait for.
    if (!commandLine(command, lineInputs())) {
        m_exchange.EndExchange();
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
    sendLineExchange(*commandLine(command, in));
}

void MainWindow::SpeedButton2Click()
{
    if (!m_exchange.CanStartExchange())
        return;
    if (!CheckConnected())
        return;
    askDeviceIfP12();
    m_exchange.BeginExchange();
    // The window is not repainted while the box switches the programming voltage; received text still goes into
    // the console and shows once painting resumes.
    setUpdatesEnabled(false);
    SerialWriteCmd(vppLine(lineInputs()));
    m_exchange.WaitForReply();
    setUpdatesEnabled(true);
    repaint();
    m_exchange.EndExchange();
}

void MainWindow::BtnSendClick()
{
    if (!m_exchange.CanStartExchange())
        return;
    if (!CheckConnected())
        return;
    const QString line = singleLine(EditSend->text());
    if (line.isEmpty()) {
        MsgDlg(QString::fromUtf8(Texts::NoCommand));
        m_exchange.EndExchange();
        return;
    }
    EditSend->clear();
    m_exchange.BeginExchange();
    writeLine(line);
    m_exchange.WaitForReply();
    m_exchange.EndExchange();
}

// ---------------------------------------------------------------------------------------------------------------
// Hex files: program, verify and view on a file on the box, or on a local file streamed to it first.

void MainWindow::fileButtonClick(const QString &word)
{
    if (!m_exchange.CanStartExchange())
        return;
    if (!CheckConnected())
        return;
    const bool self = RadioButton1->isChecked();
    const QString fileName = ComboBoxFile->currentText();
    if (self) {
        const QFileInfo info(fileName);
        if (fileName.isEmpty() || !info.isFile()) {
            MsgDlg(QString::fromUtf8(Texts::FileMissing));
            m_exchange.EndExchange();
            return;
        }
    } else if (fileName.isEmpty()) {
        MsgDlg(QString::fromUtf8(Texts::NoFileName));
        m_exchange.EndExchange();
        return;
    }
    askDeviceIfP12();
    // The family, mode and device are read once, now: the announcement and the line on the stored file both use
    // them, whatever is clicked while the file streams.
    const LineInputs in = lineInputs();
    if (self) {
        if (UploadState == 1) {
            QList<QByteArray> lines;
            if (!readHexLines(fileName, lines)) {
                MsgDlg(QString::fromUtf8(Texts::FileUnreadable));
                m_exchange.EndExchange();
                return;
            }
            if (lines.isEmpty()) {
                MsgDlg(QString::fromUtf8(Texts::FileEmpty));
                m_exchange.EndExchange();
                return;
            }
            m_exchange.lightLamp();
            UploadState = 2;
            UploadHexFile(word, in, lines);
        } else if (UploadState == 2) {
            SendFileCommand(word, in, StoredHexFile);
        }
    } else {
        SendFileCommand(word, in, fileName);
    }
    m_exchange.EndExchange();
}

void MainWindow::SendFileCommand(const QString &word, const LineInputs &in, const QString &fileName)
{
    m_exchange.BeginExchange();
    SerialWriteCmd(fileCommandLine(in, word, fileName));
    m_exchange.WaitForReply();
}

void MainWindow::UploadHexFile(const QString &word, const LineInputs &in, const QList<QByteArray> &lines)
{
    m_exchange.state().UploadActive = 1;
    m_dropKeys = true;
    UploadProgress->setRange(0, int(lines.size()));
    UploadProgress->setValue(0);
    UploadProgress->show();
    UploadProgress->repaint();

    // No events are dispatched during the stream, so the bar is painted by hand; a few times a second is enough,
    // while painting it for every line would cost more than sending the line.
    QElapsedTimer sincePaint;
    sincePaint.start();
    const HexUpload::Result result =
        HexUpload::run(*m_serial, in.family, lines, [&](int sent, int total) {
            UploadProgress->setValue(sent);
            if (sent == total || sincePaint.elapsed() >= ProgressPaintMs) {
                UploadProgress->repaint();
                sincePaint.restart();
            }
        });

    UploadProgress->hide();

    if (result == HexUpload::Result::Silent || result == HexUpload::Result::PortLost) {
        // The stream stopped before its end marker, so temp.hex on the box is partial or stale: the next press
        // streams the file again.
        UploadState = 1;
        m_exchange.state().UploadActive = 0;
        // Nothing of ours runs on the box now, so no prompt will come to put the lamp out.
        m_exchange.clearLamp();
        endKeyDrop();
        MsgDlg(QString::fromUtf8(result == HexUpload::Result::Silent ? Texts::BoxSilent : Texts::PortLost));
        return;
    }
    // The line on the stored file goes out before anything queued during the stream is handled.
    m_exchange.BeginExchange();
    SerialWriteCmd(fileCommandLine(in, word, StoredHexFile));
    m_serial->flush();
    endKeyDrop();
    m_exchange.WaitForReply();
}

void MainWindow::endKeyDrop()
{
    // Keys typed during the stream wait in the queue; dispatch them now while they are still being dropped. Clicks
    // queued meanwhile are handled here too, as they would be in the wait for the reply.
    QCoreApplication::processEvents();
    m_dropKeys = false;
    m_serial->resumeDelivery();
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
    if (RadioButton1->isChecked())
        SpeedButtonFileSelClick();
}

void MainWindow::RadioButton2Change()
{
    if (RadioButton2->isChecked())
        SpeedButtonFileSelClick();
}

void MainWindow::SpeedButtonFileSelClick()
{
    if (!m_exchange.CanStartExchange())
        return;
    UploadState = 0;
    if (RadioButton1->isChecked()) {
        ComboBoxFile->clear();
        ComboBoxFile->setEditText(QString());
        QString fileName;
        if (OpenDialog1->exec() == QDialog::Accepted)
            fileName = OpenDialog1->selectedFiles().value(0);
        if (!fileName.isEmpty())
            UploadState = 1;
        ComboBoxFile->setEditText(fileName);
        return;
    }

    const qsizetype linesBefore = m_consoleText.lineCount();
    m_exchange.BeginExchange();
    SerialWriteCmd(listingLine(selectedFamily()));
    // Past the time-out the wait goes on as long as the reply keeps coming (more than the command's echo arrived).
    const bool replied =
        m_exchange.WaitForListing([&] { return m_consoleText.lineCount() > linesBefore + 1; });
    if (!replied) {
        m_exchange.EndExchange();
        return;
    }
    const QStringList names = sortedFileNames(parseFileListing(m_consoleText.text()));
    const QString text = ComboBoxFile->currentText();
    ComboBoxFile->clear();
    ComboBoxFile->addItems(names);
    if (names.isEmpty())
        ComboBoxFile->setEditText(text);
    else
        ComboBoxFile->setCurrentIndex(0);
    m_exchange.EndExchange();
}

// ---------------------------------------------------------------------------------------------------------------
// Port settings.

void MainWindow::BPortSettingsClick()
{
    if (m_exchange.busy())
        return;
    setPortControlsEnabled(false);
    if (ShowPortSettings(*m_serial, *m_ports, this)) {
        EditDevice->setText(m_serial->device());
        SerialOpen(EditDevice->text());
        m_exchange.clearLamp();
    }
    setPortControlsEnabled(true);
}

// ---------------------------------------------------------------------------------------------------------------
// Closing the window closes the port and ends the program.

void MainWindow::closeEvent(QCloseEvent *event)
{
    m_serial->close();
    QCoreApplication::quit();
    event->accept();
}
