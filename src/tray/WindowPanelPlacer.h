// SPDX-License-Identifier: MIT
#pragma once

#include "PanelPlacer.h"

// The panel as an ordinary window that the desktop places: where no tray shows our item, or where
// this build cannot place it itself.
class WindowPanelPlacer : public PanelPlacer {
public:
    Qt::WindowFlags windowFlags() const override { return Qt::Window; }
    void open(QWidget &panel, QSize preferred, std::optional<QPoint> click) override;
};
