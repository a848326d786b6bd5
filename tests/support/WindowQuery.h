// Finds a window's controls, dialogs and status message the way a user or a screen reader does: by objectName or type.
#pragma once

#include <QMainWindow>
#include <QStatusBar>
#include <QString>
#include <QWidget>

// A control by its name ("BOpen", "Shape1", "ComboBoxFile", "OpenDialog1", ...): first among the central widget's
// descendants, then among the window's direct children (the status bar, the file dialog). The dialogs' own controls
// are not found here: their names repeat across dialogs.
template <typename Widget = QWidget> Widget *findControl(const QMainWindow &window, const char *name) {
    const QString objectName = QString::fromLatin1(name);
    if (QWidget *central = window.centralWidget()) {
        if (auto *widget = central->findChild<Widget *>(objectName))
            return widget;
    }
    return window.findChild<Widget *>(objectName, Qt::FindDirectChildrenOnly);
}

// The message the status bar ("StatusBar1") shows now.
inline QString statusMessage(const QMainWindow &window) {
    auto *statusBar = findControl<QStatusBar>(window, "StatusBar1");
    return statusBar ? statusBar->currentMessage() : QString();
}

// The window's dialog of the given type (SubForm, EraseForm, OsccalForm, MessageForm, ...), shown or not.
template <typename Dialog> Dialog *findDialog(const QMainWindow &window) {
    return window.findChild<Dialog *>(QString(), Qt::FindDirectChildrenOnly);
}
