// SPDX-License-Identifier: MIT
#include "FlatButton.h"

#include <QPainter>

FlatButton::FlatButton(const QString &text, const QString &name, QWidget *parent) : QPushButton(text, parent)
{
    setObjectName(name);
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
}

void FlatButton::setLink()
{
    m_link = true;
    QPalette links = palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        links.setColor(group, QPalette::ButtonText, links.color(group, QPalette::Link));
    setPalette(links);
}

void FlatButton::enterEvent(QEnterEvent *event)
{
    QPushButton::enterEvent(event);
    if (m_link) {
        QFont underlined = font();
        underlined.setUnderline(true);
        setFont(underlined);
    }
}

void FlatButton::leaveEvent(QEvent *event)
{
    QPushButton::leaveEvent(event);
    if (m_link) {
        QFont plain = font();
        plain.setUnderline(false);
        setFont(plain);
    }
}

void FlatButton::paintEvent(QPaintEvent *event)
{
    QPushButton::paintEvent(event);
    if (!hasFocus())
        return;
    // Flat buttons and style-sheet links get no focus frame from the style; draw our own ring.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(QPalette::Highlight), 2);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
}
