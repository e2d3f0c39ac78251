// SPDX-License-Identifier: MIT
#include "FloatingPanelPlacer.h"

#include "PanelPlacement.h"

#include <QGuiApplication>
#include <QScreen>

// Sizes and moves the panel from the screen that holds the anchor point, then shows it, raises it
// and asks for focus.
FloatingPanelPlacer::FloatingPanelPlacer(std::function<QPoint()> restingAnchor)
    : m_restingAnchor(std::move(restingAnchor))
{
}

Qt::WindowFlags FloatingPanelPlacer::windowFlags() const
{
    return Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
}

void FloatingPanelPlacer::open(QWidget &panel, QSize preferred, std::optional<QPoint> click)
{
    // The callback is asked anew at each opening without a click, so the resting point may differ
    // between openings.
    const QPoint anchor = click ? *click : m_restingAnchor();
    QScreen *screen = QGuiApplication::screenAt(anchor);
    // No screen holds a point in a gap between monitors; if there is no primary screen either, the
    // panel is shown unplaced.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = PanelPlacement::clearArea(anchor, screen->geometry(), screen->availableGeometry());
        const QRect frame = PanelPlacement::place(anchor, area, preferred);
        panel.setFixedSize(frame.size());
        panel.move(frame.topLeft());
        panel.setProperty(PanelPlacement::trayBelowProperty, PanelPlacement::opensAbove(anchor, area));
    }
    panel.show();
    panel.raise();
    panel.activateWindow();
}
