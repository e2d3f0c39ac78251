// SPDX-License-Identifier: MIT
#pragma once

#include <QPoint>
#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

// How the panel is put on the screen, which depends on the display server. The tray item picks one
// at its start and, when the wait for a tray host ends with no tray at all, trades it once for a
// plain window.
class PanelPlacer {
public:
    virtual ~PanelPlacer() = default;

    // The one for this display: the panel beside the click on X11, through the compositor's shell
    // on Wayland. `restingAnchor` says where a panel opened without a click goes, where the
    // placer cannot know that itself.
    static std::unique_ptr<PanelPlacer> forDisplay(std::function<QPoint()> restingAnchor);
    // Before the QApplication exists, for what the chosen placer needs of the toolkit.
    static void prepareEnvironment();

    // The flags the panel is built with.
    virtual Qt::WindowFlags windowFlags() const = 0;
    // Whether the panel must do without popups of its own, having no window for them to belong to.
    virtual bool popupFree() const { return false; }
    // Shows `panel` beside `click` (screen coordinates), or without one where this placer puts
    // it, at `preferred` size shrunk to fit the screen.
    virtual void open(QWidget &panel, QSize preferred, std::optional<QPoint> click) = 0;
    // Before the panel is hidden.
    virtual void close() {}
    virtual bool isOpen(const QWidget &panel) const { return panel.isVisible(); }
};
