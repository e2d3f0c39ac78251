// SPDX-License-Identifier: MIT
#include "ElidedLabel.h"

#include "NameElision.h"
#include "TextSizes.h"

#include <QFontMetrics>
#include <QPainter>

using namespace Qt::StringLiterals;

// Keeps the whole text in QLabel and shortens it only when painting, so `text()`, the tooltip and
// the hinted width stay those of the full text. The size hint asks for room for all of it while
// the minimum hint gives up all width, which lets a layout squeeze the label. `paintEvent()` then
// draws what `shownText()` picks for the width it got.
ElidedLabel::ElidedLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setToolTip(text);
}

void ElidedLabel::setFullText(const QString &text)
{
    if (text == this->text())
        return;
    setText(text);
    setToolTip(text);
}

int ElidedLabel::fullWidth() const
{
    const QString full = text();
    // The cache holds sizes, so the advance travels as the width of a QSize whose height means
    // nothing.
    return TextSizes::cached(font(), full, TextSizes::Measure::advance, {},
                             [this, &full] { return QSize(fontMetrics().horizontalAdvance(full), 0); })
        .width();
}

bool ElidedLabel::isElided() const
{
    return fullWidth() > contentsRect().width();
}

QString ElidedLabel::shownText() const
{
    const int width = contentsRect().width();
    if (fullWidth() <= width)
        return text();
    const QFontMetrics metrics = fontMetrics();
    const auto measure = [&metrics](const QString &text) { return metrics.horizontalAdvance(text); };
    // Once peers are set the kept tail no longer counts: the cut depends on the other labels' full
    // texts instead.
    if (!m_peers)
        return NameElision::keepingTail(text(), m_tail, width, measure);
    QStringList others;
    for (const ElidedLabel *peer : m_peers()) {
        // The peers may include this label, whose own text must not count as another name.
        if (peer != this)
            others << peer->text();
    }
    return NameElision::rowName(text(), others, width, measure);
}

QSize ElidedLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    const int height = TextSizes::ofLabel(*this, TextSizes::Measure::labelHint, [this] {
                           return QLabel::sizeHint();
                       }).height();
    return QSize(fullWidth() + margins.left() + margins.right(), height);
}

QSize ElidedLabel::minimumSizeHint() const
{
    return QSize(0, TextSizes::ofLabel(*this, TextSizes::Measure::labelLeast, [this] {
                        return QLabel::minimumSizeHint();
                    }).height());
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    painter.drawText(contentsRect(), int(alignment() | Qt::TextSingleLine), shownText());
}
