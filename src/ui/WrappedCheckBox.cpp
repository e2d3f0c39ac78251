// SPDX-License-Identifier: MIT
#include "WrappedCheckBox.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTextLayout>

#include <cmath>

namespace {

// Lays out, measures and paints a checkbox whose text can take several lines. One text layout
// gives the height for a width, the size hints and the rectangle to paint in, and painting uses
// the same wrap options, so the painted lines agree with the measured height. The indicator is
// drawn apart from the text, beside its first line.
QTextOption wrapping()
{
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

} // namespace

WrappedCheckBox::WrappedCheckBox(const QString &text, QWidget *parent) : QCheckBox(text, parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int WrappedCheckBox::indicatorSpace() const
{
    return style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this) +
           style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, this);
}

// Breaks the text into lines beside the indicator and returns their bounds, starting at y 0;
// callers add the vertical padding. The width is kept at 1 or more, so a very narrow widget still
// gets a valid line width.
QRectF WrappedCheckBox::textRect(int width) const
{
    const qreal available = std::max(1, width - indicatorSpace() - 2);
    QTextLayout layout(text(), font());
    layout.setTextOption(wrapping());
    qreal height = 0, widest = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(available);
        height += line.height();
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    return QRectF(indicatorSpace(), 0, std::ceil(widest), std::ceil(height));
}

// The 4 extra pixels are 2 above and 2 below; paintEvent moves the text down by the upper 2.
int WrappedCheckBox::heightForWidth(int width) const
{
    const int indicator = style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this);
    return std::max(int(textRect(width).height()), indicator) + 4;
}

QSize WrappedCheckBox::sizeHint() const
{
    // Leaves 2 pixels more than textRect takes off: with 20 for the indicator and a text 100 wide,
    // the hint is 124 and the line gets 102, so the text stays on one line.
    const int width = indicatorSpace() + fontMetrics().horizontalAdvance(text()) + 4;
    return {width, heightForWidth(width)};
}

QSize WrappedCheckBox::minimumSizeHint() const
{
    const int width = indicatorSpace() + fontMetrics().averageCharWidth() * 6;
    return {width, heightForWidth(width)};
}

// The whole widget reacts to a click, including the space beside a short line.
bool WrappedCheckBox::hitButton(const QPoint &position) const
{
    return rect().contains(position);
}

void WrappedCheckBox::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRectF text = textRect(width()).translated(0, 2);
    const int indicatorHeight = style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this);
    const int firstLine = fontMetrics().height();
    QStyleOptionButton indicator = option;
    // Centres the indicator on the first line, not on the whole text: a 20 pixel line and a 14
    // pixel indicator give y = 2 + 3 = 5. An indicator taller than the line stays at 2.
    indicator.rect = QRect(0, 2 + std::max(0, (firstLine - indicatorHeight) / 2),
                           style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this), indicatorHeight);
    painter.drawPrimitive(QStyle::PE_IndicatorCheckBox, indicator);
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    // The rectangle is only as wide as the widest measured line, so 2 more pixels keep rounding
    // from wrapping a word again.
    painter.drawText(text.adjusted(0, 0, 2, 0), QCheckBox::text(), wrapping());
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = text.toAlignedRect().adjusted(-2, -1, 2, 1);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}
