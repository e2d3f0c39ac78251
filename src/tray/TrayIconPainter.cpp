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

} // namespace

QPixmap symbol()
{
    const QPixmap dark = Style::symbol(u"chart.bar.xaxis"_s, QColor(0x1C, 0x1C, 0x1E), size);
    const QPixmap light = Style::symbol(u"chart.bar.xaxis"_s, QColor(0xF5, 0xF5, 0xF7), size);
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

QPixmap paint(const Face &face)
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

} // namespace TrayIconPainter
