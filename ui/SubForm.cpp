// The target device dialog: the p12 device name, picked from the list of baseline parts or typed.
#include "SubForm.h"

#include "Dialogs.h"

#include <QComboBox>
#include <QLabel>

SubForm::SubForm(QWidget *parent) : QDialog(parent) {
    setUpDialog(this, "SubForm", tr("ターゲットデバイス"), 315, 122);

    auto *label = new QLabel(tr("ターゲットデバイス："), this);
    label->setObjectName(QStringLiteral("Label1"));
    label->setGeometry(32, 28, 92, 15);
    fitTextToWidth(label);

    m_deviceBox = new QComboBox(this);
    m_deviceBox->setObjectName(QStringLiteral("ComboBox1"));
    m_deviceBox->setGeometry(128, 24, 152, 23);
    m_deviceBox->setEditable(true);
    // A typed name is used as typed: no completion changes it, Enter neither matches it to an entry of another
    // case nor adds it to the list.
    m_deviceBox->setCompleter(nullptr);
    m_deviceBox->setInsertPolicy(QComboBox::NoInsert);
    m_deviceBox->addItems({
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
    m_deviceBox->setCurrentIndex(-1);
    m_deviceBox->setEditText(QString());

    okButton(this, 120, 72);
}

QString SubForm::deviceName() const {
    return m_deviceBox->currentText();
}
