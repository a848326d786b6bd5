// The Busy lamp: a 20 x 20 circle without outline, nothing drawn when dark, an orange disc while a command runs.
#pragma once

#include <QWidget>

class BusyLamp : public QWidget {
    Q_OBJECT
public:
    explicit BusyLamp(QWidget *parent = nullptr);
    bool isLit() const { return m_lit; }
    // Lit paints at once (repaint, not update), so the lamp shows before a blocking wait or stream.
    void setLit(bool lit);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_lit = false;
};
