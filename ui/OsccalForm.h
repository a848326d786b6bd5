// The oscillator calibration dialog: read the value, or write the one typed.
#pragma once

#include <QDialog>

class QLineEdit;
class QRadioButton;

class OsccalForm : public QDialog {
    Q_OBJECT
public:
    explicit OsccalForm(QWidget *parent = nullptr);
    bool writeSelected() const;
    QString value() const; // as typed

private:
    QRadioButton *m_readRadio;  // RadioButton1
    QRadioButton *m_writeRadio; // RadioButton2
    QLineEdit *m_valueEdit;     // Edit1
};
