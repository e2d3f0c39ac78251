// SPDX-License-Identifier: MIT
#include "FlatButton.h"

#include <QPainter>

FlatButton::FlatButton(const QString &text, const QString &name, QWidget *parent) : QPushButton(text, parent)
{
    setObjectName(name);
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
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
