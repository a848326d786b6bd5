// The "Can't open" notice: a critical message box without title that stays on top and closes by itself.
#include "CantOpenNotice.h"

#include "WindowTexts.h"

#include <QMessageBox>
#include <QTimer>

void showCantOpenNotice(QWidget *parent, int timeoutMs, const QString &why) {
    QMessageBox box(QMessageBox::Critical, QString(), Texts::text(Texts::CantOpen), QMessageBox::Ok, parent);
    box.setInformativeText(why);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // The timer belongs to the box, so it cannot fire once the user has closed the box and it is gone.
    QTimer::singleShot(timeoutMs, &box, &QMessageBox::accept);
    box.exec();
}
