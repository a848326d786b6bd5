// The four small dialogs of the main window: target device, erase options, oscillator calibration and message.
// Each is created once and hidden; shown modally, centred over the main window, it keeps the user's last choice.
#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QGroupBox;

// Where a group box's client area begins inside the box: the positions of the controls in a group box are given
// from there, so a control at (8, -8) of the client area sits at (10, 7) of the QGroupBox.
inline constexpr QPoint GroupBoxInset{2, 15};

// The radio buttons were laid out for a small indicator, a narrow gap and a narrow font; gives button such metrics
// so that its caption fits the width it was given.
void fitRadioCaption(QRadioButton *button);

// Shows dialog modally, centred over the main window.
void showModalCentred(QDialog *dialog, QWidget *over);

class SubForm : public QDialog {
    Q_OBJECT
public:
    explicit SubForm(QWidget *parent = nullptr);
    QString deviceName() const; // the text of ComboBox1, as typed or picked
    QLabel *Label1;
    QComboBox *ComboBox1;
    QPushButton *Button1;
};

class EraseForm : public QDialog {
    Q_OBJECT
public:
    explicit EraseForm(QWidget *parent = nullptr);
    int selectedOption() const; // 0 flash, 1 id, 2 config, 3 eeprom, 4 row
    QString rowText() const;    // the text of Edit1
    QGroupBox *GroupBox1;
    QRadioButton *RadioButton1, *RadioButton2, *RadioButton3, *RadioButton4, *RadioButton5;
    QLineEdit *Edit1;
    QPushButton *Button1;
};

class OsccalForm : public QDialog {
    Q_OBJECT
public:
    explicit OsccalForm(QWidget *parent = nullptr);
    bool writeSelected() const;
    QString value() const; // the text of Edit1
    QGroupBox *GroupBox1;
    QRadioButton *RadioButton1, *RadioButton2;
    QLineEdit *Edit1;
    QPushButton *Button1;
};

class MessageForm : public QDialog {
    Q_OBJECT
public:
    explicit MessageForm(QWidget *parent = nullptr);
    void setMessage(const QString &text);
    QLabel *Label1;
    QPushButton *Button1;
};
