// SPDX-License-Identifier: MIT
#pragma once

#include "ReadingText.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPixmap>
#include <QString>

// The panel's look: standard colours, fonts in logical pixels, and our symbol icons.
namespace Style {

QColor red();
QColor orange();
QColor green();
QColor secondary();
QColor accent();
QColor levelColor(ReadingText::Level level);

QFont font(int pixelSize, QFont::Weight weight = QFont::Normal);
inline QFont caption()
{
    return font(10);
}

// A symbol from resources/icons drawn in `color`, `size` logical pixels square.
QPixmap symbol(const QString &name, const QColor &color, int size);

QLabel *label(const QString &text, const QFont &font, const QColor &color = {}, bool wrap = false);
void setColor(QWidget *widget, const QColor &color);

} // namespace Style
