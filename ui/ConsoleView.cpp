// The console widget: text goes in at the end of the document, batched per pass of the event loop.
#include "ConsoleView.h"

#include "Fonts.h"

#include <QScrollBar>
#include <QTextCursor>

ConsoleView::ConsoleView(QWidget *parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    // An undo stack would keep a copy of everything the box ever sent.
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFont(Fonts::console());
}

void ConsoleView::appendText(const QString &text) {
    if (text.isEmpty())
        return;
    m_pending += text;
    // The box sends many small chunks; one insert per pass of the event loop costs about half as much.
    if (!m_flushQueued) {
        m_flushQueued = true;
        QMetaObject::invokeMethod(this, &ConsoleView::flushPending, Qt::QueuedConnection);
    }
}

void ConsoleView::flushPending() {
    m_flushQueued = false;
    if (m_pending.isEmpty())
        return;
    // A cursor of our own on the document, so a selection the user made does not decide where text goes.
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    end.insertText(m_pending);
    m_pending.clear();

    // The caret follows the text, and the view follows the caret. ensureCursorVisible() alone may leave the last
    // line partly below the bottom edge, so the view also goes to the end.
    QTextCursor caret = textCursor();
    caret.movePosition(QTextCursor::End);
    setTextCursor(caret);
    ensureCursorVisible();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void ConsoleView::clearAll() {
    m_pending.clear();
    clear();
}

QString ConsoleView::shownText() {
    return toPlainText() + m_pending;
}
