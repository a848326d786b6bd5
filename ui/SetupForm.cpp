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
    setWindowTitle(tr("Setup"));
    setFixedSize(302, 293);
    // The buttons use the dialog font's size in the family the group box uses.
    const QFont buttonFont = Fonts::meiryo(QFontInfo(font()).pixelSize());

    auto *box = new QGroupBox(tr("Settings"), this);
    box->setFont(Fonts::meiryo(16));
    box->setGeometry(16, 8, 272, 240);

    makeLabel(box, tr("Port"), 8)->setObjectName(QStringLiteral("Label1"));
    makeLabel(box, tr("Baud rate"), 40)->setObjectName(QStringLiteral("Label2"));
    makeLabel(box, tr("Data bits"), 72)->setObjectName(QStringLiteral("Label3"));
    makeLabel(box, tr("Stop bits"), 104)->setObjectName(QStringLiteral("Label4"));
    makeLabel(box, tr("Parity"), 136)->setObjectName(QStringLiteral("Label5"));
    makeLabel(box, tr("Flow control"), 172)->setObjectName(QStringLiteral("Label6"));

    portBox = makeComboBox<DropDownComboBox>(box, 8);
    baudRateBox = makeComboBox<QComboBox>(box, 40);
    dataBitsBox = makeComboBox<QComboBox>(box, 72);
    stopBitsBox = makeComboBox<QComboBox>(box, 104);
    parityBox = makeComboBox<QComboBox>(box, 136);
    flowControlBox = makeComboBox<QComboBox>(box, 168);

    okButton = makeButton(this, tr("OK"), 104, buttonFont);
    cancelButton = makeButton(this, tr("Cancel"), 200, buttonFont);
    // Members are named by role; each control also carries its usual name, by which tests and inspectors find it.
    const std::pair<QWidget *, const char *> names[] = {
        {box, "GroupBox1"},          {portBox, "ComComboBox1"},     {baudRateBox, "ComComboBox2"},
        {dataBitsBox, "ComComboBox3"}, {stopBitsBox, "ComComboBox4"}, {parityBox, "ComComboBox5"},
        {flowControlBox, "ComComboBox6"}, {okButton, "Button1"},     {cancelButton, "Button2"},
    };
    for (const auto &[widget, name] : names)
        widget->setObjectName(QString::fromLatin1(name));
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    setTabOrder(portBox, baudRateBox);
    setTabOrder(baudRateBox, dataBitsBox);
    setTabOrder(dataBitsBox, stopBitsBox);
    setTabOrder(stopBitsBox, parityBox);
    setTabOrder(parityBox, flowControlBox);
    setTabOrder(flowControlBox, okButton);
    setTabOrder(okButton, cancelButton);
    portBox->setFocus();

    connect(portBox, &DropDownComboBox::dropDown, this, &SetupForm::ComComboBox1DropDown);
    connect(portBox, &DropDownComboBox::closeUp, this, &SetupForm::ComComboBox1CloseUp);

    FormCreate(ports);
}

void SetupForm::FormCreate(const PortSource &ports) {
    portBox->addItems(BuildPortList(ports));
    baudRateBox->addItems(BaudRateTexts().texts);
    dataBitsBox->addItems(DataBitsTexts().texts);
    stopBitsBox->addItems(StopBitsTexts().texts);
    parityBox->addItems(ParityTexts().texts);
    flowControlBox->addItems(FlowControlTexts().texts);
}

void SetupForm::ComComboBox1DropDown() {
    // An empty box with no current item: closing the list without a choice then picks the first port.
    portBox->setCurrentIndex(-1);
    portBox->clearEditText();

    // The entries carry the device's name, which is much wider than the box: widen the list to the widest entry.
    const QFontMetrics metrics(portBox->font());
    int width = 0;
    for (int i = 0; i < portBox->count(); ++i)
        width = qMax(width, metrics.horizontalAdvance(portBox->itemText(i)));
    width += 10;
    if (portBox->count() > portBox->maxVisibleItems())
        width += portBox->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, portBox);
    // The list is never narrower than the box itself.
    portBox->view()->setMinimumWidth(qMax(width, portBox->width()));
}

void SetupForm::ComComboBox1CloseUp() {
    if (portBox->currentIndex() < 0 && portBox->count() > 0)
        portBox->setCurrentIndex(0);
    // With no ports listed there is nothing to take; the box keeps its text.
    if (portBox->currentIndex() >= 0)
        portBox->setEditText(portNameFromEntry(portBox->itemText(portBox->currentIndex())));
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

std::optional<PortChoice> askPortSettings(const QString &device, const LineSettings &current,
                                          const PortSource &ports, QWidget *over) {
    // A fresh dialog each time lists the ports present now. It is a child of `over` only to be centred over it;
    // it may go with that window if it closes meanwhile.
    QPointer<SetupForm> form = new SetupForm(ports, over);

    setBoxText(form->portBox, device);
    setBoxText(form->baudRateBox, tableText(BaudRateTexts(), current.BaudRate));
    setBoxText(form->dataBitsBox, tableText(DataBitsTexts(), current.DataBits));
    setBoxText(form->stopBitsBox, tableText(StopBitsTexts(), current.StopBits));
    setBoxText(form->parityBox, tableText(ParityTexts(), current.Parity));
    setBoxText(form->flowControlBox, tableText(FlowControlTexts(), current.FlowControl));

    const int result = form->exec();
    if (!form)
        return std::nullopt;
    std::optional<PortChoice> choice;
    if (result == QDialog::Accepted) {
        LineSettings chosen = current;
        chosen.BaudRate = BaudRateIndex(form->baudRateBox->currentText());
        chosen.DataBits = DataBitsIndex(form->dataBitsBox->currentText());
        chosen.StopBits = StopBitsIndex(form->stopBitsBox->currentText());
        chosen.Parity = ParityIndex(form->parityBox->currentText());
        chosen.FlowControl = FlowControlIndex(form->flowControlBox->currentText());
        choice = PortChoice{form->portBox->currentText(), chosen};
    }
    delete form;
    return choice;
}

bool ShowPortSettings(SerialPort &serial, const PortSource &ports, QWidget *mainWindow) {
    const std::optional<PortChoice> choice = askPortSettings(serial.device(), serial.settings(), ports, mainWindow);
    if (!choice)
        return false;
    serial.close();
    serial.setDevice(choice->device);
    serial.setSettings(choice->settings);
    return true;
}
