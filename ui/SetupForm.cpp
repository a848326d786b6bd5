// The port settings dialog: the port, listed with the device behind it, and the line settings the port opens with.
#include "SetupForm.h"

#include "serial/LineSettings.h"
#include "serial/PortNames.h"
#include "serial/PortSource.h"
#include "serial/SerialPort.h"
#include "ui/Fonts.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

void DropDownComboBox::showPopup() {
    emit dropDown();
    // Every way the list closes (an item clicked, Escape, a click elsewhere, the window losing focus) hides the
    // popup window, so its Hide event is the one place to notice closing.
    view()->window()->installEventFilter(this);
    m_open = true;
    QComboBox::showPopup();
}

bool DropDownComboBox::eventFilter(QObject *watched, QEvent *event) {
    if (m_open && event->type() == QEvent::Hide && watched == view()->window()) {
        m_open = false;
        // The popup hides before the clicked item becomes the current one; report once that has happened.
        QTimer::singleShot(0, this, &DropDownComboBox::closeUp);
    }
    return QComboBox::eventFilter(watched, event);
}

namespace {

// Rows a drop-down list shows before it scrolls; the port list's width allows for a scroll bar above this.
constexpr int DropDownRows = 8;

// The group box's controls, as the layout gives their positions: counted from the box's client area.
QRect inBox(int left, int top, int width, int height) {
    return QRect(QPoint(left, top) + SetupForm::GroupBoxInset, QSize(width, height));
}

QLabel *makeLabel(QWidget *box, const QString &text, int top) {
    auto *label = new QLabel(text, box);
    label->setFont(Fonts::meiryo(15));
    label->adjustSize(); // a label as wide and high as its text
    label->move(inBox(8, top, 0, 0).topLeft());
    return label;
}

template <typename Box> Box *makeComboBox(QWidget *box, int top) {
    auto *combo = new Box(box);
    combo->setEditable(true);
    // The typed text is taken as it stands: no completion changes it and Enter adds nothing to the list.
    combo->setCompleter(nullptr);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setMaxVisibleItems(DropDownRows);
    combo->setFont(Fonts::hgGothicM(16));
    combo->setGeometry(inBox(120, top, 136, 24));
    return combo;
}

QPushButton *makeButton(QWidget *form, const QString &text, int left, const QFont &font) {
    auto *button = new QPushButton(text, form);
    button->setFont(font);
    // Neither button is the default: Enter in a box must not close the dialog.
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setGeometry(left, 254, 80, 26);
    return button;
}

// Sets a box's text and, when the text is one of its items, makes that item the current one, so the opened
// list starts there.
void setBoxText(QComboBox *box, const QString &text) {
    box->setCurrentIndex(box->findText(text, Qt::MatchFixedString));
    box->setEditText(text);
}

} // namespace

SetupForm::SetupForm(const PortSource &ports, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint) {
    setWindowTitle(QStringLiteral("Setup"));
    setFixedSize(302, 293);
    // The buttons use the dialog font's size in the family the group box uses.
    const QFont buttonFont = Fonts::meiryo(QFontInfo(font()).pixelSize());

    GroupBox1 = new QGroupBox(QStringLiteral("Settings"), this);
    GroupBox1->setFont(Fonts::meiryo(16));
    GroupBox1->setGeometry(16, 8, 272, 240);

    Label1 = makeLabel(GroupBox1, QStringLiteral("Port"), 8);
    Label2 = makeLabel(GroupBox1, QStringLiteral("Baud rate"), 40);
    Label3 = makeLabel(GroupBox1, QStringLiteral("Data bits"), 72);
    Label4 = makeLabel(GroupBox1, QStringLiteral("Stop bits"), 104);
    Label5 = makeLabel(GroupBox1, QStringLiteral("Parity"), 136);
    Label6 = makeLabel(GroupBox1, QStringLiteral("Flow control"), 172);

    ComComboBox1 = makeComboBox<DropDownComboBox>(GroupBox1, 8);
    ComComboBox2 = makeComboBox<QComboBox>(GroupBox1, 40);
    ComComboBox3 = makeComboBox<QComboBox>(GroupBox1, 72);
    ComComboBox4 = makeComboBox<QComboBox>(GroupBox1, 104);
    ComComboBox5 = makeComboBox<QComboBox>(GroupBox1, 136);
    ComComboBox6 = makeComboBox<QComboBox>(GroupBox1, 168);

    Button1 = makeButton(this, QStringLiteral("OK"), 104, buttonFont);
    Button2 = makeButton(this, QStringLiteral("Cancel"), 200, buttonFont);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

    setTabOrder(ComComboBox1, ComComboBox2);
    setTabOrder(ComComboBox2, ComComboBox3);
    setTabOrder(ComComboBox3, ComComboBox4);
    setTabOrder(ComComboBox4, ComComboBox5);
    setTabOrder(ComComboBox5, ComComboBox6);
    setTabOrder(ComComboBox6, Button1);
    setTabOrder(Button1, Button2);
    ComComboBox1->setFocus();

    connect(ComComboBox1, &DropDownComboBox::dropDown, this, &SetupForm::ComComboBox1DropDown);
    connect(ComComboBox1, &DropDownComboBox::closeUp, this, &SetupForm::ComComboBox1CloseUp);

    FormCreate(ports);
}

void SetupForm::FormCreate(const PortSource &ports) {
    ComComboBox1->addItems(BuildPortList(ports));
    ComComboBox2->addItems(BaudRateTexts().texts);
    ComComboBox3->addItems(DataBitsTexts().texts);
    ComComboBox4->addItems(StopBitsTexts().texts);
    ComComboBox5->addItems(ParityTexts().texts);
    ComComboBox6->addItems(FlowControlTexts().texts);
}

void SetupForm::ComComboBox1DropDown() {
    // An empty box with no current item: closing the list without a choice then picks the first port.
    ComComboBox1->setCurrentIndex(-1);
    ComComboBox1->clearEditText();

    // The entries carry the device's name, which is much wider than the box: widen the list to the widest entry.
    const QFontMetrics metrics(ComComboBox1->font());
    int width = 0;
    for (int i = 0; i < ComComboBox1->count(); ++i)
        width = qMax(width, metrics.horizontalAdvance(ComComboBox1->itemText(i)));
    width += 10;
    if (ComComboBox1->count() > ComComboBox1->maxVisibleItems())
        width += ComComboBox1->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, ComComboBox1);
    // The list is never narrower than the box itself.
    ComComboBox1->view()->setMinimumWidth(qMax(width, ComComboBox1->width()));
}

void SetupForm::ComComboBox1CloseUp() {
    if (ComComboBox1->currentIndex() < 0 && ComComboBox1->count() > 0)
        ComComboBox1->setCurrentIndex(0);
    // With no ports listed there is nothing to take; the box keeps its text.
    if (ComComboBox1->currentIndex() >= 0)
        ComComboBox1->setEditText(portNameFromEntry(ComComboBox1->itemText(ComComboBox1->currentIndex())));
}

void SetupForm::keyPressEvent(QKeyEvent *event) {
    // The dialog has no cancel button: Escape does not close it, only Cancel or the window's close button do.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

namespace {

QString tableText(const SettingTable &table, int index) {
    return table.texts.value(index);
}

} // namespace

bool ShowPortSettings(SerialPort &serial, const PortSource &ports, QWidget *mainWindow) {
    // A fresh dialog each time lists the ports present now. It is a child of the main window only to be
    // centred over it; it may go with the window if that closes meanwhile.
    QPointer<SetupForm> form = new SetupForm(ports, mainWindow);

    const LineSettings current = serial.settings();
    setBoxText(form->ComComboBox1, serial.device());
    setBoxText(form->ComComboBox2, tableText(BaudRateTexts(), current.BaudRate));
    setBoxText(form->ComComboBox3, tableText(DataBitsTexts(), current.DataBits));
    setBoxText(form->ComComboBox4, tableText(StopBitsTexts(), current.StopBits));
    setBoxText(form->ComComboBox5, tableText(ParityTexts(), current.Parity));
    setBoxText(form->ComComboBox6, tableText(FlowControlTexts(), current.FlowControl));

    const int result = form->exec();
    if (!form)
        return false;
    const bool accepted = result == QDialog::Accepted;
    if (accepted) {
        serial.close();
        serial.setDevice(form->ComComboBox1->currentText());
        LineSettings chosen = current;
        chosen.BaudRate = BaudRateIndex(form->ComComboBox2->currentText());
        chosen.DataBits = DataBitsIndex(form->ComComboBox3->currentText());
        chosen.StopBits = StopBitsIndex(form->ComComboBox4->currentText());
        chosen.Parity = ParityIndex(form->ComComboBox5->currentText());
        chosen.FlowControl = FlowControlIndex(form->ComComboBox6->currentText());
        serial.setSettings(chosen);
    }
    delete form;
    return accepted;
}
