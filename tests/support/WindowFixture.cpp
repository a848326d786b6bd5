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
    // The simulated box answers the probe within the watchdog's 100 ms on a quiet machine; on a loaded one it may
    // miss it now and then, and the user, told "Can't open", presses Open again.
    ModalCloser cantOpen;
    for (int attempt = 0; attempt < 3; ++attempt) {
        findControl<QLineEdit>(*window, "EditDevice")->setText(box.portPath());
        auto *open = findControl<QPushButton>(*window, "BOpen");
        open->click();
        // The port controls come back once the watchdog has fired, with or without the banner.
        if (!QTest::qWaitFor([&] { return open->isEnabled(); }, 10000))
            return false;
        if (statusMessage(*window).contains("connected") && window->connection().state() == ConnectionState::Connected)
            return true;
    }
    return false;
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
