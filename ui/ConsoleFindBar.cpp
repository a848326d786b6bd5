// The console's find bar: a row of controls along the console's bottom edge; the console does the finding.
#include "ConsoleFindBar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

// Collects a pattern and a case choice and turns the user's actions into signals, without
// searching anything itself. Editing the text and toggling the case both emit patternChanged(),
// which carries no values, so a receiver has to read pattern() and caseSensitivity() afterwards.
// The result comes back through showCount(). Steps are requested by the buttons or by Enter in the
// field, and closing by the button or Escape; the bar only emits closeRequested() and does not
// hide itself.
ConsoleFindBar::ConsoleFindBar(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ConsoleFindBar"));
    // A plain child widget paints no background, so what lies beneath would show between the
    // controls.
    setAutoFillBackground(true);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 1, 2, 1);
    layout->setSpacing(2);

    m_patternEdit = new QLineEdit(this);
    m_patternEdit->setObjectName(QStringLiteral("ConsoleFindText"));
    m_patternEdit->setPlaceholderText(tr("Find"));
    m_patternEdit->setAccessibleName(tr("Find"));
    // The clear button comes with the first showing (showEvent): its icon is the style's, which Qt reads with a
    // format guess that loads every image format plugin, a cost a start that never finds should not pay.
    // Enter and Shift+Enter step through the matches; the field itself does nothing with them.
    m_patternEdit->installEventFilter(this);
    layout->addWidget(m_patternEdit, 1);

    auto addButton = [&](const char *name, const QString &text, const QString &tip) {
        auto *button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(name));
        button->setText(text);
        button->setToolTip(tip);
        // The tip doubles as the accessible name, since a caption such as "Aa" says little when
        // read aloud.
        button->setAccessibleName(tip);
        // A click leaves the focus in the pattern field, so typing, Enter and Escape go on working
        // there.
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRaise(true);
        layout->addWidget(button);
        return button;
    };
    QToolButton *previous = addButton("ConsoleFindPrevious", tr("Previous"), tr("Previous match (Shift+F3)"));
    QToolButton *next = addButton("ConsoleFindNext", tr("Next"), tr("Next match (F3)"));
    m_caseButton = addButton("ConsoleFindCase", tr("Aa"), tr("Match case"));
    m_caseButton->setCheckable(true);
    m_countLabel = new QLabel(this);
    m_countLabel->setObjectName(QStringLiteral("ConsoleFindCount"));
    layout->addWidget(m_countLabel);
    QToolButton *close = addButton("ConsoleFindClose", tr("Close"), tr("Close the find bar (Esc)"));

    connect(m_patternEdit, &QLineEdit::textChanged, this, &ConsoleFindBar::patternChanged);
    connect(m_caseButton, &QToolButton::toggled, this, &ConsoleFindBar::patternChanged);
    connect(previous, &QToolButton::clicked, this, &ConsoleFindBar::previousRequested);
    connect(next, &QToolButton::clicked, this, &ConsoleFindBar::nextRequested);
    connect(close, &QToolButton::clicked, this, &ConsoleFindBar::closeRequested);
}

void ConsoleFindBar::showEvent(QShowEvent *event) {
    // Only the first showing does the work; the button then stays enabled.
    if (!m_patternEdit->isClearButtonEnabled())
        m_patternEdit->setClearButtonEnabled(true);
    QWidget::showEvent(event);
}

QString ConsoleFindBar::pattern() const {
    return m_patternEdit->text();
}

Qt::CaseSensitivity ConsoleFindBar::caseSensitivity() const {
    return m_caseButton->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
}

void ConsoleFindBar::focusPattern() {
    m_patternEdit->setFocus(Qt::ShortcutFocusReason);
    m_patternEdit->selectAll();
}

// current counts from 0 and is negative while no match is the current one: (2, 12) shows "3 of
// 12", (-1, 12) shows "12 matches". The empty pattern is tested first, so it never reads "No
// matches".
void ConsoleFindBar::showCount(qsizetype current, qsizetype count) {
    if (m_patternEdit->text().isEmpty())
        m_countLabel->clear();
    else if (count == 0)
        m_countLabel->setText(tr("No matches"));
    else if (current < 0)
        m_countLabel->setText(count == 1 ? tr("1 match") : tr("%1 matches").arg(count));
    else
        m_countLabel->setText(tr("%1 of %2").arg(current + 1).arg(count));
}

// The pattern field ignores Escape, so the key press travels up to the bar. Accepting it keeps it
// from going on to the parent.
void ConsoleFindBar::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        emit closeRequested();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool ConsoleFindBar::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_patternEdit && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // The flag is tested rather than the whole value compared, because Enter on the keypad
            // also carries the keypad modifier.
            if (key->modifiers().testFlag(Qt::ShiftModifier))
                emit previousRequested();
            else
                emit nextRequested();
            // Consumes the key, so the field never sees it.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
