// SPDX-License-Identifier: MIT
#include "Spinner.h"

#include <QApplication>
#include <QPainter>

#include <cmath>
#include <numbers>

namespace {
// Draws a ring of dots whose bright head moves one place per timer tick. setSpinning() and the
// show and hide events all lead to updateTimer(), the one place that starts or stops the timer.
// Each tick moves the step before emitting advanced(), so a listener that calls frame() gets the
// new picture. Painting and frame() share draw().
constexpr int dots = 8;
} // namespace

Spinner::Spinner(int size, QWidget *parent) : QWidget(parent), m_size(size)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % dots;
        update();
        Q_EMIT advanced();
    });
}

void Spinner::setSpinning(bool spinning)
{
    m_spinning = spinning;
    updateTimer();
}

void Spinner::updateTimer()
{
    // Calling start() on a running timer would restart its interval and delay the next tick.
    if (m_spinning && isVisible()) {
        if (!m_timer.isActive())
            m_timer.start();
    } else {
        m_timer.stop();
    }
}

void Spinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateTimer();
}

void Spinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    updateTimer();
}

void Spinner::draw(QPainter &painter, const QColor &color) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QPointF centre(m_size / 2.0, m_size / 2.0);
    const double radius = m_size * 0.36, dot = std::max(1.0, m_size * 0.11);
    for (int i = 0; i < dots; ++i) {
        // The leading dot is solid, the ones behind it fade.
        const int age = (m_step - i + dots) % dots;
        // With m_step at 2, dot 2 has age 0 and full alpha, while dot 3 has age 7 and keeps 0.3 of
        // it.
        QColor shade = color;
        shade.setAlphaF(float(color.alphaF() * (1.0 - 0.8 * age / dots)));
        // The quarter turn back puts dot 0 at the top.
        const double angle = 2 * std::numbers::pi * i / dots - std::numbers::pi / 2;
        painter.setBrush(shade);
        painter.drawEllipse(centre + QPointF(std::cos(angle), std::sin(angle)) * radius, dot, dot);
    }
}

QPixmap Spinner::frame(const QColor &color) const
{
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(m_size, m_size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    draw(painter, color);
    return pixmap;
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    draw(painter, palette().color(QPalette::WindowText));
}
