// The message dialog: one line of text and OK.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class MessageForm : public QDialog {
    Q_OBJECT
public:
    explicit MessageForm(QWidget *parent = nullptr);
    void setMessage(const QString &text);

private:
    QLabel *m_text;          // Label1
    QPushButton *m_okButton; // Button1
};
