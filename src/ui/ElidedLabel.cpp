// SPDX-License-Identifier: MIT
#include "ElidedLabel.h"

#include "TextSizes.h"

#include <QFontMetrics>
#include <QPainter>

using namespace Qt::StringLiterals;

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
    return TextSizes::cached(font(), full, TextSizes::Measure::advance, {},
                             [this, &full] { return QSize(fontMetrics().horizontalAdvance(full), 0); })
        .width();
}

bool ElidedLabel::isElided() const
{
    return fullWidth() > contentsRect().width();
}

QString ElidedLabel::elided(int width, Qt::TextElideMode mode) const
{
    const QString full = text();
    if (fullWidth() <= width)
        return full;
    const QFontMetrics metrics = fontMetrics();
    const qsizetype cut = m_separator.isEmpty() ? -1 : full.lastIndexOf(m_separator);
    if (cut > 0) {
        const QString suffix = full.mid(cut);
        const int room = width - metrics.horizontalAdvance(suffix);
        // Two letters and the ellipsis at least, or the suffix alone would stand for the name.
        if (room >= metrics.horizontalAdvance(full.left(2) + u'…'))
            return metrics.elidedText(full.left(cut), mode, room) + suffix;
    }
    return metrics.elidedText(full, mode, width);
}

QString ElidedLabel::shownText() const
{
    const int width = contentsRect().width();
    const QString shown = elided(width, Qt::ElideRight);
    if (shown == text() || !m_peers)
        return shown;
    for (const ElidedLabel *peer : m_peers()) {
        if (peer != this && peer->text() != text() &&
            peer->elided(peer->contentsRect().width(), Qt::ElideRight) == shown)
            return elided(width, Qt::ElideMiddle);
    }
    return shown;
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
