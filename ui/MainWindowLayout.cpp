// The main window's controls: places, stacking, captions, hints, colours, fonts and start states.
#include "MainWindow.h"

#include "BusyLamp.h"
#include "ConsoleView.h"
#include "ControlNames.h"
#include "Dialogs.h"
#include "Fonts.h"
#include "Icons.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QGroupBox>
#include <QIcon>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QToolButton>

namespace {

constexpr QSize ClientSize(655, 450);
constexpr QSize SmallestClient(655, 420);
constexpr int ConsoleTop = 216;
constexpr int StatusBarHeight = 24;

const QColor LightPink(0xFF, 0xD8, 0xFF);
const QColor MoneyGreen(0xC0, 0xDC, 0xC0);
const QColor LightYellow(0xFF, 0xFF, 0xAA);
const QColor PaleYellow(0xFF, 0xFF, 0xC6);
// Windows' "gradient active caption" colour, which the port panel was designed with.
const QColor CaptionGradient(0xB9, 0xD1, 0xEA);

// The window's client area. No layout manager: every control keeps its place, and only the console and the status
// bar follow the window's size.
class ClientArea : public QWidget {
public:
    using QWidget::QWidget;
    QWidget *console = nullptr;
    QWidget *statusBar = nullptr;

protected:
    void resizeEvent(QResizeEvent *) override {
        // The console keeps its top and reaches down to the status bar, which stays at the bottom at full width.
        if (console)
            console->setGeometry(0, ConsoleTop, width(), qMax(0, height() - ConsoleTop - StatusBarHeight));
        if (statusBar)
            statusBar->setGeometry(0, height() - StatusBarHeight, width(), StatusBarHeight);
    }
};

template <typename Widget> Widget *named(Widget *widget, const char *name, QRect place) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(place);
    return widget;
}

// Hints are written with CR LF line breaks; a tooltip breaks lines at LF.
QString hintText(QString hint) {
    return hint.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

// Buttons paint their background in the Button role; an area colour belongs to the Window role.
void fill(QWidget *widget, const QColor &colour) {
    widget->setBackgroundRole(QPalette::Window);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// A plain coloured rectangle without caption or bevel.
QWidget *panel(QWidget *parent, const char *name, QRect place, const QColor &colour) {
    auto *frame = named(new QFrame(parent), name, place);
    frame->setFrameShape(QFrame::NoFrame);
    fill(frame, colour);
    return frame;
}

QGroupBox *groupBox(QWidget *parent, const char *name, QRect place, const QColor &colour) {
    auto *box = named(new QGroupBox(parent), name, place);
    fill(box, colour);
    return box;
}

// Radio buttons start disabled; their place is given in the group box's client area.
QRadioButton *radio(QGroupBox *box, const char *name, const QString &caption, QRect place, bool checked = false) {
    auto *button = named(new QRadioButton(caption, box), name, place.translated(GroupBoxInset));
    fitRadioCaption(button);
    button->setChecked(checked);
    button->setEnabled(false);
    return button;
}

QPushButton *button(QWidget *parent, const char *name, const QString &caption, QRect place, const QString &hint,
                    bool enabled) {
    auto *pushButton = named(new QPushButton(caption, parent), name, place);
    if (!hint.isEmpty())
        pushButton->setToolTip(hintText(hint));
    pushButton->setEnabled(enabled);
    return pushButton;
}

void centreOnScreen(QWidget *window) {
    if (const QScreen *screen = window->screen()) {
        QRect frame(QPoint(), window->size());
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
}

} // namespace

void MainWindow::createControls() {
    setWindowTitle(tr("Tallowin Ver.5.8"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setWindowIcon(applicationIcon());

    const QColor formColour = palette().color(QPalette::Window);
    auto *client = new ClientArea(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    client->resize(ClientSize);
    setCentralWidget(client);

    // The areas in stacking order, bottom first: where two overlap, the later one covers the earlier one.
    QWidget *panel5 = panel(client, "Panel5", {216, 172, 433, 36}, MoneyGreen);

    QWidget *panel1 = panel(client, "Panel1", {221, 40, 428, 132}, LightPink);
    panel(panel1, "Panel3", {92, 0, 340, 63}, formColour);
    m_programButton = button(panel1, "BtnProgram", tr("program"), {8, 8, 75, 25},
                             tr("Blank and program file.hex or stdin to flash (INHX32 format)."), false);
    m_verifyButton = button(panel1, "BtnVerify", tr("verify"), {8, 40, 75, 25},
                            tr("Verify file.hex or stdin in flash (INHX32 format)."), false);
    m_viewButton =
        button(panel1, "BtnView", tr("view"), {8, 72, 75, 25}, tr("View file.hex or stdin (INHX32 format)."), false);
    QGroupBox *groupBox1 = groupBox(panel1, "GroupBox1", {88, 65, 120, 32}, LightPink);
    m_localFileRadio = radio(groupBox1, "RadioButton1", tr("Self"), {8, -8, 37, 19});
    m_boxFileRadio = radio(groupBox1, "RadioButton2", tr("Device"), {56, -8, 53, 19}, true);
    fill(m_boxFileRadio, MoneyGreen);
    m_fileChoiceButton = named(new QToolButton(panel1), "SpeedButtonFileSel", {8, 104, 24, 24});
    QIcon folderIcon(pngPixmap(QStringLiteral(":/icons/folder-open.png")));
    QPixmap folderDouble = pngPixmap(QStringLiteral(":/icons/folder-open@2x.png"));
    folderDouble.setDevicePixelRatio(2); // the same icon for screens scaled by two
    folderIcon.addPixmap(folderDouble);
    m_fileChoiceButton->setIcon(folderIcon);
    m_fileChoiceButton->setIconSize(QSize(18, 15));
    m_fileChoiceButton->setFocusPolicy(Qt::NoFocus);
    m_fileChoiceButton->setEnabled(false);
    m_fileBox = named(new QComboBox(panel1), "ComboBoxFile", {40, 104, 280, 23});
    m_fileBox->setEditable(true);
    // The list holds the names of the box's last listing and nothing else; a typed name is used as typed.
    m_fileBox->setCompleter(nullptr);
    m_fileBox->setInsertPolicy(QComboBox::NoInsert);
    m_fileBox->setEnabled(false);
    // Program on rebuild, at the right end of the file box's place: it belongs to "Self" and is shown only while
    // "Self" is chosen, the file box then giving up that end to it (see AutoProgram). With "Device", as at start, the
    // file box has its whole width.
    m_autoProgramBox = named(new QCheckBox(tr("Auto"), panel1), "CheckBoxAuto", {272, 106, 48, 19});
    m_autoProgramBox->setToolTip(tr("Program the chosen file each time it is rewritten"));
    m_autoProgramBox->hide();

    panel(client, "Panel7", {440, 96, 217, 42}, formColour);

    QWidget *panel2 = panel(client, "Panel2", {7, 40, 118, 136}, CaptionGradient);
    m_portSettingsButton = button(panel2, "BPortSettings", tr("Port Settings"), {8, 7, 104, 26},
                                  tr("Open a dialog form \r\nfor serial port settings"), true);
    m_portName = named(new QLineEdit(panel2), "EditDevice", {8, 40, 102, 23});
    QFont deviceFont = m_portName->font();
    deviceFont.setPixelSize(12);
    m_portName->setFont(deviceFont);
    m_openButton = button(panel2, "BOpen", tr("Open"), {8, 72, 104, 25}, tr("Open the  above serial port "), true);
    m_closeButton = button(panel2, "BClose", tr("Close"), {8, 104, 104, 25}, tr("Close the serial port"), true);

    m_statusBar = named(new QStatusBar(client), "StatusBar1", {0, 426, 655, StatusBarHeight});
    m_uploadProgress = new QProgressBar(m_statusBar);
    m_uploadProgress->setObjectName(QStringLiteral("UploadProgress"));
    // Wide enough for "2002 / 2002 lines, 16 s left"; the status text keeps the left part of the bar.
    m_uploadProgress->setFixedWidth(200);
    m_statusBar->addPermanentWidget(m_uploadProgress);
    m_uploadProgress->hide();
    // Not one of the documented controls: it exists only while a local file streams (see UploadStreamView).
    m_streamStopButton = new QPushButton(m_statusBar);
    m_streamStopButton->setObjectName(QStringLiteral("streamStopButton"));
    m_streamStopButton->setFixedWidth(64);
    m_statusBar->addPermanentWidget(m_streamStopButton);
    m_streamStopButton->hide();

    m_clearConsoleButton = button(
        client, "BClearMemo", tr("Clear Memo"), {14, 182, 74, 23},
        tr("Clear the Memo below : \r\nin the memo , you see what is received\r\nfrom the opened serial port"), true);
    m_commandLine = named(new QLineEdit(client), "EditSend", {5, 8, 523, 23});
    m_commandLine->setEnabled(false);
    m_sendButton = button(client, "BtnSend", tr("送信"), {536, 8, 75, 25}, QString(), false);

    QWidget *panel4 = panel(client, "Panel4", {132, 40, 90, 168}, MoneyGreen);

    m_vppButton = named(new QToolButton(client), "SpeedButton2", {96, 182, 23, 22});
    m_vppButton->setText(tr("Vpp"));
    m_vppButton->setFont(Fonts::vppButton());
    m_vppButton->setFocusPolicy(Qt::NoFocus);

    QWidget *panel6 = panel(client, "Panel6", {321, 40, 328, 56}, LightYellow);
    QGroupBox *groupBox2 = groupBox(panel6, "GroupBox2", {8, 0, 314, 50}, PaleYellow);
    for (const FamilyInfo &info : families()) {
        m_familyRadio[info.number] =
            radio(groupBox2, familyRadioObjectName(info.family).toLatin1().constData(),
                  QString::fromLatin1(info.prefix), {8 + 42 * info.number, 0, 37, 19}, info.family == Family::p12);
    }

    QWidget *panel8 = panel(client, "Panel8", {448, 92, 201, 40}, PaleYellow);

    QWidget *panel9 = panel(client, "Panel9", {550, 145, 93, 56}, formColour);
    QGroupBox *groupBox3 = groupBox(panel9, "GroupBox3", {-2, -8, 98, 66}, formColour);
    m_modeRadio[int(VoltageMode::None)] =
        radio(groupBox3, "RadioButtonNone", QStringLiteral("none"), {6, 6, 45, 19}, true);
    m_modeRadio[int(VoltageMode::Lvp)] = radio(groupBox3, "RadioButtonLVP", QStringLiteral("lvp"), {52, -4, 34, 19});
    m_modeRadio[int(VoltageMode::Hvp)] = radio(groupBox3, "RadioButtonHVP", QStringLiteral("hvp"), {52, 20, 38, 19});
    fill(m_modeRadio[int(VoltageMode::Lvp)], MoneyGreen);
    fill(m_modeRadio[int(VoltageMode::Hvp)], MoneyGreen);

    m_busyLamp = named(new BusyLamp(client), "Shape1", {620, 10, 20, 20});

    m_console = named(new ConsoleView(client), "Memo", {0, ConsoleTop, 655, 210});

    // The thirteen command buttons take caption and hint from the command catalogue; their places are here.
    using C = FamilyControl;
    struct CommandPlace {
        FamilyControl command;
        QWidget *area;
        QRect place;
    };
    const CommandPlace commandPlaces[] = {
        {C::Id, panel4, {5, 8, 75, 25}},      {C::Erase, panel4, {5, 40, 75, 25}},
        {C::Blank, panel4, {5, 72, 75, 25}},  {C::Dump, panel4, {5, 104, 75, 25}},
        {C::Flash, panel4, {5, 136, 75, 25}}, {C::Config, panel5, {5, 2, 56, 25}},
        {C::Exec, panel5, {72, 0, 56, 25}},   {C::Boot, panel5, {139, 2, 56, 25}},
        {C::Data, panel5, {208, 2, 56, 25}},  {C::Osccal, panel5, {272, 2, 56, 25}},
        {C::Select, panel8, {8, 8, 56, 25}},  {C::Loader, panel8, {72, 8, 56, 25}},
        {C::Help, panel8, {136, 8, 56, 25}},
    };
    for (const CommandPlace &at : commandPlaces) {
        const CommandInfo *command = findCommand(at.command);
        Q_ASSERT(command);
        m_commandButton[command - commandCatalogue().data()] =
            button(at.area, controlObjectName(at.command).toLatin1().constData(),
                   QCoreApplication::translate("CommandCatalogue", command->caption), at.place,
                   QCoreApplication::translate("CommandCatalogue", command->hint), false);
    }

    client->console = m_console;
    client->statusBar = m_statusBar;

    // What the family procedures switch, by role.
    m_familyControl[int(C::Program)] = m_programButton;
    m_familyControl[int(C::Verify)] = m_verifyButton;
    m_familyControl[int(C::View)] = m_viewButton;
    m_familyControl[int(C::FileChoice)] = m_fileChoiceButton;
    m_familyControl[int(C::ModeNone)] = m_modeRadio[int(VoltageMode::None)];
    m_familyControl[int(C::ModeLvp)] = m_modeRadio[int(VoltageMode::Lvp)];
    m_familyControl[int(C::ModeHvp)] = m_modeRadio[int(VoltageMode::Hvp)];
    for (std::size_t i = 0; i < commandCatalogue().size(); ++i)
        m_familyControl[int(commandCatalogue()[i].command)] = m_commandButton[i];

    // What follows the connection: enabled when the port reports connected, disabled when it reports closed.
    m_connectionControls = {m_programButton, m_verifyButton,   m_viewButton,  m_fileChoiceButton,
                            m_fileBox,       m_localFileRadio, m_boxFileRadio};
    for (QPushButton *button : m_commandButton)
        m_connectionControls << button;
    m_connectionControls << m_sendButton << m_commandLine;
    for (QRadioButton *radio : m_familyRadio)
        m_connectionControls << radio;
    for (QRadioButton *radio : m_modeRadio)
        m_connectionControls << radio;

    setMinimumSize(SmallestClient);
    resize(ClientSize);
    centreOnScreen(this);
}
