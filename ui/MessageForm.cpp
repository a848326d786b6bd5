// The message dialog: one line of text and OK.
#include "MessageForm.h"

#include "Dialogs.h"

#include <QLabel>
#include <QPushButton>

MessageForm::MessageForm(QWidget *parent) : QDialog(parent) {
    setUpDialog(this, "MessageForm", QStringLiteral("メッセージ"), 286, 92);

    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("Label1"));
    m_text->move(48, 16);
    m_okButton = okButton(this, 104, 48);
    setMessage(QStringLiteral("Label1"));
}

void MessageForm::setMessage(const QString &text) {
    // The label takes the width of its one-line text. A message too long for the dialog is wrapped into the
    // space above the button; the dialog keeps its size.
    const int widest = width() - m_text->x() - 8;
    const int tallest = m_okButton->y() - m_text->y() - 2;
    m_text->setWordWrap(false);
    m_text->setText(text);
    m_text->adjustSize();
    if (m_text->width() > widest) {
        m_text->setWordWrap(true);
        m_text->resize(widest, qMin(m_text->heightForWidth(widest), tallest));
    }
}
