// Answers modal dialogs from within a test: the action runs on the next modal widget that shows.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

// Runs action on the next modal widget that appears (checked every 10 ms for up to timeoutMs), then closes the
// widget if the action left it open. Returns a shared flag that tells whether it ran.
inline std::shared_ptr<bool> onNextModal(std::function<void(QWidget *)> action = {}, int timeoutMs = 10000) {
    auto ran = std::make_shared<bool>(false);
    auto timer = new QTimer;
    auto waited = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [=] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal) {
            *waited += 10;
            if (*waited > timeoutMs)
                timer->deleteLater(), timer->stop();
            return;
        }
        timer->stop();
        timer->deleteLater();
        *ran = true;
        if (action)
            action(modal);
        if (modal->isVisible()) {
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->done(QDialog::Accepted);
            else
                modal->close();
        }
    });
    timer->start(10);
    return ran;
}

// Closes every modal widget that shows up while the guard lives, recording the text of message labels.
class ModalCloser : public QObject {
public:
    explicit ModalCloser(std::function<void(QWidget *)> seen = {}) : m_seen(std::move(seen)) {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                ++count;
                if (m_seen)
                    m_seen(modal);
                if (auto *dialog = qobject_cast<QDialog *>(modal))
                    dialog->done(QDialog::Accepted);
                else
                    modal->close();
            }
        });
        m_timer.start(10);
    }
    int count = 0;

private:
    QTimer m_timer;
    std::function<void(QWidget *)> m_seen;
};
