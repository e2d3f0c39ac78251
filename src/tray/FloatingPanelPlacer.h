// SPDX-License-Identifier: MIT
#pragma once

#include "PanelPlacer.h"

// A frameless panel that moves itself next to the click, kept clear of the bar the tray sits in;
// for X11, where a window may place itself.
class FloatingPanelPlacer : public PanelPlacer {
public:
    explicit FloatingPanelPlacer(std::function<QPoint()> restingAnchor);

    Qt::WindowFlags windowFlags() const override;
    void open(QWidget &panel, QSize preferred, std::optional<QPoint> click) override;

private:
    std::function<QPoint()> m_restingAnchor;
};
