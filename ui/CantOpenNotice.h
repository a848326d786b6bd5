// The "Can't open" notice: a modal critical message box with an empty title, kept on top, closing by itself.
#pragma once

class QWidget;

// Shows the notice and returns once it has closed (by the user or after timeoutMs).
void showCantOpenNotice(QWidget *parent, int timeoutMs);
