// The main window: the port controls, family and mode choice, command buttons, file choice, free command line,
// Busy lamp, console and status bar. Its handlers gather widget state, call the box connection and show the result.
#pragma once

#include "box/BoxConnection.h"
#include "commands/CommandCatalogue.h"
#include "commands/Families.h"

#include <QByteArray>
#include <QList>
#include <QMainWindow>

#include <array>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QToolButton;
class QWidget;

class AutoProgram;
class BusyLamp;
class FileNote;
class ConsoleView;
class DeviceNotices;
class EraseForm;
class FileChoice;
class PortPanel;
class MessageForm;
class OsccalForm;
class PortSource;
class PendingLocalFile;
class SubForm;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // ports and notices default to the system's; tests pass scripted ones (the window does not own them).
    explicit MainWindow(PortSource *ports = nullptr, DeviceNotices *notices = nullptr, QWidget *parent = nullptr);
    ~MainWindow() override;

    // --- the port (its controls, status texts and hot-plug handling live in PortPanel) ---
    // Opens the named port as the open button does with that name in the port box.
    void openPort(const QString &name);
    // Where a file handed to the window from outside (a second start, a drop, the file given at start) waits until
    // the window is idle.
    PendingLocalFile &pendingLocalFile() const { return *m_pendingFile; }

    // The message dialog with this text, centred over the window.
    void showMessage(const QString &message);

    // --- families ---
    Family selectedFamily() const;
    QString voltageWord() const;

    // --- hex files ---
    // What the file dialog's return of path does, without the dialog: "Self" chosen, path in the file box, the file
    // to be streamed at the next press. Files handed over from outside (a second start, a drop) come in here.
    void openLocalFile(const QString &path);

    // --- state ---
    // The connection to the box, for reading its state (lamp, console text, chosen file, port).
    const BoxConnection &connection() const { return m_box; }

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    // The controls' handlers, connected in connectHandlers(); tests press the controls by their objectNames.
    void onClearConsoleClicked();
    void familyChanged(Family family, bool selected);
    void onCommandClicked(const CommandInfo &command);
    void onVppClicked();
    void onSendClicked();
    void onProgramClicked() { onFileCommandClicked(QStringLiteral("program")); }
    void onVerifyClicked() { onFileCommandClicked(QStringLiteral("verify")); }
    void onViewClicked() { onFileCommandClicked(QStringLiteral("view")); }

private:
    // Tests that need what no click can do (a handler reached while its button is disabled, a radio's late loss of
    // selection) go through tests/support/MainWindowPeer.h.
    friend class MainWindowPeer;

    // Shows the "not connected" message when no port is connected; false then.
    bool requireConnected();
    void createControls(); // layout: MainWindowLayout.cpp
    void connectHandlers();

    LineInputs lineInputs() const;
    // The device dialog for p12; false when the user dismissed it, and the command is not to go ahead.
    bool askDeviceIfP12();
    void onFileCommandClicked(const QString &word);
    // Runs a file command as a press does; nothing when the window was closed during its stream (the port is then
    // closed and the program ends).
    std::optional<FileOutcome> runFileRequest(const FileRequest &request);
    // A local file was chosen: its summary goes to the file box's tooltip and, for a few seconds, beside the status
    // text; empty when the file cannot be read.
    void onLocalFileChosen(const QString &path);
    QString fileSummary(const QString &path) const;
    // The same of content already read (an automatic run's content as it settled).
    QString fileSummary(const QString &path, const TakenHexFile &file) const;

    // The window was closed during a stream: the stream stops, and then the program ends.
    bool m_closeAfterStream = false;

    std::unique_ptr<PortSource> m_ownPorts;
    std::unique_ptr<DeviceNotices> m_ownNotices;
    PortSource *m_ports;
    DeviceNotices *m_notices;
    BoxConnection m_box;
    FileChoice *m_fileChoice = nullptr;
    PortPanel *m_portPanel = nullptr;

    // Controls by role; each carries its documented name as objectName (see MainWindowLayout.cpp).
    QLineEdit *m_commandLine = nullptr;  // EditSend: the free command line, also the echo of the last line
    QPushButton *m_sendButton = nullptr; // BtnSend
    QLineEdit *m_portName = nullptr;     // EditDevice
    QPushButton *m_portSettingsButton = nullptr, *m_openButton = nullptr, *m_closeButton = nullptr;
    QToolButton *m_vppButton = nullptr;          // SpeedButton2
    QPushButton *m_clearConsoleButton = nullptr; // BClearMemo
    BusyLamp *m_busyLamp = nullptr;              // Shape1
    ConsoleView *m_console = nullptr;            // Memo
    QStatusBar *m_statusBar = nullptr;           // StatusBar1
    QProgressBar *m_uploadProgress = nullptr;
    QPushButton *m_streamStopButton = nullptr; // beside the progress bar, shown while a local file streams
    std::array<QPushButton *, CommandCount> m_commandButton{}; // in the order of commandCatalogue()
    QPushButton *m_programButton = nullptr, *m_verifyButton = nullptr, *m_viewButton = nullptr;
    QRadioButton *m_localFileRadio = nullptr;  // RadioButton1, "Self"
    QRadioButton *m_boxFileRadio = nullptr;    // RadioButton2, "Device"
    QToolButton *m_fileChoiceButton = nullptr; // SpeedButtonFileSel
    QComboBox *m_fileBox = nullptr;            // ComboBoxFile
    QCheckBox *m_autoProgramBox = nullptr;     // CheckBoxAuto: program on rebuild, shown with "Self"
    PendingLocalFile *m_pendingFile = nullptr; // a handed or dropped file until the window is idle
    FileNote *m_fileNote = nullptr;            // notes beside the status text
    AutoProgram *m_autoProgram = nullptr;
    std::array<QRadioButton *, 7> m_familyRadio{}; // RadioButton3 .. RadioButton9, by Family
    std::array<QRadioButton *, 3> m_modeRadio{};   // RadioButtonNone, RadioButtonLVP, RadioButtonHVP, by VoltageMode
    std::array<QWidget *, FamilyControlCount> m_familyControl{}; // what each family governs
    QList<QWidget *> m_connectionControls;                       // enabled while a port is connected

    SubForm *m_subForm = nullptr;
    EraseForm *m_eraseForm = nullptr;
    OsccalForm *m_osccalForm = nullptr;
    MessageForm *m_messageForm = nullptr;
};
