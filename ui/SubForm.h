// The target device dialog: the p12 device name, picked from the list of baseline parts or typed.
#pragma once

#include <QDialog>

class QComboBox;

class SubForm : public QDialog {
    Q_OBJECT
public:
    explicit SubForm(QWidget *parent = nullptr);
    QString deviceName() const; // as typed or picked, used unchanged

private:
    QComboBox *m_deviceBox; // ComboBox1
};
