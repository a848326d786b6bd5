// The "Can't open" notice: a modal critical message box with an empty title, kept on top, closing by itself.
#pragma once

#include <QString>

class QWidget;

// Shows the notice and returns once it has closed (by the user or after timeoutMs); why, when given, says under it
// what the user can do.
void showCantOpenNotice(QWidget *parent, int timeoutMs, const QString &why = QString());
