// The message dialog: a line of text (or a few, for an upload the box refused) and OK.
#include "MessageForm.h"

#include "Dialogs.h"

#include <QLabel>
#include <QPushButton>

namespace {
// The dialog as laid out for the one-line messages.
constexpr int FormWidth = 286;
constexpr int FormHeight = 92;
constexpr int ButtonLeft = 104;
constexpr int ButtonTop = 48;
// A message of several lines may widen the dialog up to this.
constexpr int WidestForm = 560;
} // namespace

MessageForm::MessageForm(QWidget *parent) : QDialog(parent) {
    setUpDialog(this, "MessageForm", tr("メッセージ"), FormWidth, FormHeight);

    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("Label1"));
    m_text->move(48, 16);
    m_okButton = okButton(this, ButtonLeft, ButtonTop);
    setMessage(QStringLiteral("Label1"));
}

void MessageForm::setMessage(const QString &text) {
    setFixedSize(FormWidth, FormHeight);
    m_okButton->move(ButtonLeft, ButtonTop);
    m_text->setWordWrap(false);
    m_text->setText(text);
    m_text->adjustSize();
    if (text.contains(QLatin1Char('\n'))) {
        // A message of several lines (an upload the box refused, with the box's own words) must be read whole:
        // the dialog grows to hold it and the button moves below it.
        const int margin = m_text->x();
        int textWidth = qMin(m_text->width(), WidestForm - 2 * margin);
        m_text->setWordWrap(true);
        m_text->resize(textWidth, m_text->heightForWidth(textWidth));
        const int formWidth = qMax(FormWidth, textWidth + 2 * margin);
        const int buttonTop = qMax(ButtonTop, m_text->y() + m_text->height() + 12);
        m_okButton->move((formWidth - m_okButton->width()) / 2, buttonTop);
        setFixedSize(formWidth, buttonTop + (FormHeight - ButtonTop));
        return;
    }
    // The label takes the width of its one-line text. A message too long for the dialog is wrapped into the
    // space above the button; the dialog keeps its size.
    const int widest = width() - m_text->x() - 8;
    const int tallest = m_okButton->y() - m_text->y() - 2;
    if (m_text->width() > widest) {
        m_text->setWordWrap(true);
        m_text->resize(widest, qMin(m_text->heightForWidth(widest), tallest));
    }
}
