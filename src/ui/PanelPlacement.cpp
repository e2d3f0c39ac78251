// SPDX-License-Identifier: MIT
#include "PanelPlacement.h"

#include <algorithm>

namespace PanelPlacement {

QRect place(QPoint anchor, QRect available, QSize preferred)
{
    const QSize size(std::min(preferred.width(), available.width()),
                     std::min(preferred.height(), available.height()));
    // Below a click in the upper half of the screen, above one in the lower half.
    const bool below = anchor.y() < available.center().y();
    QPoint topLeft(anchor.x() - size.width() / 2,
                   below ? anchor.y() + gap : anchor.y() - gap - size.height() + 1);
    topLeft.setX(std::clamp(topLeft.x(), available.left(), available.right() + 1 - size.width()));
    topLeft.setY(std::clamp(topLeft.y(), available.top(), available.bottom() + 1 - size.height()));
    return QRect(topLeft, size);
}

QPoint nearestEdge(QPoint pointer, QRect available)
{
    const QPoint inside(std::clamp(pointer.x(), available.left(), available.right()),
                        std::clamp(pointer.y(), available.top(), available.bottom()));
    const int toLeft = inside.x() - available.left(), toRight = available.right() - inside.x();
    const int toTop = inside.y() - available.top(), toBottom = available.bottom() - inside.y();
    const int nearest = std::min({toLeft, toRight, toTop, toBottom});
    if (nearest == toTop)
        return {inside.x(), available.top()};
    if (nearest == toBottom)
        return {inside.x(), available.bottom()};
    if (nearest == toLeft)
        return {available.left(), inside.y()};
    return {available.right(), inside.y()};
}

} // namespace PanelPlacement
