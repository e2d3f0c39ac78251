// SPDX-License-Identifier: MIT
#pragma once

#include "PanelPlacer.h"

#include <QObject>
#include <QPointer>
#include <QRect>

struct org_kde_plasma_shell;
struct org_kde_plasma_surface;
struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;

// Puts the panel next to the tray click on Wayland, where a window cannot place itself. At start it
// binds what the compositor offers, in this order: KDE's plasma shell (the panel stays a normal
// window with a position), the wlroots layer shell (the panel becomes a layer anchored to the edge
// nearer the click), or nothing (the compositor places a normal window).
class WaylandPanelPlacer : public QObject, public PanelPlacer {
    Q_OBJECT

public:
    enum class Mode { compositor, plasmaShell, layerShell };

    explicit WaylandPanelPlacer(QObject *parent = nullptr);
    ~WaylandPanelPlacer() override;

    // Before the QApplication exists: a window may then go without a shell role, for the layer.
    static void prepareEnvironment();

    Mode mode() const { return m_mode; }
    // The panel's window flags in this mode; a title bar on GNOME, where it is an ordinary window.
    Qt::WindowFlags windowFlags() const override;
    bool popupFree() const override { return m_mode == Mode::layerShell; }

    // Without a click, at the tray's last known edge. On the layer shell the panel appears once
    // the compositor has configured it.
    void open(QWidget &panel, QSize preferred, std::optional<QPoint> clickPoint) override;
    void close() override;
    bool isOpen(const QWidget &panel) const override;

private:
    void openOnPlasmaShell(QWidget *panel, const QRect &rect);
    void openOnLayerShell(QWidget *panel, QScreen *screen, const QRect &rect);
    void configured(uint32_t serial);
    void releaseSurfaces(bool window = true);
    bool eventFilter(QObject *watched, QEvent *event) override;

    static void layerConfigure(void *data, zwlr_layer_surface_v1 *surface, uint32_t serial, uint32_t width,
                               uint32_t height);
    static void layerClosed(void *data, zwlr_layer_surface_v1 *surface);

    Mode m_mode = Mode::compositor;
    org_kde_plasma_shell *m_plasmaShell = nullptr;
    uint32_t m_plasmaVersion = 0;
    zwlr_layer_shell_v1 *m_layerShell = nullptr;
    uint32_t m_layerVersion = 0;
    org_kde_plasma_surface *m_plasmaSurface = nullptr;
    zwlr_layer_surface_v1 *m_layerSurface = nullptr;
    QPointer<QWidget> m_panel;
    bool m_closing = false;
    bool m_keyboardOnDemand = false;
    // Where the tray sat at the last click, for opening from the menu.
    Qt::Edge m_trayEdge = Qt::TopEdge;
    Qt::Edge m_traySide = Qt::RightEdge;
    std::optional<QPoint> m_lastClick;
};
