// The erase options dialog: what the erase command clears, or which row.
#pragma once

#include <QDialog>

#include <array>

class QLineEdit;
class QRadioButton;

class EraseForm : public QDialog {
    Q_OBJECT
public:
    explicit EraseForm(QWidget *parent = nullptr);
    int selectedOption() const; // 0 flash, 1 id, 2 config, 3 eeprom, 4 row
    QString rowText() const;    // the row number as typed

private:
    std::array<QRadioButton *, 5> m_option; // RadioButton1 .. RadioButton5
    QLineEdit *m_rowEdit;                   // Edit1
};
