// SPDX-License-Identifier: MIT
#include "WindowPanelPlacer.h"

#include "PanelPlacement.h"

#include <QGuiApplication>
#include <QScreen>

void WindowPanelPlacer::open(QWidget &panel, QSize preferred, std::optional<QPoint>)
{
    if (QScreen *screen = QGuiApplication::primaryScreen())
        panel.setFixedSize(PanelPlacement::place({}, screen->availableGeometry(), preferred).size());
    // Opened again (a second start), a minimised window comes back.
    panel.setWindowState(panel.windowState() & ~Qt::WindowMinimized);
    panel.show();
    panel.raise();
    panel.activateWindow();
}
