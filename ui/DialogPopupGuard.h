// Keeps the completion lists of a dialog from outliving it.
#pragma once

#include <QObject>

class QDialog;

// Qt's file dialog completes typed paths in a popup list. When the dialog closes while that list is open, or when
// the list opens again afterwards because the dialog's directory model finishes loading late, the list stays on
// screen with the mouse grabbed, and the user's next click anywhere only closes it. The guard closes the dialog's
// completion lists when the dialog hides and whenever one shows while the dialog is not visible.
class DialogPopupGuard : public QObject {
public:
    explicit DialogPopupGuard(QDialog *dialog);

    // Closes every completion list of the dialog that is open now.
    void closePopups();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QDialog *m_dialog;
};
