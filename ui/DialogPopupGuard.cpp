// Closes a dialog's completion lists with the dialog and keeps them closed while it is hidden.
#include "DialogPopupGuard.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDialog>
#include <QEvent>

DialogPopupGuard::DialogPopupGuard(QDialog *dialog) : QObject(dialog), m_dialog(dialog) {
    dialog->installEventFilter(this);
    // A completer makes its popup on first use; asking for it now lets the guard watch it from the start.
    for (QCompleter *completer : dialog->findChildren<QCompleter *>())
        completer->popup()->installEventFilter(this);
}

void DialogPopupGuard::closePopups() {
    for (QCompleter *completer : m_dialog->findChildren<QCompleter *>()) {
        if (completer->popup()->isVisible())
            completer->popup()->hide();
    }
}

bool DialogPopupGuard::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_dialog && event->type() == QEvent::Hide) {
        closePopups();
    } else if (watched != m_dialog && event->type() == QEvent::Show && !m_dialog->isVisible()) {
        // The Show event comes before the popup is mapped and grabs the mouse: hide it once showing has finished.
        QMetaObject::invokeMethod(this, &DialogPopupGuard::closePopups, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}
