// What the small dialogs share: their frame, the OK button, radio buttons and number fields as laid out, and the
// modal showing centred over the main window.
#include "Dialogs.h"

#include <QCoreApplication>
#include <QFontInfo>
#include <QFontMetrics>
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

} // namespace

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
    auto *button = new QPushButton(QCoreApplication::translate("Dialogs", "OK"), dialog);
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
QRadioButton *dialogRadio(QGroupBox *box, const char *name, const QString &caption, QRect place) {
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

bool showModalCentred(QDialog *dialog, QWidget *over) {
    // Client area over client area: the frames are not known before a window's first showing.
    QRect place(QPoint(), dialog->size());
    place.moveCenter(over ? over->window()->geometry().center() : dialog->screen()->availableGeometry().center());
    dialog->setGeometry(place);
    return dialog->exec() == QDialog::Accepted;
}
