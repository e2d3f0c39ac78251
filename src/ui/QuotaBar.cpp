// SPDX-License-Identifier: MIT
#include "QuotaBar.h"

#include <QPainter>

#include <cmath>

namespace {
// Paints a progress bar by hand in layers: a grey track, the coloured fill, an optional shortfall
// between fill and mark, and the mark on top. The setters store their value and request a repaint;
// paintEvent() reads it all back, taking the mark's position from markX().
constexpr int trackHeight = 6;
constexpr int markWidth = 2;
} // namespace

QuotaBar::QuotaBar(QWidget *parent) : QProgressBar(parent)
{
    // A thousand steps let the fill move by a tenth of a percent.
    setRange(0, 1000);
    setTextVisible(false);
    // Taller than the track, so the mark stands out above and below it.
    setFixedHeight(trackHeight + 2);
}

void QuotaBar::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void QuotaBar::setMark(std::optional<double> percent)
{
    if (percent == m_mark)
        return;
    m_mark = percent;
    update();
}

void QuotaBar::setShortfall(std::optional<QColor> color)
{
    if (color == m_shortfall)
        return;
    m_shortfall = color;
    update();
}

std::optional<int> QuotaBar::markX() const
{
    if (!m_mark)
        return std::nullopt;
    // The mark's left edge travels over the width less the mark itself, so at 100 percent it still
    // fits: with a width of 202, 25 percent gives 50 and 100 percent gives 200.
    const int span = width() - markWidth;
    return int(std::lround(std::clamp(*m_mark, 0.0, 100.0) / 100.0 * span));
}

void QuotaBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF track(0, (height() - trackHeight) / 2.0, width(), trackHeight);
    painter.setBrush(QColor(128, 128, 128, 60));
    painter.drawRoundedRect(track, trackHeight / 2.0, trackHeight / 2.0);
    // The lower bound of 1 avoids dividing by zero when the range is empty.
    const double share = double(value() - minimum()) / std::max(1, maximum() - minimum());
    if (share > 0) {
        painter.setBrush(m_color);
        // The fill is at least as wide as the track is high, so a tiny share still has full round
        // ends.
        painter.drawRoundedRect(QRectF(track.left(), track.top(),
                                       std::max(track.height(), share * track.width()), track.height()),
                                trackHeight / 2.0, trackHeight / 2.0);
    }
    const std::optional<int> x = markX();
    if (x && m_shortfall) {
        // Repeats the fill's widened width, so the shortfall starts where the drawn fill ends.
        const double filled = share > 0 ? std::max(track.height(), share * track.width()) : 0.0;
        if (*x > filled) {
            painter.setBrush(*m_shortfall);
            painter.drawRect(QRectF(track.left() + filled, track.top(), *x - filled, track.height()));
        }
    }
    if (x) {
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setBrush(palette().color(QPalette::WindowText));
        painter.drawRect(QRect(*x, 0, markWidth, height()));
    }
}
