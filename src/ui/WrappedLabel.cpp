// SPDX-License-Identifier: MIT
#include "WrappedLabel.h"

#include "TextSizes.h"

#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace {

// Measures and paints a plain text wrapped to the width the label is given. Sizes are looked up in
// the label's own cache, then in the store shared through TextSizes, and only then worked out by a
// text layout. Both caches hold sizes without margins, which are added on return. Painting uses
// the same wrap options as measuring, so the lines agree with the reported height.
QTextOption wrapping(Qt::Alignment alignment)
{
    QTextOption option(alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

} // namespace

WrappedLabel::WrappedLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    // Markup is shown as typed, which matches the measuring: QTextLayout is given the raw text.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QSizeF WrappedLabel::layoutSize(qreal width) const
{
    QTextLayout layout(text(), font());
    layout.setTextOption(wrapping(alignment()));
    qreal height = 0, widest = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        height += line.height();
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    // The height is never below one line of the font, so a label without text doesn't collapse.
    return {widest, std::max(height, qreal(fontMetrics().height()))};
}

// Does more than check: when the text or font has changed, it empties the label's cache and
// remembers the new pair. It must therefore run before m_heights or m_naturalWidth is read; its
// result may be ignored.
bool WrappedLabel::cacheValid() const
{
    // Shaping the text is the costly part of a layout pass, which asks the same widths many times.
    const QFont &font = this->font();
    if (m_cachedText == text() && m_cachedFont == font)
        return true;
    m_cachedText = text();
    m_cachedFont = font;
    m_heights.clear();
    m_naturalWidth.reset();
    return false;
}

int WrappedLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    // A width of 200 with side margins of 4 gives a key of 192; widths smaller than the margins
    // give 1.
    const int inner = std::max(1, width - margins.left() - margins.right());
    cacheValid();
    if (const auto found = m_heights.constFind(inner); found != m_heights.constEnd())
        return *found + margins.top() + margins.bottom();
    const int height =
        TextSizes::cached(font(), text(), TextSizes::Measure::heightAtWidth, {inner, int(alignment())},
                          [this, inner] { return QSize(0, int(std::ceil(layoutSize(inner).height()))); })
            .height();
    // Keeps the cache small while a window is being resized: it grows to 17 widths, and the next
    // new one starts it afresh.
    if (m_heights.size() > 16)
        m_heights.clear();
    m_heights.insert(inner, height);
    return height + margins.top() + margins.bottom();
}

QSize WrappedLabel::sizeHint() const
{
    // About one short sentence per line when nothing else decides; layouts give it their width.
    cacheValid();
    if (!m_naturalWidth)
        m_naturalWidth =
            TextSizes::cached(font(), text(), TextSizes::Measure::naturalWidth, {int(alignment())}, [this] {
                // A line this wide practically never wraps, so the result is the text's natural
                // width, rounded up so that the text still fits it.
                return QSize(int(std::ceil(layoutSize(1e6).width())), 0);
            }).width();
    // With an average character of 7 pixels the limit is 280: a text 120 wide gets 120, one 900
    // wide gets 280 and wraps.
    const int width = std::min(*m_naturalWidth, fontMetrics().averageCharWidth() * 40);
    const QMargins margins = contentsMargins();
    // heightForWidth takes the outer width and subtracts the side margins itself, so they are
    // added for it too.
    return {width + margins.left() + margins.right(),
            heightForWidth(width + margins.left() + margins.right())};
}

// Room for about four characters on one line, whatever the text, so a long word can't hold the
// parent wide.
QSize WrappedLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    return {fontMetrics().averageCharWidth() * 4 + margins.left() + margins.right(),
            fontMetrics().height() + margins.top() + margins.bottom()};
}

void WrappedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    painter.setFont(font());
    painter.drawText(QRectF(contentsRect()), text(), wrapping(alignment()));
}
