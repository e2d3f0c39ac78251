// SPDX-License-Identifier: MIT
#pragma once

#include <QLabel>
#include <QSize>

#include <array>
#include <functional>

// What laying out a text measured, kept for all the panel's openings: the panel is built anew each
// time it opens, with mostly the same texts, and shaping a text costs more than the rest of a label.
namespace TextSizes {

enum class Measure { advance, labelHint, labelLeast, naturalWidth, heightAtWidth };
// Whatever else the measure depends on: a width, an alignment, a label's margins.
using Shape = std::array<int, 10>;

// `measure` runs only where this measure of the text in this font is not known yet.
QSize cached(const QFont &font, const QString &text, Measure what, const Shape &shape,
             const std::function<QSize()> &measure);
// A label's own measure of its text, keyed also by what else a label's size depends on.
QSize ofLabel(const QLabel &label, Measure what, const std::function<QSize()> &measure);
// For tests: how many measures are kept.
qsizetype size();

} // namespace TextSizes

// A label for a short text on one line, measured once per text and font.
class PlainLabel : public QLabel {
    Q_OBJECT

public:
    explicit PlainLabel(const QString &text = {}, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};
