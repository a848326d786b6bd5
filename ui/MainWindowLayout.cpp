// The main window's controls: places, stacking, captions, hints, colours, fonts and start states.
#include "MainWindow.h"

#include "BusyLamp.h"
#include "ConsoleView.h"
#include "DialogPopupGuard.h"
#include "Dialogs.h"
#include "Fonts.h"

#include <QComboBox>
#include <QFileDialog>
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
QString hintText(const char *hint) {
    return QString::fromUtf8(hint).replace(QLatin1String("\r\n"), QLatin1String("\n"));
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
QRadioButton *radio(QGroupBox *box, const char *name, const char *caption, QRect place, bool checked = false) {
    auto *button = named(new QRadioButton(QString::fromLatin1(caption), box), name, place.translated(GroupBoxInset));
    fitRadioCaption(button);
    button->setChecked(checked);
    button->setEnabled(false);
    return button;
}

QPushButton *button(QWidget *parent, const char *name, const QString &caption, QRect place, const char *hint,
                    bool enabled) {
    auto *pushButton = named(new QPushButton(caption, parent), name, place);
    if (hint)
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
    setWindowTitle(QStringLiteral("Tallowin Ver.5.8"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/tallowin-%1.png").arg(size), QSize(size, size));
    setWindowIcon(icon);

    const QColor formColour = palette().color(QPalette::Window);
    auto *client = new ClientArea(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    client->resize(ClientSize);
    setCentralWidget(client);

    // The areas in stacking order, bottom first: where two overlap, the later one covers the earlier one.
    Panel5 = panel(client, "Panel5", {216, 172, 433, 36}, MoneyGreen);

    Panel1 = panel(client, "Panel1", {221, 40, 428, 132}, LightPink);
    Panel3 = panel(Panel1, "Panel3", {92, 0, 340, 63}, formColour);
    BtnProgram = button(Panel1, "BtnProgram", QStringLiteral("program"), {8, 8, 75, 25},
                        "Blank and program file.hex or stdin to flash (INHX32 format).", false);
    BtnVerify = button(Panel1, "BtnVerify", QStringLiteral("verify"), {8, 40, 75, 25},
                       "Verify file.hex or stdin in flash (INHX32 format).", false);
    BtnView = button(Panel1, "BtnView", QStringLiteral("view"), {8, 72, 75, 25},
                     "View file.hex or stdin (INHX32 format).", false);
    GroupBox1 = groupBox(Panel1, "GroupBox1", {88, 65, 120, 32}, LightPink);
    RadioButton1 = radio(GroupBox1, "RadioButton1", "Self", {8, -8, 37, 19});
    RadioButton2 = radio(GroupBox1, "RadioButton2", "Device", {56, -8, 53, 19}, true);
    fill(RadioButton2, MoneyGreen);
    SpeedButtonFileSel = named(new QToolButton(Panel1), "SpeedButtonFileSel", {8, 104, 24, 24});
    SpeedButtonFileSel->setIcon(QIcon(QStringLiteral(":/icons/folder-open.png")));
    SpeedButtonFileSel->setIconSize(QSize(18, 15));
    SpeedButtonFileSel->setFocusPolicy(Qt::NoFocus);
    SpeedButtonFileSel->setEnabled(false);
    ComboBoxFile = named(new QComboBox(Panel1), "ComboBoxFile", {40, 104, 280, 23});
    ComboBoxFile->setEditable(true);
    // The list holds the names of the box's last listing and nothing else; a typed name is used as typed.
    ComboBoxFile->setCompleter(nullptr);
    ComboBoxFile->setInsertPolicy(QComboBox::NoInsert);
    ComboBoxFile->setEnabled(false);

    Panel7 = panel(client, "Panel7", {440, 96, 217, 42}, formColour);

    Panel2 = panel(client, "Panel2", {7, 40, 118, 136}, CaptionGradient);
    BPortSettings = button(Panel2, "BPortSettings", QStringLiteral("Port Settings"), {8, 7, 104, 26},
                           "Open a dialog form \r\nfor serial port settings", true);
    EditDevice = named(new QLineEdit(Panel2), "EditDevice", {8, 40, 102, 23});
    QFont deviceFont = EditDevice->font();
    deviceFont.setPixelSize(12);
    EditDevice->setFont(deviceFont);
    BOpen = button(Panel2, "BOpen", QStringLiteral("Open"), {8, 72, 104, 25}, "Open the  above serial port ", true);
    BClose = button(Panel2, "BClose", QStringLiteral("Close"), {8, 104, 104, 25}, "Close the serial port", true);

    StatusBar1 = named(new QStatusBar(client), "StatusBar1", {0, 426, 655, StatusBarHeight});
    UploadProgress = new QProgressBar(StatusBar1);
    UploadProgress->setObjectName(QStringLiteral("UploadProgress"));
    UploadProgress->setFixedWidth(160);
    StatusBar1->addPermanentWidget(UploadProgress);
    UploadProgress->hide();

    BClearMemo = button(
        client, "BClearMemo", QStringLiteral("Clear Memo"), {14, 182, 74, 23},
        "Clear the Memo below : \r\nin the memo , you see what is received\r\nfrom the opened serial port", true);
    EditSend = named(new QLineEdit(client), "EditSend", {5, 8, 523, 23});
    EditSend->setEnabled(false);
    BtnSend = button(client, "BtnSend", QStringLiteral("送信"), {536, 8, 75, 25}, nullptr, false);

    Panel4 = panel(client, "Panel4", {132, 40, 90, 168}, MoneyGreen);

    SpeedButton2 = named(new QToolButton(client), "SpeedButton2", {96, 182, 23, 22});
    SpeedButton2->setText(QStringLiteral("Vpp"));
    SpeedButton2->setFont(Fonts::vppButton());
    SpeedButton2->setFocusPolicy(Qt::NoFocus);

    Panel6 = panel(client, "Panel6", {321, 40, 328, 56}, LightYellow);
    GroupBox2 = groupBox(Panel6, "GroupBox2", {8, 0, 314, 50}, PaleYellow);
    QRadioButton **familyButtons[] = {&RadioButton3, &RadioButton4, &RadioButton5, &RadioButton6,
                                      &RadioButton7, &RadioButton8, &RadioButton9};
    for (const FamilyInfo &info : families()) {
        *familyButtons[info.number] = radio(GroupBox2, info.radioButton, info.prefix, {8 + 42 * info.number, 0, 37, 19},
                                            info.family == Family::p12);
    }

    Panel8 = panel(client, "Panel8", {448, 92, 201, 40}, PaleYellow);

    Panel9 = panel(client, "Panel9", {550, 145, 93, 56}, formColour);
    GroupBox3 = groupBox(Panel9, "GroupBox3", {-2, -8, 98, 66}, formColour);
    RadioButtonNone = radio(GroupBox3, "RadioButtonNone", "none", {6, 6, 45, 19}, true);
    RadioButtonLVP = radio(GroupBox3, "RadioButtonLVP", "lvp", {52, -4, 34, 19});
    RadioButtonHVP = radio(GroupBox3, "RadioButtonHVP", "hvp", {52, 20, 38, 19});
    fill(RadioButtonLVP, MoneyGreen);
    fill(RadioButtonHVP, MoneyGreen);

    Shape1 = named(new BusyLamp(client), "Shape1", {620, 10, 20, 20});

    Memo = named(new ConsoleView(client), "Memo", {0, ConsoleTop, 655, 210});

    // The thirteen command buttons take caption and hint from the command catalogue; their places are here.
    struct CommandPlace {
        const char *button;
        QWidget *area;
        QPushButton **member;
        QRect place;
    };
    const CommandPlace commandPlaces[] = {
        {"BtnID", Panel4, &BtnID, {5, 8, 75, 25}},         {"BtnErase", Panel4, &BtnErase, {5, 40, 75, 25}},
        {"BtnBlank", Panel4, &BtnBlank, {5, 72, 75, 25}},  {"BtnDump", Panel4, &BtnDump, {5, 104, 75, 25}},
        {"BtnFlash", Panel4, &BtnFlash, {5, 136, 75, 25}}, {"BtnConfig", Panel5, &BtnConfig, {5, 2, 56, 25}},
        {"BtnExec", Panel5, &BtnExec, {72, 0, 56, 25}},    {"BtnBoot", Panel5, &BtnBoot, {139, 2, 56, 25}},
        {"BtnData", Panel5, &BtnData, {208, 2, 56, 25}},   {"BtnOsccal", Panel5, &BtnOsccal, {272, 2, 56, 25}},
        {"BtnSelect", Panel8, &BtnSelect, {8, 8, 56, 25}}, {"BtnLoader", Panel8, &BtnLoader, {72, 8, 56, 25}},
        {"BtnHelp", Panel8, &BtnHelp, {136, 8, 56, 25}},
    };
    for (const CommandPlace &at : commandPlaces) {
        const CommandInfo *command = findCommand(QString::fromLatin1(at.button));
        Q_ASSERT(command);
        *at.member = button(at.area, at.button, QString::fromUtf8(command->caption), at.place, command->hint, false);
    }

    client->console = Memo;
    client->statusBar = StatusBar1;

    OpenDialog1 = new QFileDialog(this, QStringLiteral("Open existing file"));
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
    // Qt's own dialog behaves the same on every desktop, and tests can drive it.
    OpenDialog1->setOption(QFileDialog::DontUseNativeDialog);
    new DialogPopupGuard(OpenDialog1);

    setMinimumSize(SmallestClient);
    resize(ClientSize);
    centreOnScreen(this);
}
