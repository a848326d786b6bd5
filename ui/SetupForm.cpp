// The port settings dialog: the port, listed with the device behind it, and the line settings the port opens with.
#include "SetupForm.h"

#include "serial/LineSettings.h"
#include "serial/PortNames.h"
#include "serial/PortSource.h"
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

    m_portBox = makeComboBox<DropDownComboBox>(box, 8);
    m_baudRateBox = makeComboBox<QComboBox>(box, 40);
    m_dataBitsBox = makeComboBox<QComboBox>(box, 72);
    m_stopBitsBox = makeComboBox<QComboBox>(box, 104);
    m_parityBox = makeComboBox<QComboBox>(box, 136);
    m_flowControlBox = makeComboBox<QComboBox>(box, 168);

    m_okButton = makeButton(this, tr("OK"), 104, buttonFont);
    m_cancelButton = makeButton(this, tr("Cancel"), 200, buttonFont);
    // Members are named by role; each control also carries its usual name, by which tests and inspectors find it.
    const std::pair<QWidget *, const char *> names[] = {
        {box, "GroupBox1"},
        {m_portBox, "ComComboBox1"},
        {m_baudRateBox, "ComComboBox2"},
        {m_dataBitsBox, "ComComboBox3"},
        {m_stopBitsBox, "ComComboBox4"},
        {m_parityBox, "ComComboBox5"},
        {m_flowControlBox, "ComComboBox6"},
        {m_okButton, "Button1"},
        {m_cancelButton, "Button2"},
    };
    for (const auto &[widget, name] : names)
        widget->setObjectName(QString::fromLatin1(name));
    connect(m_okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    setTabOrder(m_portBox, m_baudRateBox);
    setTabOrder(m_baudRateBox, m_dataBitsBox);
    setTabOrder(m_dataBitsBox, m_stopBitsBox);
    setTabOrder(m_stopBitsBox, m_parityBox);
    setTabOrder(m_parityBox, m_flowControlBox);
    setTabOrder(m_flowControlBox, m_okButton);
    setTabOrder(m_okButton, m_cancelButton);
    m_portBox->setFocus();

    connect(m_portBox, &DropDownComboBox::dropDown, this, &SetupForm::onPortListOpening);
    connect(m_portBox, &DropDownComboBox::closeUp, this, &SetupForm::onPortListClosed);

    fillLists(ports);
}

void SetupForm::fillLists(const PortSource &ports) {
    m_portBox->addItems(BuildPortList(ports));
    m_baudRateBox->addItems(baudRateTable().texts);
    m_dataBitsBox->addItems(dataBitsTable().texts);
    m_stopBitsBox->addItems(stopBitsTable().texts);
    m_parityBox->addItems(parityTable().texts);
    m_flowControlBox->addItems(flowControlTable().texts);
}

void SetupForm::onPortListOpening() {
    // An empty box with no current item: closing the list without a choice then picks the first port.
    m_portBox->setCurrentIndex(-1);
    m_portBox->clearEditText();

    // The entries carry the device's name, which is much wider than the box: widen the list to the widest entry.
    const QFontMetrics metrics(m_portBox->font());
    int width = 0;
    for (int i = 0; i < m_portBox->count(); ++i)
        width = qMax(width, metrics.horizontalAdvance(m_portBox->itemText(i)));
    width += 10;
    if (m_portBox->count() > m_portBox->maxVisibleItems())
        width += m_portBox->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_portBox);
    // The list is never narrower than the box itself.
    m_portBox->view()->setMinimumWidth(qMax(width, m_portBox->width()));
}

void SetupForm::onPortListClosed() {
    if (m_portBox->currentIndex() < 0 && m_portBox->count() > 0)
        m_portBox->setCurrentIndex(0);
    // With no ports listed there is nothing to take; the box keeps its text.
    if (m_portBox->currentIndex() >= 0)
        m_portBox->setEditText(portNameFromEntry(m_portBox->itemText(m_portBox->currentIndex())));
}

void SetupForm::keyPressEvent(QKeyEvent *event) {
    // The dialog has no cancel button: Escape does not close it, only Cancel or the window's close button do.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void SetupForm::setChoice(const QString &device, const LineSettings &settings) {
    setBoxText(m_portBox, device);
    setBoxText(m_baudRateBox, baudRateText(settings.baudRate));
    setBoxText(m_dataBitsBox, dataBitsText(settings.dataBits));
    setBoxText(m_stopBitsBox, stopBitsText(settings.stopBits));
    setBoxText(m_parityBox, parityText(settings.parity));
    setBoxText(m_flowControlBox, flowControlText(settings.flowControl));
}

PortChoice SetupForm::choice() const {
    LineSettings settings;
    settings.baudRate = baudRateFromText(m_baudRateBox->currentText());
    settings.dataBits = dataBitsFromText(m_dataBitsBox->currentText());
    settings.stopBits = stopBitsFromText(m_stopBitsBox->currentText());
    settings.parity = parityFromText(m_parityBox->currentText());
    settings.flowControl = flowControlFromText(m_flowControlBox->currentText());
    return {m_portBox->currentText(), settings};
}

std::optional<PortChoice> askPortSettings(const QString &device, const LineSettings &current, const PortSource &ports,
                                          QWidget *over) {
    // A fresh dialog each time lists the ports present now. It is a child of `over` only to be centred over it;
    // it may go with that window if it closes meanwhile.
    QPointer<SetupForm> form = new SetupForm(ports, over);
    form->setChoice(device, current);
    const int result = form->exec();
    if (!form)
        return std::nullopt;
    std::optional<PortChoice> chosen;
    if (result == QDialog::Accepted)
        chosen = form->choice();
    delete form;
    return chosen;
}
