// The Busy lamp: paints nothing while dark and a busy-orange disc without outline while lit.
#include "BusyLamp.h"

#include <QPainter>

// The widget fills no background of its own, so while dark whatever lies behind it shows.
BusyLamp::BusyLamp(QWidget *parent) : QWidget(parent) {}

void BusyLamp::setLit(bool lit) {
    if (m_lit == lit)
        return;
    m_lit = lit;
    repaint();
}

void BusyLamp::paintEvent(QPaintEvent *) {
    if (!m_lit)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xFF, 0xA5, 0x00));
    painter.drawEllipse(rect());
}
