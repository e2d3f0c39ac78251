// SPDX-License-Identifier: MIT
#include "PanelPlacement.h"

#include <algorithm>

namespace PanelPlacement {

// Geometry for placing the panel, worked out from the arguments alone with no state kept between
// calls. opensAbove() picks the side of the click, and place() builds on it to get a frame, which
// it then pushes inside the available area. The other functions prepare input: a point on an edge,
// a click turned into logical coordinates, or an area with room left for a bar. QRect's right()
// and bottom() are the last pixels inside, hence the corrections by one throughout.
bool opensAbove(QPoint anchor, QRect available)
{
    return anchor.y() >= available.center().y();
}

QRect place(QPoint anchor, QRect available, QSize preferred)
{
    // Shrinking first also keeps the clamps below valid: their lower bound must not exceed the
    // upper one.
    const QSize size(std::min(preferred.width(), available.width()),
                     std::min(preferred.height(), available.height()));
    // Below a click in the upper half of the screen, above one in the lower half.
    const bool below = !opensAbove(anchor, available);
    // Above a click the last row ends up exactly the gap away: with a click at y 1070, a height of
    // 400 and a gap of 8, the top is 663 and the bottom 1062.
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
    // In a corner several distances are equal; the order of these tests then prefers top, bottom,
    // left, right.
    if (nearest == toTop)
        return {inside.x(), available.top()};
    if (nearest == toBottom)
        return {inside.x(), available.bottom()};
    if (nearest == toLeft)
        return {available.left(), inside.y()};
    return {available.right(), inside.y()};
}

std::optional<QPoint> logicalClick(QPoint click, const QList<Screen> &screens, std::optional<QPoint> pointer)
{
    std::optional<QPoint> asLogical, asDevice;
    for (const Screen &screen : screens) {
        if (!asLogical && screen.geometry.contains(click))
            asLogical = click;
        // Qt keeps a screen's origin and scales what lies beyond it.
        const QRect device(screen.geometry.topLeft(), screen.geometry.size() * screen.ratio);
        // At ratio 1 both readings are the same, so only scaled screens are tried. For a 1280x720
        // screen at (1920, 0) with ratio 1.5, a click at (3420, 900) lies 1500 and 900 from the
        // origin and becomes (2920, 600).
        if (!asDevice && screen.ratio != 1 && device.contains(click))
            asDevice = screen.geometry.topLeft() +
                       (QPointF(click - screen.geometry.topLeft()) / screen.ratio).toPoint();
    }
    if (!asLogical || !asDevice)
        return asLogical ? asLogical : asDevice;
    if (!pointer)
        return asLogical;
    // The comparison is strict, so a tie goes to the logical reading.
    return (*asDevice - *pointer).manhattanLength() < (*asLogical - *pointer).manhattanLength() ? asDevice
                                                                                                : asLogical;
}

QRect clearArea(QPoint click, QRect screen, QRect available)
{
    // An available area that differs from the screen already leaves out reserved space. Past this
    // check the click is on the screen, so no distance below is negative.
    if (available != screen || !screen.contains(click))
        return available;
    const int toLeft = click.x() - screen.left(), toRight = screen.right() - click.x();
    const int toTop = click.y() - screen.top(), toBottom = screen.bottom() - click.y();
    const int nearest = std::min({toLeft, toRight, toTop, toBottom});
    // A click far from every edge came from no bar; the band never takes more than a quarter.
    const auto band = [nearest](int extent) { return std::min(2 * nearest, extent / 4); };
    // On a 1920x1080 screen a click at (1800, 1060) is 19 from the bottom, so the band is 38 and
    // the area's bottom moves from 1079 to 1041.
    QRect area = screen;
    if (nearest == toTop)
        area.setTop(screen.top() + band(screen.height()));
    else if (nearest == toBottom)
        area.setBottom(screen.bottom() - band(screen.height()));
    else if (nearest == toLeft)
        area.setLeft(screen.left() + band(screen.width()));
    else
        area.setRight(screen.right() - band(screen.width()));
    return area;
}

} // namespace PanelPlacement
