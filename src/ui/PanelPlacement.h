// SPDX-License-Identifier: MIT
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where the panel opens: beside the point the tray icon was activated at, never taller than the
// screen's available area and always inside it.
namespace PanelPlacement {

constexpr int gap = 8;

// The panel's frame for a click at `anchor` on a screen whose free area is `available`; `preferred`
// is the panel's own size, shrunk to fit.
QRect place(QPoint anchor, QRect available, QSize preferred);

// With no click to go by: the point of the available area's edge nearest to `pointer`, where a
// tray usually is.
QPoint nearestEdge(QPoint pointer, QRect available);

} // namespace PanelPlacement
