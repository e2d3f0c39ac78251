// SPDX-License-Identifier: MIT
#include "Style.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>

using namespace Qt::StringLiterals;

namespace Style {

QColor red()
{
    return QColor(0xFF, 0x3B, 0x30);
}

QColor orange()
{
    return QColor(0xFF, 0x95, 0x00);
}

QColor green()
{
    return QColor(0x34, 0xC7, 0x59);
}

QColor secondary()
{
    QColor text = QApplication::palette().color(QPalette::WindowText);
    text.setAlphaF(0.6f);
    return text;
}

QColor accent()
{
    return QApplication::palette().color(QPalette::Highlight);
}

QColor levelColor(ReadingText::Level level)
{
    switch (level) {
    case ReadingText::Level::critical:
        return red();
    case ReadingText::Level::warning:
        return orange();
    case ReadingText::Level::normal:
        return green();
    }
    return green();
}

QFont font(int pixelSize, QFont::Weight weight)
{
    QFont result = QApplication::font();
    result.setPixelSize(pixelSize);
    result.setWeight(weight);
    return result;
}

QPixmap symbol(const QString &name, const QColor &color, int size)
{
    static QHash<QString, QPixmap> cache;
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    const QString key = u"%1|%2|%3|%4"_s.arg(name, color.name(QColor::HexArgb)).arg(size).arg(ratio);
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return *found;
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
    cache.insert(key, pixmap);
    return pixmap;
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
    auto *result = new QLabel(text);
    result->setFont(font);
    result->setTextFormat(Qt::PlainText);
    result->setWordWrap(wrap);
    if (color.isValid())
        setColor(result, color);
    return result;
}

} // namespace Style
