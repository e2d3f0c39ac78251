// SPDX-License-Identifier: MIT
#include "Style.h"

#include "TextSizes.h"
#include "WrappedLabel.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>

#include <cmath>

using namespace Qt::StringLiterals;

namespace Style {

namespace {

double luminance(const QColor &color)
{
    const auto channel = [](double value) {
        return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
}

// The platform's standard colour for light or dark backgrounds, then darkened or lightened in small
// steps until it reads on `surface`, as the desktop's own accessible system colours do.
QColor readable(QColor onLight, QColor onDark, Surface surface)
{
    // Asked for by every row and card as the panel is built; the answer changes with the palette alone.
    static QHash<std::pair<qint64, quint64>, QColor> found;
    const std::pair<qint64, quint64> key{QApplication::palette().cacheKey() * 2 + int(surface),
                                         quint64(onLight.rgba()) << 32 | onDark.rgba()};
    if (const auto known = found.constFind(key); known != found.constEnd())
        return *known;
    if (found.size() > 64)
        found.clear();
    const QColor base = background(surface);
    const bool dark = luminance(base) < 0.18;
    QColor color = dark ? onDark : onLight;
    for (int step = 0; step < 40 && contrast(color, base) < 4.6; ++step)
        color = dark ? color.lighter(104) : color.darker(106);
    found.insert(key, color);
    return color;
}

} // namespace

double contrast(const QColor &a, const QColor &b)
{
    const double first = luminance(a), second = luminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

QColor over(const QColor &color, const QColor &base)
{
    const double alpha = color.alphaF();
    return QColor::fromRgbF(float(color.redF() * alpha + base.redF() * (1 - alpha)),
                            float(color.greenF() * alpha + base.greenF() * (1 - alpha)),
                            float(color.blueF() * alpha + base.blueF() * (1 - alpha)));
}

QColor cardBackground()
{
    const QPalette palette = QApplication::palette();
    QColor fill = palette.color(QPalette::WindowText);
    fill.setAlphaF(0.09f);
    return over(fill, palette.color(QPalette::Window));
}

QColor background(Surface surface)
{
    return surface == Surface::card ? cardBackground() : QApplication::palette().color(QPalette::Window);
}

QColor red(Surface surface)
{
    return readable(QColor(0xFF, 0x3B, 0x30), QColor(0xFF, 0x45, 0x3A), surface);
}

QColor orange(Surface surface)
{
    return readable(QColor(0xFF, 0x95, 0x00), QColor(0xFF, 0x9F, 0x0A), surface);
}

QColor green(Surface surface)
{
    return readable(QColor(0x34, 0xC7, 0x59), QColor(0x30, 0xD1, 0x58), surface);
}

QColor secondary()
{
    QColor text = QApplication::palette().color(QPalette::WindowText);
    text.setAlphaF(0.6f);
    return text;
}

QColor accent()
{
    const QPalette palette = QApplication::palette();
    const QColor base = palette.color(QPalette::Window);
    QColor color = palette.color(QPalette::Highlight);
    const bool dark = luminance(base) < 0.18;
    for (int step = 0; step < 40 && contrast(color, base) < 3.0; ++step)
        color = dark ? color.lighter(106) : color.darker(108);
    return color;
}

QColor levelColor(ReadingText::Level level, Surface surface)
{
    switch (level) {
    case ReadingText::Level::critical:
        return red(surface);
    case ReadingText::Level::warning:
        return orange(surface);
    case ReadingText::Level::normal:
        return green(surface);
    }
    return green(surface);
}

double smallestReadablePoints()
{
    // Asking fontconfig costs more than laying out a label; the answer does not change while we run.
    static const double points = [] {
        const QFont smallest = QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont);
        return smallest.pointSizeF() > 0 ? smallest.pointSizeF() : 0.0;
    }();
    return points;
}

double scale(double desktopPoints, double floorPoints)
{
    // The whole hierarchy grows until its smallest size is readable, so the sizes keep their ratios.
    return std::max(desktopPoints / 13.0, floorPoints / double(smallestPoints));
}

QFont font(int points, QFont::Weight weight)
{
    QFont result = QApplication::font();
    if (result.pointSizeF() > 0) {
        // The desktop's own font is readable to its user: a floor above it is no floor. (A desktop
        // whose theme names no smallest font reports Qt's default 12 pt here.)
        const double floor = std::min(smallestReadablePoints(), result.pointSizeF());
        result.setPointSizeF(points * scale(result.pointSizeF(), floor));
    } else {
        // A desktop font given in pixels: the floor is in points, at the usual 96 dpi.
        const double floorPixels =
            std::min(smallestReadablePoints() * 96.0 / 72.0, double(result.pixelSize()));
        result.setPixelSize(int(std::lround(points * scale(result.pixelSize(), floorPixels))));
    }
    result.setWeight(weight);
    return result;
}

double growth()
{
    // The scale's 13 is drawn at 13 pt for a desktop font up to the usual size, larger above it.
    const QFont shown = font(13);
    const double points = shown.pointSizeF() > 0 ? shown.pointSizeF() : shown.pixelSize() * 72.0 / 96.0;
    return std::max(1.0, points / 13.0);
}

int grown(int size)
{
    return int(std::lround(size * growth()));
}

namespace {

QHash<QString, QPixmap> &symbols()
{
    static QHash<QString, QPixmap> drawn;
    return drawn;
}

} // namespace

QPixmap drawSymbol(const QString &name, const QColor &color, int size)
{
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QFile file(u":/icons/"_s + name + u".svg"_s);
    file.open(QIODevice::ReadOnly);
    QByteArray svg = file.readAll();
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(svg);
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setOpacity(color.alphaF());
    renderer.render(&painter);
    painter.end();
    pixmap.setDevicePixelRatio(ratio);
    return withoutPainter(pixmap);
}

QPixmap withoutPainter(const QPixmap &painted)
{
    // A pixmap once painted on keeps its paint engine, with the buffers its paths grew, for as long
    // as it lives; a copy holds the pixels alone.
    return painted.copy();
}

QPixmap symbol(const QString &name, const QColor &color, int size)
{
    QHash<QString, QPixmap> &cache = symbols();
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    const QString key = u"%1|%2|%3|%4"_s.arg(name, color.name(QColor::HexArgb)).arg(size).arg(ratio);
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return *found;
    const QPixmap pixmap = drawSymbol(name, color, size);
    cache.insert(key, pixmap);
    return pixmap;
}

void forgetSymbols()
{
    symbols() = {};
}

void setColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

QLabel *label(const QString &text, const QFont &font, const QColor &color, bool wrap)
{
    QLabel *result = wrap ? static_cast<QLabel *>(new WrappedLabel(text)) : new PlainLabel(text);
    result->setFont(font);
    result->setTextFormat(Qt::PlainText);
    if (color.isValid())
        setColor(result, color);
    return result;
}

} // namespace Style
