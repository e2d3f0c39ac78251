// SPDX-License-Identifier: MIT
#include "PanelPlacer.h"

#include "FloatingPanelPlacer.h"
#include "WindowPanelPlacer.h"
#if QUOTAGLASS_WAYLAND
#include "WaylandPanelPlacer.h"
#endif

#include <QGuiApplication>

using namespace Qt::StringLiterals;

// Chooses the placer by Qt's platform name at run time and by QUOTAGLASS_WAYLAND at build time.
std::unique_ptr<PanelPlacer> PanelPlacer::forDisplay(std::function<QPoint()> restingAnchor)
{
    // An X11 run under XWayland reports "xcb", so it gets the floating panel too.
    if (QGuiApplication::platformName() != u"wayland"_s)
        return std::make_unique<FloatingPanelPlacer>(std::move(restingAnchor));
#if QUOTAGLASS_WAYLAND
    // The resting anchor goes unused on this path; only the floating placer takes it.
    return std::make_unique<WaylandPanelPlacer>();
#else
    qWarning("quotaglass: built without Wayland panel placement; the panel opens as an ordinary window");
    return std::make_unique<WindowPanelPlacer>();
#endif
}

void PanelPlacer::prepareEnvironment()
{
#if QUOTAGLASS_WAYLAND
    WaylandPanelPlacer::prepareEnvironment();
#endif
}
