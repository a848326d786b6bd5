// The main window's handlers: the console, the command buttons, the family choice and program, verify, view. The
// port controls live in PortPanel, the file choice in FileChoice, the upload's bar and Stop button in
// UploadStreamView; the box connection (box/) does the talking; this file gathers widget state, calls it and shows
// the result.
#include "MainWindow.h"

#include "interim/AwaitJob.h"

#include "AutoProgram.h"
#include "BusyLamp.h"
#include "ConsoleView.h"
#include "Dialogs.h"
#include "EraseForm.h"
#include "FileChoice.h"
#include "FileNote.h"
#include "HexFileDrop.h"
#include "MessageForm.h"
#include "OsccalForm.h"
#include "PendingLocalFile.h"
#include "PortPanel.h"
#include "SubForm.h"
#include "UploadFailureText.h"
#include "UploadStreamView.h"
#include "WindowTexts.h"
#include "commands/HexCheck.h"
#include "commands/HexSummary.h"
#include "serial/DeviceNotices.h"
#include "serial/PortSource.h"
#include "serial/UdevDeviceNotices.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QToolButton>

MainWindow::MainWindow(PortSource *ports, DeviceNotices *notices, QWidget *parent)
    : QMainWindow(parent), m_ports(ports ? ports : new SystemPortSource), m_notices(notices), m_box(this) {
    if (!ports)
        m_ownPorts.reset(m_ports);
    if (!m_notices) {
        m_ownNotices = std::make_unique<UdevDeviceNotices>();
        m_notices = m_ownNotices.get();
    }
    createControls();
    m_box.setObjectName(QStringLiteral("connection"));
    m_console->setSource(&m_box.console());
    m_portPanel = new PortPanel(m_box, *m_ports, *m_notices,
                                {m_portName,
                                 {m_portSettingsButton, m_openButton, m_closeButton, m_vppButton},
                                 &m_connectionControls,
                                 m_busyLamp,
                                 m_statusBar},
                                this, [this] { familyChanged(selectedFamily(), true); });
    m_portPanel->setObjectName(QStringLiteral("portPanel"));
    new UploadStreamView(m_box, m_uploadProgress, m_streamStopButton, this);
    m_fileChoice = new FileChoice(
        m_box, m_localFileRadio, m_boxFileRadio, m_fileBox, this, [this] { return selectedFamily(); }, this);
    m_fileChoice->setObjectName(QStringLiteral("fileChoice"));
    connectHandlers();

    // The dialogs exist once for the whole run, so they keep the user's last choices.
    m_subForm = new SubForm(this);
    m_eraseForm = new EraseForm(this);
    m_osccalForm = new OsccalForm(this);
    m_messageForm = new MessageForm(this);
    m_pendingFile = new PendingLocalFile(this);
    HexFileDrop::install(this, m_pendingFile);
    // A file handed over, dropped or given at start is named beside the status text once it is taken.
    m_fileNote = new FileNote(m_statusBar);
    connect(m_pendingFile, &PendingLocalFile::taken, m_fileNote, &FileNote::showFile);
    connect(m_fileChoice, &FileChoice::localFileChosen, this, &MainWindow::onLocalFileChosen);
    m_autoProgram = new AutoProgram(m_box, *m_fileChoice, m_autoProgramBox, m_boxFileRadio, m_fileBox, *m_fileNote,
                                    {[this] { return lineInputs(); }, [this] { return askDeviceIfP12(); },
                                     [this](const FileRequest &request) { return runFileRequest(request); },
                                     [this](const QString &path, const TakenHexFile &content) {
                                         m_fileBox->setToolTip(fileSummary(path, content));
                                     }},
                                    this);
}

MainWindow::~MainWindow() = default;

void MainWindow::connectHandlers() {
    connect(m_openButton, &QPushButton::clicked, m_portPanel, &PortPanel::onOpenClicked);
    connect(m_closeButton, &QPushButton::clicked, m_portPanel, &PortPanel::onCloseClicked);
    connect(m_clearConsoleButton, &QPushButton::clicked, this, &MainWindow::onClearConsoleClicked);
    connect(m_portSettingsButton, &QPushButton::clicked, m_portPanel, &PortPanel::onPortSettingsClicked);
    connect(&m_box, &BoxConnection::lineEchoed, m_commandLine, &QLineEdit::setText);
    // The box connection took the chunk into the console text; the view shows the new end.
    connect(&m_box, &BoxConnection::textAppended, m_console, &ConsoleView::textAppended);

    for (const FamilyInfo &info : families()) {
        const Family family = info.family;
        connect(m_familyRadio[info.number], &QRadioButton::toggled, this,
                [this, family](bool checked) { familyChanged(family, checked); });
    }
    for (std::size_t i = 0; i < commandCatalogue().size(); ++i) {
        const CommandInfo &command = commandCatalogue()[i];
        connect(m_commandButton[i], &QPushButton::clicked, this, [this, &command] { onCommandClicked(command); });
    }
    connect(m_vppButton, &QToolButton::clicked, this, &MainWindow::onVppClicked);
    connect(m_sendButton, &QPushButton::clicked, this, &MainWindow::onSendClicked);
    connect(m_commandLine, &QLineEdit::returnPressed, this, &MainWindow::onSendClicked);
    connect(m_programButton, &QPushButton::clicked, this, &MainWindow::onProgramClicked);
    connect(m_verifyButton, &QPushButton::clicked, this, &MainWindow::onVerifyClicked);
    connect(m_viewButton, &QPushButton::clicked, this, &MainWindow::onViewClicked);
    connect(m_fileChoiceButton, &QToolButton::clicked, m_fileChoice, &FileChoice::onFileChoiceClicked);
}

// ---------------------------------------------------------------------------------------------------------------
// The port (see PortPanel) and the console.

void MainWindow::openPort(const QString &name) {
    m_portPanel->openPort(name);
}

void MainWindow::onClearConsoleClicked() {
    if (m_box.busy())
        return;
    m_box.clearConsole();
    m_console->textCleared();
}

// ---------------------------------------------------------------------------------------------------------------
// Command exchange helpers.

void MainWindow::showMessage(const QString &message) {
    m_messageForm->setMessage(message);
    showModalCentred(m_messageForm, this);
}

bool MainWindow::requireConnected() {
    if (m_box.acceptsCommands())
        return true;
    showMessage(Texts::text(Texts::PortNotConnected));
    return false;
}

// ---------------------------------------------------------------------------------------------------------------
// Families and the voltage mode.

void MainWindow::familyChanged(Family family, bool selected) {
    for (const EnableStep &step : familyToggled(family, selected, selectedFamily()))
        m_familyControl[int(step.control)]->setEnabled(step.enabled);
}

Family MainWindow::selectedFamily() const {
    for (const FamilyInfo &info : families()) {
        if (m_familyRadio[info.number]->isChecked())
            return info.family;
    }
    return Family::p12;
}

QString MainWindow::voltageWord() const {
    // The buttons are looked at in this order and the last selected one wins; exactly one is selected.
    VoltageMode mode = VoltageMode::None;
    for (const VoltageMode candidate : {VoltageMode::Lvp, VoltageMode::Hvp, VoltageMode::None}) {
        if (m_modeRadio[int(candidate)]->isChecked())
            mode = candidate;
    }
    return voltageModeWord(mode);
}

LineInputs MainWindow::lineInputs() const {
    LineInputs in;
    in.family = selectedFamily();
    in.voltageWord = voltageWord();
    in.deviceName = m_subForm->deviceName();
    return in;
}

bool MainWindow::askDeviceIfP12() {
    return selectedFamily() != Family::p12 || showModalCentred(m_subForm, this);
}

// ---------------------------------------------------------------------------------------------------------------
// Device commands.

void MainWindow::onCommandClicked(const CommandInfo &command) {
    if (!m_box.canStartExchange() || !requireConnected())
        return;
    // Erase and osccal exist for some families only; with no line to send there is nothing to wait for.
    if (!BoxConnection::lineFor({LineRequest::Kind::Command, &command, lineInputs()}))
        return;
    // A dialog closed by Escape or its title bar cancels the command: erase and a written calibration value cannot be
    // taken back, so only OK lets them go out. A dismissed device dialog skips the osccal dialog too.
    if (command.asksDevice && !askDeviceIfP12())
        return;
    LineInputs in = lineInputs();
    if (command.rule == CommandRule::Erase) {
        if (!showModalCentred(m_eraseForm, this))
            return;
        in.eraseOption = eraseOption(m_eraseForm->selectedOption(), m_eraseForm->rowText());
    } else if (command.rule == CommandRule::Osccal) {
        if (!showModalCentred(m_osccalForm, this))
            return;
        in.osccalSuffix = osccalSuffix(m_osccalForm->writeSelected(), m_osccalForm->value());
    }
    awaitJob<ExchangeEnd>(m_box, BoxJob::Exchange, [&] {
        m_box.runExchange({LineRequest{LineRequest::Kind::Command, &command, in}});
    });
}

void MainWindow::onVppClicked() {
    if (!m_box.canStartExchange() || !requireConnected() || !askDeviceIfP12())
        return;
    // The window is not repainted while the box switches the programming voltage; received text still goes into
    // the console and shows once painting resumes.
    const QMetaObject::Connection paintingOff =
        connect(&m_box, &BoxConnection::awaitingReply, this, [this] { setUpdatesEnabled(false); });
    awaitJob<ExchangeEnd>(m_box, BoxJob::Exchange, [&] {
        m_box.runExchange({LineRequest{LineRequest::Kind::Vpp, nullptr, lineInputs()}});
    });
    disconnect(paintingOff);
    setUpdatesEnabled(true);
    repaint();
}

void MainWindow::onSendClicked() {
    if (!m_box.canStartExchange() || !requireConnected())
        return;
    LineRequest typed{LineRequest::Kind::Free};
    typed.text = m_commandLine->text();
    if (BoxConnection::lineFor(typed)->isEmpty()) {
        showMessage(Texts::text(Texts::NoCommand));
        return;
    }
    m_commandLine->clear();
    awaitJob<ExchangeEnd>(m_box, BoxJob::Exchange, [&] { m_box.runExchange({typed, false}); });
}

// ---------------------------------------------------------------------------------------------------------------
// Hex files: program, verify and view on a file on the box, or on a local file streamed to it first.

void MainWindow::onFileCommandClicked(const QString &word) {
    if (!m_box.canStartExchange() || !requireConnected())
        return;
    const bool local = m_fileChoice->local();
    const QString fileName = m_fileChoice->fileName();
    switch (BoxConnection::checkFileChoice(local, fileName)) {
    case FileCheck::LocalFileMissing:
        showMessage(Texts::text(Texts::FileMissing));
        return;
    case FileCheck::NoFileName:
        showMessage(Texts::text(Texts::NoFileName));
        return;
    case FileCheck::Ready:
        break;
    }
    if (!askDeviceIfP12())
        return;
    // The family, mode and device are read once, now: the announcement and the line on the stored file both use
    // them, whatever is clicked while the file streams.
    const std::optional<FileOutcome> ran = runFileRequest({word, lineInputs(), local, fileName});
    if (!ran)
        return;
    const FileOutcome &outcome = *ran;
    using Kind = FileOutcome::Kind;
    if (outcome.kind == Kind::Unreadable)
        showMessage(Texts::text(Texts::FileUnreadable) + QLatin1Char('\n') + outcome.problem);
    else if (outcome.kind == Kind::NotHex)
        showMessage(Texts::text(Texts::NotHexFile) + QLatin1Char('\n') + outcome.problem);
    else if (outcome.kind == Kind::Empty)
        showMessage(Texts::text(Texts::FileEmpty));
    else if (outcome.kind == Kind::StreamFailed)
        // Nothing was sent on temp.hex; the core has set the file back to be streamed at the next press.
        showMessage(uploadFailureMessage(outcome.upload, QFileInfo(fileName).fileName(), word));
    else if (outcome.kind == Kind::PortLost)
        // The port went away under the line on the file: whether the box acted on it is unknown.
        showMessage(Texts::text(Texts::PortLost));
}

std::optional<FileOutcome> MainWindow::runFileRequest(const FileRequest &request) {
    const std::optional<FileOutcome> ran =
        awaitJob<FileOutcome>(m_box, BoxJob::FileCommand, [&] { m_box.runFileCommand(request); });
    if (m_closeAfterStream) {
        // Closed during the stream, which has stopped as Stop stops it: nothing more to tell.
        m_box.close();
        QCoreApplication::quit();
        return std::nullopt;
    }
    return ran;
}

void MainWindow::openLocalFile(const QString &path) {
    m_fileChoice->openLocalFile(path);
}

// ---------------------------------------------------------------------------------------------------------------
// Closing the window closes the port and ends the program.

void MainWindow::closeEvent(QCloseEvent *event) {
    if (m_box.streaming()) {
        // The stream ends first as Stop ends it, so that the box leaves its upload mode; the handler that started
        // it then closes the port and ends the program (see runFileRequest).
        m_closeAfterStream = true;
        m_box.stopStream();
        event->ignore();
        return;
    }
    m_box.close();
    QCoreApplication::quit();
    event->accept();
}

// ---------------------------------------------------------------------------------------------------------------
// The chosen file at a glance.

QString MainWindow::fileSummary(const QString &path) const {
    return fileSummary(path, takeLocalHexFile(path, false));
}

QString MainWindow::fileSummary(const QString &path, const TakenHexFile &file) const {
    if (file.verdict != TakenHexFile::Verdict::Taken)
        return QString();
    const HexSummary summary = summarizeHex(file.lines, file.sha256);
    const QString name = QFileInfo(path).fileName();
    if (summary.ranges.isEmpty())
        return tr("%1: no data bytes; sha256 %2").arg(name, summary.shortSha);
    return tr("%1: %2 data bytes in %3; sha256 %4")
        .arg(name, QLocale::c().toString(summary.dataBytes), summary.rangeList(), summary.shortSha);
}

void MainWindow::onLocalFileChosen(const QString &path) {
    const QString summary = fileSummary(path);
    m_fileBox->setToolTip(summary);
    if (!summary.isEmpty())
        m_fileNote->showText(summary, path);
}
