// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

// Where the panel opens: beside the point the tray icon was activated at, never taller than the
// screen's available area and always inside it.
namespace PanelPlacement {

constexpr int gap = 8;

// Set by the placer on a panel it opened above a click (a tray at the bottom): the panel's changes
// of height then keep its lower edge at the tray, not its upper one.
inline constexpr char trayBelowProperty[] = "quotaglassTrayBelow";

// Whether a panel for a click at `anchor` opens above it: for a click in the lower half.
bool opensAbove(QPoint anchor, QRect available);

// A screen as Qt sees it: its logical frame and how many device pixels make one logical pixel.
struct Screen {
    QRect geometry;
    double ratio = 1;
};

// The panel's frame for a click at `anchor` on a screen whose free area is `available`; `preferred`
// is the panel's own size, shrunk to fit.
QRect place(QPoint anchor, QRect available, QSize preferred);

// With no click to go by: the point of the available area's edge nearest to `pointer`, where a
// tray usually is.
QPoint nearestEdge(QPoint pointer, QRect available);

// A host's click in logical coordinates. Hosts report logical or device pixels without saying
// which: a reading that lands on no screen is ruled out, and where both land the one nearer the
// pointer wins (the logical one when the pointer is unknown). Nothing when neither lands.
std::optional<QPoint> logicalClick(QPoint click, const QList<Screen> &screens, std::optional<QPoint> pointer);

// Where the panel may lie after a click at `click` on `screen`: the free area the desktop reports,
// or where it reports none, the screen less a band at the edge nearest the click twice as deep as
// the click is from it, which a bar holding the tray would fill.
QRect clearArea(QPoint click, QRect screen, QRect available);

} // namespace PanelPlacement
