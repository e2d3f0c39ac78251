// SPDX-License-Identifier: MIT
#include "TrayIconPainter.h"

#include "ReadingText.h"
#include "Style.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace TrayIconPainter {

namespace {

// The bright standard colours: a tray's panel is of any colour, and the grey track carries the shape.
QColor levelColor(ReadingText::Level level)
{
    switch (level) {
    case ReadingText::Level::critical:
        return QColor(0xFF, 0x45, 0x3A);
    case ReadingText::Level::warning:
        return QColor(0xFF, 0x9F, 0x0A);
    case ReadingText::Level::normal:
        break;
    }
    return QColor(0x30, 0xD1, 0x58);
}

// A badge in the bottom right corner, cut out of what is beneath and ringed in the symbol's dark
// outline, so it stands apart on any panel. At 16 px it keeps about a third of the icon's width.
void drawMark(QPixmap &pixmap, Face::Mark mark)
{
    if (mark == Face::Mark::none)
        return;
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = pixmap.width() / pixmap.devicePixelRatio();
    const QRectF badge(side - 34, side - 34, 34, 34);
    const QColor dark(0x1C, 0x1C, 0x1E);
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawEllipse(badge);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QRectF inner = badge.adjusted(3, 3, -3, -3);
    if (mark == Face::Mark::exhausted) {
        // A red disc with a white bar: nothing gets through.
        painter.setPen(QPen(dark, 3));
        painter.setBrush(levelColor(ReadingText::Level::critical));
        painter.drawEllipse(inner);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(inner.left() + 6, inner.center().y() - 3.5, inner.width() - 12, 7), 2,
                                2);
        return;
    }
    // An orange triangle with a dark "!": something to look at.
    const QPolygonF triangle{QPointF(inner.center().x(), inner.top()), inner.bottomRight(),
                             inner.bottomLeft()};
    painter.setPen(QPen(dark, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(levelColor(ReadingText::Level::warning));
    painter.drawPolygon(triangle);
    painter.setPen(Qt::NoPen);
    painter.setBrush(dark);
    const double x = inner.center().x();
    painter.drawRoundedRect(QRectF(x - 2.5, inner.top() + 9, 5, 11), 2, 2);
    painter.drawEllipse(QPointF(x, inner.bottom() - 5), 2.8, 2.8);
}

} // namespace

QPixmap symbol()
{
    // Drawn anew: the panel's symbols are forgotten only when it closes, and the tray may never open it.
    const QPixmap dark = Style::drawSymbol(u"chart.bar.xaxis"_s, QColor(0x1C, 0x1C, 0x1E), size);
    const QPixmap light = Style::drawSymbol(u"chart.bar.xaxis"_s, QColor(0xF5, 0xF5, 0xF7), size);
    QPixmap pixmap(dark.size());
    pixmap.setDevicePixelRatio(dark.devicePixelRatio());
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    constexpr double outline = 3.0;
    for (int step = 0; step < 16; ++step) {
        const double angle = step * 3.14159265358979 / 8;
        painter.drawPixmap(QPointF(outline * std::cos(angle), outline * std::sin(angle)), dark);
    }
    painter.drawPixmap(0, 0, light);
    return pixmap;
}

namespace {

QPixmap paintBars(const Face &face)
{
    const QList<std::optional<qint64>> &percents = face.percents;
    // Without a single value the bars would say nothing; the app's own symbol says what this is.
    if (!face.bars ||
        std::none_of(percents.begin(), percents.end(), [](auto percent) { return bool(percent); }))
        return symbol();
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const int count = int(percents.size());
    const double gap = count > 3 ? 4 : 8, slot = (size - gap * (count - 1)) / count;
    // Mid grey reads on light and dark panels; a level never shrinks below a visible stub.
    const QColor track(0x8A, 0x8A, 0x8E);
    constexpr double minimumLevel = 0.2;
    for (int i = 0; i < count; ++i) {
        const QRectF slotRect(i * (slot + gap) + 1, 1, slot - 2, size - 2);
        QColor fill = track;
        fill.setAlphaF(0.25f);
        painter.setPen(QPen(track, 2));
        painter.setBrush(fill);
        painter.drawRoundedRect(slotRect, 4, 4);
        const std::optional<qint64> percent = percents[i];
        if (!percent)
            continue;
        const double share = std::clamp(double(*percent) / 100.0, minimumLevel, 1.0);
        const QRectF level(slotRect.left(), slotRect.bottom() - share * slotRect.height(), slotRect.width(),
                           share * slotRect.height());
        painter.setPen(Qt::NoPen);
        painter.setBrush(levelColor(ReadingText::level(double(*percent))));
        painter.drawRoundedRect(level, 4, 4);
    }
    return pixmap;
}

} // namespace

QPixmap paint(const Face &face)
{
    QPixmap pixmap = paintBars(face);
    drawMark(pixmap, face.mark);
    return Style::withoutPainter(pixmap);
}

} // namespace TrayIconPainter
