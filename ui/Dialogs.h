// What the small dialogs of the main window share. Each dialog (SubForm, EraseForm, OsccalForm, MessageForm) is
// created once and hidden; shown modally, centred over the main window, it keeps the user's last choice.
#pragma once

#include <QDialog>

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

// Shows dialog modally, centred over the main window. True when the user closed it with OK; false when it was
// dismissed (Escape or the title bar's close button), which cancels the command that asked. Either way the dialog
// keeps what it holds.
bool showModalCentred(QDialog *dialog, QWidget *over);

// Fixed size, a title bar with only a close button, kept above other windows.
void setUpDialog(QDialog *dialog, const char *name, const QString &title, int width, int height);
// The "OK" button (objectName Button1) that closes the dialog; not a default button.
QPushButton *okButton(QDialog *dialog, int left, int top);
// A caption-less frame (objectName GroupBox1).
QGroupBox *frame(QDialog *dialog, int left, int top, int width, int height);
// A radio button placed in the group box's client area.
QRadioButton *dialogRadio(QGroupBox *box, const char *name, const QString &caption, QRect place);
// A right-aligned number field (objectName Edit1) starting at "0", placed in the group box's client area.
QLineEdit *numberEdit(QGroupBox *box, QRect place);
// Makes the label's font smaller until its one-line text fits the label's width.
void fitTextToWidth(QLabel *label);
