// The four small dialogs: each builds its controls once; the callers read the controls after a modal showing.
#include "Dialogs.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

namespace {

// The indicator and gap of a radio button as the layouts were designed for: a 13-pixel circle, 3 pixels to the text.
class CompactRadioStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override {
        switch (metric) {
        case PM_ExclusiveIndicatorWidth:
        case PM_ExclusiveIndicatorHeight:
            return 13;
        case PM_RadioButtonLabelSpacing:
            return 3;
        default:
            return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }
};

// Fixed size, a title bar with only a close button, kept above other windows.
void setUpDialog(QDialog *dialog, const char *name, const QString &title, int width, int height) {
    dialog->setObjectName(QString::fromLatin1(name));
    dialog->setWindowTitle(title);
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::WindowStaysOnTopHint);
    dialog->setFixedSize(width, height);
}

// "OK" closes the dialog. It is not a default button: Enter in an edit box must not close the dialog.
QPushButton *okButton(QDialog *dialog, int left, int top) {
    auto *button = new QPushButton(QStringLiteral("OK"), dialog);
    button->setObjectName(QStringLiteral("Button1"));
    button->setGeometry(left, top, 75, 25);
    button->setAutoDefault(false);
    button->setDefault(false);
    QObject::connect(button, &QPushButton::clicked, dialog, &QDialog::accept);
    return button;
}

QGroupBox *frame(QDialog *dialog, int left, int top, int width, int height) {
    auto *box = new QGroupBox(dialog);
    box->setObjectName(QStringLiteral("GroupBox1"));
    box->setGeometry(left, top, width, height);
    return box;
}

// Positions are those of the group box's client area.
QRadioButton *radio(QGroupBox *box, const char *name, const QString &caption, QRect place) {
    auto *button = new QRadioButton(caption, box);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(place.translated(GroupBoxInset));
    fitRadioCaption(button);
    return button;
}

QLineEdit *numberEdit(QGroupBox *box, QRect place) {
    auto *edit = new QLineEdit(QStringLiteral("0"), box);
    edit->setObjectName(QStringLiteral("Edit1"));
    edit->setGeometry(place.translated(GroupBoxInset));
    edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return edit;
}

// Makes the label's font smaller until its one-line text fits the label's width.
void fitTextToWidth(QLabel *label) {
    QFont font = label->font();
    int pixelSize = QFontInfo(font).pixelSize();
    while (pixelSize > 8 && QFontMetrics(font).horizontalAdvance(label->text()) > label->width()) {
        font.setPixelSize(--pixelSize);
    }
    label->setFont(font);
}

} // namespace

void fitRadioCaption(QRadioButton *button) {
    QWidget *top = button->window();
    auto *style = top->findChild<QStyle *>(QStringLiteral("CompactRadioStyle"), Qt::FindDirectChildrenOnly);
    if (!style) {
        style = new CompactRadioStyle;
        style->setObjectName(QStringLiteral("CompactRadioStyle"));
        style->setParent(top);
    }
    button->setStyle(style);
    QFont font = button->font();
    font.setStretch(QFont::SemiCondensed);
    button->setFont(font);
}

void showModalCentred(QDialog *dialog, QWidget *over) {
    // Client area over client area: the frames are not known before a window's first showing.
    QRect place(QPoint(), dialog->size());
    place.moveCenter(over ? over->window()->geometry().center() : dialog->screen()->availableGeometry().center());
    dialog->setGeometry(place);
    dialog->exec();
}

SubForm::SubForm(QWidget *parent) : QDialog(parent) {
    setUpDialog(this, "SubForm", QStringLiteral("ターゲットデバイス"), 315, 122);

    Label1 = new QLabel(QStringLiteral("ターゲットデバイス："), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(32, 28, 92, 15);
    fitTextToWidth(Label1);

    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setGeometry(128, 24, 152, 23);
    ComboBox1->setEditable(true);
    // A typed name is used as typed: no completion changes it, Enter neither matches it to an entry of another
    // case nor adds it to the list.
    ComboBox1->setCompleter(nullptr);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->addItems({
        QStringLiteral("PIC12F508"),
        QStringLiteral("PIC12F509"),
        QStringLiteral("PIC16F505"),
        QStringLiteral("PIC12F510"),
        QStringLiteral("PIC16F506"),
        QStringLiteral("PIC10F200"),
        QStringLiteral("PIC10F202"),
        QStringLiteral("PIC10F204"),
        QStringLiteral("PIC10F206"),
        QStringLiteral("PIC16F54"),
        QStringLiteral("PIC16F57"),
        QStringLiteral("PIC16F59"),
        QStringLiteral("PIC10F220"),
        QStringLiteral("PIC10F222"),
        QStringLiteral("PIC12F519"),
        QStringLiteral("PIC16F570"),
        QStringLiteral("PIC16F527"),
        QStringLiteral("PIC16F526"),
    });
    ComboBox1->setCurrentIndex(-1);
    ComboBox1->setEditText(QString());

    Button1 = okButton(this, 120, 72);
}

QString SubForm::deviceName() const {
    return ComboBox1->currentText();
}

EraseForm::EraseForm(QWidget *parent) : QDialog(parent) {
    setUpDialog(this, "EraseForm", QStringLiteral("erase"), 320, 141);

    GroupBox1 = frame(this, 40, 16, 248, 80);
    RadioButton1 = radio(GroupBox1, "RadioButton1", QStringLiteral("flash"), {8, 0, 45, 19});
    RadioButton2 = radio(GroupBox1, "RadioButton2", QStringLiteral("id"), {72, 0, 30, 19});
    RadioButton3 = radio(GroupBox1, "RadioButton3", QStringLiteral("config"), {128, 0, 54, 19});
    RadioButton4 = radio(GroupBox1, "RadioButton4", QStringLiteral("eeprom"), {8, 28, 60, 19});
    RadioButton5 = radio(GroupBox1, "RadioButton5", QStringLiteral("row"), {88, 28, 40, 19});
    RadioButton1->setChecked(true);
    // The row count stands beside "row" and stays editable whichever option is selected.
    Edit1 = numberEdit(GroupBox1, {136, 28, 63, 23});

    Button1 = okButton(this, 120, 104);
}

int EraseForm::selectedOption() const {
    const QRadioButton *options[] = {RadioButton1, RadioButton2, RadioButton3, RadioButton4, RadioButton5};
    for (int i = 0; i < 5; ++i) {
        if (options[i]->isChecked())
            return i;
    }
    return 0;
}

QString EraseForm::rowText() const {
    return Edit1->text();
}

OsccalForm::OsccalForm(QWidget *parent) : QDialog(parent) {
    setUpDialog(this, "OsccalForm", QStringLiteral("OsccalForm"), 320, 154);

    GroupBox1 = frame(this, 40, 24, 241, 64);
    RadioButton1 = radio(GroupBox1, "RadioButton1", QStringLiteral("read"), {15, 7, 43, 19});
    RadioButton2 = radio(GroupBox1, "RadioButton2", QStringLiteral("write"), {80, 7, 46, 19});
    RadioButton1->setChecked(true);
    Edit1 = numberEdit(GroupBox1, {136, 7, 79, 23});

    Button1 = okButton(this, 120, 104);
}

bool OsccalForm::writeSelected() const {
    return RadioButton2->isChecked();
}

QString OsccalForm::value() const {
    return Edit1->text();
}

MessageForm::MessageForm(QWidget *parent) : QDialog(parent) {
    setUpDialog(this, "MessageForm", QStringLiteral("メッセージ"), 286, 92);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(48, 16);
    Button1 = okButton(this, 104, 48);
    setMessage(QStringLiteral("Label1"));
}

void MessageForm::setMessage(const QString &text) {
    // The label takes the width of its one-line text. A message too long for the dialog is wrapped into the
    // space above the button; the dialog keeps its size.
    const int widest = width() - Label1->x() - 8;
    const int tallest = Button1->y() - Label1->y() - 2;
    Label1->setWordWrap(false);
    Label1->setText(text);
    Label1->adjustSize();
    if (Label1->width() > widest) {
        Label1->setWordWrap(true);
        Label1->resize(widest, qMin(Label1->heightForWidth(widest), tallest));
    }
}
