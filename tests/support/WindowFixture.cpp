// A main window connected to a simulated box on a pseudo-terminal.
#include "WindowFixture.h"

#include "BoxConnectionPeer.h"
#include "ModalDriver.h"
#include "WindowQuery.h"
#include "ui/ControlNames.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

bool WindowFixture::start(const BoxBehaviour &behaviour) {
    if (!box.start(behaviour))
        return false;
    window = std::make_unique<MainWindow>(&ports, &notices);
    window->show();
    return true;
}

bool WindowFixture::connect() {
    findControl<QLineEdit>(*window, "EditDevice")->setText(box.portPath());
    findControl<QPushButton>(*window, "BOpen")->click();
    // Connected once the watchdog has fired with the banner seen: the port controls come back.
    return QTest::qWaitFor(
        [&] {
            return statusMessage(*window).contains("connected") &&
                   window->connection().state() == ConnectionState::Connected &&
                   findControl<QPushButton>(*window, "BOpen")->isEnabled();
        },
        5000);
}

bool WindowFixture::startConnected(const BoxBehaviour &behaviour) {
    return start(behaviour) && connect();
}

bool WindowFixture::waitIdle(int msecs) {
    return QTest::qWaitFor([&] { return window->connection().canStartExchange(); }, msecs);
}

void WindowFixture::selectFamily(Family family) {
    window->findChild<QRadioButton *>(familyRadioObjectName(family))->setChecked(true);
}

void WindowFixture::chooseLocalFile(const QString &path) {
    findControl<QRadioButton>(*window, "RadioButton2")->setChecked(true);
    QVERIFY(waitIdle());
    onNextModal([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        QVERIFY(dialog);
        dialog->selectFile(path);
        if (auto *name = dialog->findChild<QLineEdit *>("fileNameEdit"))
            name->setText(path);
        static_cast<QDialog *>(dialog)->accept();
    });
    findControl<QRadioButton>(*window, "RadioButton1")->setChecked(true);
    QCOMPARE(BoxConnectionPeer::storedFile(window->connection()).state(), StoredFile::State::Chosen);
}
