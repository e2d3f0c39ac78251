// SPDX-License-Identifier: MIT
#pragma once

#include "ReadingText.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPixmap>
#include <QString>

// The panel's look: status colours that stay readable on the current palette, fonts that follow
// the desktop's own size, and our symbol icons.
namespace Style {

// What a coloured text is drawn on: a card, or the panel's plain window background.
enum class Surface { card, window };

QColor cardBackground();
QColor background(Surface surface);

// The three status colours, as light or dark as the surface needs to read at 4.5:1.
QColor red(Surface surface = Surface::card);
QColor orange(Surface surface = Surface::card);
QColor green(Surface surface = Surface::card);
QColor secondary();
QColor accent();
QColor levelColor(ReadingText::Level level, Surface surface = Surface::card);

// The WCAG contrast ratio of two opaque colours, 1 to 21.
double contrast(const QColor &a, const QColor &b);
// `color` blended over `base` by its own alpha.
QColor over(const QColor &color, const QColor &base);

// The sizes the panel uses, 17 down to the chart's 9, are on a scale where 13 is the desktop's own
// font size; the whole scale grows where its smallest would be below the platform's smallest
// readable font.
constexpr int smallestPoints = 9;
QFont font(int points, QFont::Weight weight = QFont::Normal);
// The factor from the scale's points to real ones, for a desktop font and a readable floor.
double scale(double desktopPoints, double floorPoints);
double smallestReadablePoints();
inline QFont caption()
{
    return font(10);
}
// How much larger than at the desktop's usual size the panel's fonts are (1 there or smaller): the
// panel's width and its icons grow by it, so names keep the room they have at the usual size.
double growth();
// A size in logical pixels, chosen for the usual font, grown with the desktop's.
int grown(int size);

// A symbol from resources/icons drawn in `color`, `size` logical pixels square: drawn once while
// the panel lives (symbol), or anew (drawSymbol) for what outlives it.
QPixmap symbol(const QString &name, const QColor &color, int size);
QPixmap drawSymbol(const QString &name, const QColor &color, int size);
// The pixels of a pixmap that was painted on, without the painter's engine it keeps.
QPixmap withoutPainter(const QPixmap &painted);
// Forgets the symbols drawn so far: those of a panel that closed.
void forgetSymbols();

// A label of plain text; a wrapping one also breaks words that are wider than the line.
QLabel *label(const QString &text, const QFont &font, const QColor &color = {}, bool wrap = false);
void setColor(QWidget *widget, const QColor &color);

} // namespace Style
