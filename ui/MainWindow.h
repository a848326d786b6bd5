// The main window: the port controls, family and mode choice, command buttons, file choice, free command line,
// Busy lamp, console and status bar, and the handlers that connect them to the serial and command units.
#pragma once

#include "commands/CommandCatalogue.h"
#include "commands/Exchange.h"
#include "commands/Families.h"
#include "serial/ConsoleText.h"
#include "serial/ReceiveRules.h"

#include <QMainWindow>
#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QTimer>

#include <memory>

class QComboBox;
class QFileDialog;
class QFrame;
class QGroupBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QToolButton;
class QWidget;

class BusyLamp;
class ConsoleView;
class DeviceNotices;
class EraseForm;
class MessageForm;
class OsccalForm;
class PortSource;
class SerialPort;
class SubForm;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // ports and notices default to the system's; tests pass scripted ones (the window does not own them).
    explicit MainWindow(PortSource *ports = nullptr, DeviceNotices *notices = nullptr, QWidget *parent = nullptr);
    ~MainWindow() override;

    // --- connection (port open, probe, watchdog, status) ---
    void SerialOpen(const QString &name);
    void SerialClose();
    void BOpenClick();
    void BCloseClick();
    void Timer3Timer();
    void SerialStatus(int reason, const QString &value);

    // --- hot-plug ---
    void DeviceArrival();
    void DeviceRemoval();

    // --- receive path and console ---
    void SerialRxData();
    void BClearMemoClick();

    // --- command exchange ---
    void MsgDlg(const QString &msg);
    void SerialWriteCmd(const QString &cmd);
    bool CheckConnected();

    // --- families ---
    void familyChanged(Family family, bool selected);
    Family selectedFamily() const;
    QString voltageWord() const;

    // --- device commands ---
    void commandButtonClick(const CommandInfo &command);
    void SpeedButton2Click();
    void BtnSendClick();

    // --- hex files and listing ---
    void BtnProgramClick() { fileButtonClick(QStringLiteral("program")); }
    void BtnVerifyClick() { fileButtonClick(QStringLiteral("verify")); }
    void BtnViewClick() { fileButtonClick(QStringLiteral("view")); }
    void SpeedButtonFileSelClick();
    void RadioButton1Change();
    void RadioButton2Change();

    // --- port settings ---
    void BPortSettingsClick();

    // --- state read by tests and by the other handlers ---
    SerialPort &serial() { return *m_serial; }
    Exchange &exchange() { return m_exchange; }
    const ConsoleText &consoleText() const { return m_consoleText; }
    const QStringList &knownPorts() const { return KnownPorts; }
    bool bannerSeen() const { return m_rules.bannerSeen(); }
    int uploadState() const { return UploadState; }
    QString statusText() const;
    SubForm *subForm() const { return m_subForm; }
    EraseForm *eraseForm() const { return m_eraseForm; }
    OsccalForm *osccalForm() const { return m_osccalForm; }
    MessageForm *messageForm() const { return m_messageForm; }

    // How long the "Can't open" notice stays before it closes by itself, and the pause after a device arrival.
    static constexpr int CantOpenNoticeMs = 2000;
    static constexpr int ArrivalPauseMs = 1500;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createControls(); // layout: MainWindowLayout.cpp
    void connectHandlers();
    void FormCreate();

    void setPortControlsEnabled(bool enabled);
    void setConnectionControlsEnabled(bool enabled);
    void setHourglass(bool on);
    void showCantOpen();
    LineInputs lineInputs() const;
    void askDeviceIfP12();
    void sendLineExchange(const QString &line);
    void fileButtonClick(const QString &word);
    void SendFileCommand(const QString &word, const LineInputs &in, const QString &fileName);
    void UploadHexFile(const QString &word, const LineInputs &in, const QList<QByteArray> &lines);
    void endKeyDrop();
    void writeLine(const QString &line);
    void applyLamp(bool lit);
    QWidget *control(const QString &name) const;
    QRadioButton *familyRadio(Family family) const;

public:
    // Controls, named as the rest of the program and its tests refer to them.
    QWidget *Panel1, *Panel2, *Panel3, *Panel4, *Panel5, *Panel6, *Panel7, *Panel8, *Panel9;
    QGroupBox *GroupBox1, *GroupBox2, *GroupBox3;
    QLineEdit *EditSend, *EditDevice;
    QPushButton *BtnSend, *BClearMemo, *BPortSettings, *BOpen, *BClose;
    QToolButton *SpeedButton2, *SpeedButtonFileSel;
    BusyLamp *Shape1;
    ConsoleView *Memo;
    QStatusBar *StatusBar1;
    QProgressBar *UploadProgress;
    QPushButton *BtnID, *BtnErase, *BtnBlank, *BtnDump, *BtnFlash;
    QPushButton *BtnProgram, *BtnVerify, *BtnView;
    QRadioButton *RadioButton1, *RadioButton2;
    QComboBox *ComboBoxFile;
    QRadioButton *RadioButton3, *RadioButton4, *RadioButton5, *RadioButton6, *RadioButton7, *RadioButton8,
        *RadioButton9;
    QPushButton *BtnSelect, *BtnLoader, *BtnHelp;
    QRadioButton *RadioButtonNone, *RadioButtonLVP, *RadioButtonHVP;
    QPushButton *BtnConfig, *BtnExec, *BtnBoot, *BtnData, *BtnOsccal;
    QFileDialog *OpenDialog1;

private:
    std::unique_ptr<PortSource> m_ownPorts;
    std::unique_ptr<DeviceNotices> m_ownNotices;
    PortSource *m_ports;
    DeviceNotices *m_notices;
    SerialPort *m_serial;
    Exchange m_exchange;
    QTimer Timer3;
    ReceiveRules m_rules;
    ConsoleText m_consoleText;
    QStringList KnownPorts;
    QStringList ScannedPorts;
    int UploadState = 0;
    bool m_dropKeys = false;
    bool m_hourglass = false;

    SubForm *m_subForm = nullptr;
    EraseForm *m_eraseForm = nullptr;
    OsccalForm *m_osccalForm = nullptr;
    MessageForm *m_messageForm = nullptr;
};
