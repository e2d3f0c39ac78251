// SPDX-License-Identifier: MIT
#include "WaylandPanelPlacer.h"

#include "PanelPlacement.h"

#include "plasma-shell-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

#include <algorithm>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// Shows a tray panel on Wayland by one of three routes: KDE's plasma shell, the wlroots layer
// shell, or an ordinary window. The constructor binds the shells once and settles the mode; open()
// then turns a click, or the remembered tray corner, into a rectangle and hands it to that route.
// On the layer shell the panel becomes visible only in configured(), after the compositor has
// answered. close(), the compositor's closed event and the panel's own Hide event all lead to
// releaseSurfaces(), with m_closing keeping them from re-entering each other.
constexpr uint32_t plasmaShellVersion = 8;
constexpr uint32_t layerShellVersion = 4;

// Filled by global() during the constructor's round trip. A pointer left null means the compositor
// announced no such interface; the others pass to the placer, which destroys them.
struct Globals {
    org_kde_plasma_shell *plasmaShell = nullptr;
    uint32_t plasmaVersion = 0;
    zwlr_layer_shell_v1 *layerShell = nullptr;
    uint32_t layerVersion = 0;
};

// Runs for each interface the registry announces and binds the first plasma shell and the first
// layer shell; the null checks keep a repeat from leaking the earlier proxy.
void global(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    auto *globals = static_cast<Globals *>(data);
    if (std::strcmp(interface, org_kde_plasma_shell_interface.name) == 0 && !globals->plasmaShell) {
        // The lower of both versions is bound: an offer of 6 gives 6, an offer of 9 gives 8. It is
        // kept because later requests must be checked against it.
        globals->plasmaVersion = std::min(version, plasmaShellVersion);
        globals->plasmaShell = static_cast<org_kde_plasma_shell *>(
            wl_registry_bind(registry, name, &org_kde_plasma_shell_interface, globals->plasmaVersion));
    } else if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0 && !globals->layerShell) {
        globals->layerVersion = std::min(version, layerShellVersion);
        globals->layerShell = static_cast<zwlr_layer_shell_v1 *>(
            wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, globals->layerVersion));
    }
}

// Removals need no action here, but libwayland aborts on an event whose listener slot is null, so
// the slot is filled.
void globalRemoved(void *, wl_registry *, uint32_t) {}

constexpr wl_registry_listener registryListener{global, globalRemoved};

QPlatformNativeInterface *native()
{
    return QGuiApplication::platformNativeInterface();
}

wl_display *display()
{
    return native() ? static_cast<wl_display *>(native()->nativeResourceForIntegration("wl_display"))
                    : nullptr;
}

// Null while the widget has no window handle or the platform has no surface for it yet, so callers
// must check.
wl_surface *surfaceOf(QWidget *panel)
{
    QWindow *window = panel->windowHandle();
    return window ? static_cast<wl_surface *>(native()->nativeResourceForWindow("surface", window)) : nullptr;
}

// The screen holding the click, and the click in logical coordinates. A host may report device
// pixels; a Wayland client never knows where the pointer is, so a click that could be either is
// taken as logical.
std::pair<QScreen *, std::optional<QPoint>> screenFor(std::optional<QPoint> click)
{
    if (click) {
        QList<PanelPlacement::Screen> screens;
        for (QScreen *screen : QGuiApplication::screens())
            screens.append({screen->geometry(), screen->devicePixelRatio()});
        if (const std::optional<QPoint> logical =
                PanelPlacement::logicalClick(*click, screens, std::nullopt)) {
            // A point outside every screen falls through to the primary screen with no click, and
            // open() then uses the remembered corner.
            if (QScreen *screen = QGuiApplication::screenAt(*logical))
                return {screen, logical};
        }
    }
    return {QGuiApplication::primaryScreen(), std::nullopt};
}

// Beside the click, or without one in the corner at the tray's last known edge and side.
QRect panelRect(const QRect &area, QSize preferred, std::optional<QPoint> click, Qt::Edge edge, Qt::Edge side)
{
    // QRect's right() and bottom() are inclusive: in a 1920×1040 area at the origin, the top right
    // corner is (1919, 0).
    const QPoint corner(side == Qt::LeftEdge ? area.left() : area.right(),
                        edge == Qt::BottomEdge ? area.bottom() : area.top());
    return PanelPlacement::place(click.value_or(corner), area, preferred);
}

// The filter on the application sees events for objects of every kind, hence the cast.
// isAncestorOf() counts only widgets within the same window, so a separate dialog owned by the
// panel is not inside it.
bool insidePanel(QObject *object, const QWidget *panel)
{
    auto *widget = qobject_cast<QWidget *>(object);
    return widget && panel && (widget == panel || panel->isAncestorOf(widget));
}

} // namespace

// Each early return leaves the mode at compositor and both shells null, so the placer still works,
// with an ordinary window.
WaylandPanelPlacer::WaylandPanelPlacer(QObject *parent) : QObject(parent)
{
    if (QGuiApplication::platformName() != u"wayland"_s)
        return;
    wl_display *connection = display();
    if (!connection)
        return;
    // A queue of our own for the first round trip, so Qt's events are not dispatched from here.
    wl_event_queue *queue = wl_display_create_queue(connection);
    // The wrapper carries its own queue assignment, and the registry made through it inherits the
    // private queue. Setting the queue on the display itself would affect Qt's use of it.
    auto *wrapper = static_cast<wl_display *>(wl_proxy_create_wrapper(connection));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(wrapper), queue);
    wl_registry *registry = wl_display_get_registry(wrapper);
    Globals globals;
    wl_registry_add_listener(registry, &registryListener, &globals);
    // One round trip is enough: the registry announces its globals before the reply, and global()
    // binds as they arrive. The listener writes to a local variable, so the registry must go
    // before the constructor returns.
    wl_display_roundtrip_queue(connection, queue);
    wl_registry_destroy(registry);
    wl_proxy_wrapper_destroy(wrapper);

    // Events of the shells' surfaces then arrive on Qt's own queue, on the main thread.
    m_plasmaShell = globals.plasmaShell;
    m_plasmaVersion = globals.plasmaVersion;
    m_layerShell = globals.layerShell;
    m_layerVersion = globals.layerVersion;
    // The shells inherited the private queue from the registry. A null queue moves them to the
    // default one, which must happen before the private queue is destroyed.
    if (m_plasmaShell)
        wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(m_plasmaShell), nullptr);
    if (m_layerShell)
        wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(m_layerShell), nullptr);
    wl_event_queue_destroy(queue);

    // The plasma shell wins when both exist. The layer shell also needs the variable from
    // prepareEnvironment(), since Qt would otherwise give the window a shell role, and a surface
    // can hold only one.
    if (m_plasmaShell)
        m_mode = Mode::plasmaShell;
    else if (m_layerShell && qEnvironmentVariableIsSet("QT_WAYLAND_USE_BYPASSWINDOWMANAGERHINT"))
        m_mode = Mode::layerShell;
}

// The panel's role objects go before the shells that created them.
WaylandPanelPlacer::~WaylandPanelPlacer()
{
    releaseSurfaces();
    if (m_plasmaShell)
        org_kde_plasma_shell_destroy(m_plasmaShell);
    if (m_layerShell) {
        // Older versions of the protocol have no destroy request; there only the client's proxy is
        // freed.
        if (m_layerVersion >= ZWLR_LAYER_SHELL_V1_DESTROY_SINCE_VERSION)
            zwlr_layer_shell_v1_destroy(m_layerShell);
        else
            wl_proxy_destroy(reinterpret_cast<wl_proxy *>(m_layerShell));
    }
}

void WaylandPanelPlacer::prepareEnvironment()
{
    // Only windows that ask for it (the layer panel) go without a role; all others keep theirs.
    qputenv("QT_WAYLAND_USE_BYPASSWINDOWMANAGERHINT", "1");
}

Qt::WindowFlags WaylandPanelPlacer::windowFlags() const
{
    switch (m_mode) {
    case Mode::plasmaShell:
        return Qt::Window | Qt::FramelessWindowHint;
    case Mode::layerShell:
        return Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint;
    case Mode::compositor:
        break;
    }
    // The variable is a colon-separated list and whole entries are compared, so "ubuntu:GNOME"
    // matches.
    if (qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':').contains(u"GNOME"_s, Qt::CaseInsensitive))
        return Qt::Window;
    return Qt::Window | Qt::FramelessWindowHint;
}

// Opening the panel that is already open changes nothing; any other state is closed first, so that
// role objects from an earlier opening are not left behind.
void WaylandPanelPlacer::open(QWidget &widget, QSize preferred, std::optional<QPoint> clickPoint)
{
    if (isOpen(widget))
        return;
    close();
    QWidget *panel = &widget;
    m_panel = panel;
    auto [screen, click] = screenFor(clickPoint);
    QRect area = screen ? screen->availableGeometry() : QRect(QPoint(), panel->size());
    if (click)
        m_lastClick = click;
    // Opened from the menu, it keeps clear of the bar the last click came from.
    if (screen && m_lastClick)
        area = PanelPlacement::clearArea(*m_lastClick, screen->geometry(), area);
    // Which half of the area holds the click decides the remembered corner. In a 1920×1040 area at
    // the origin the centre is (959, 519), so a click at (1900, 10) gives top and right. Without a
    // click the earlier values stay.
    if (click) {
        m_trayEdge = click->y() < area.center().y() ? Qt::TopEdge : Qt::BottomEdge;
        m_traySide = click->x() < area.center().x() ? Qt::LeftEdge : Qt::RightEdge;
    }
    const QRect rect = panelRect(area, preferred, click, m_trayEdge, m_traySide);
    panel->setFixedSize(rect.size());
    // Catches Hide and WindowActivate on the panel. Qt keeps one entry per filter object, so
    // installing it at every opening does not stack up.
    panel->installEventFilter(this);
    switch (m_mode) {
    case Mode::plasmaShell:
        openOnPlasmaShell(panel, rect);
        break;
    case Mode::layerShell:
        openOnLayerShell(panel, screen, rect);
        break;
    case Mode::compositor:
        panel->show();
        panel->raise();
        panel->activateWindow();
        break;
    }
}

void WaylandPanelPlacer::openOnPlasmaShell(QWidget *panel, const QRect &rect)
{
    // The role data goes onto the surface before its first buffer, so the panel appears in place.
    panel->winId();
    // Creating the window may not yet yield a surface; showing the panel first is then the second
    // attempt.
    wl_surface *surface = surfaceOf(panel);
    if (!surface) {
        panel->show();
        surface = surfaceOf(panel);
    }
    if (surface) {
        m_plasmaSurface = org_kde_plasma_shell_get_surface(m_plasmaShell, surface);
        // The position is in the coordinates of the whole screen layout, unlike the layer shell's
        // margins, which count from one screen's edges.
        org_kde_plasma_surface_set_position(m_plasmaSurface, rect.x(), rect.y());
        // A request newer than the bound version is a protocol error, which would end the whole
        // connection.
        if (m_plasmaVersion >= ORG_KDE_PLASMA_SURFACE_SET_SKIP_TASKBAR_SINCE_VERSION)
            org_kde_plasma_surface_set_skip_taskbar(m_plasmaSurface, 1);
        if (m_plasmaVersion >= ORG_KDE_PLASMA_SURFACE_SET_SKIP_SWITCHER_SINCE_VERSION)
            org_kde_plasma_surface_set_skip_switcher(m_plasmaSurface, 1);
    }
    panel->show();
    panel->raise();
    panel->activateWindow();
}

void WaylandPanelPlacer::openOnLayerShell(QWidget *panel, QScreen *screen, const QRect &rect)
{
    // Popups of a window without an xdg role have no parent and would open as windows of their own.
    qApp->installEventFilter(this);
    // eventFilter() swallows tooltips in this mode, so their text is kept as the accessible
    // description, unless a widget already has one.
    for (QWidget *widget : panel->findChildren<QWidget *>()) {
        if (!widget->toolTip().isEmpty() && widget->accessibleDescription().isEmpty())
            widget->setAccessibleDescription(widget->toolTip());
    }

    panel->winId();
    wl_surface *surface = surfaceOf(panel);
    // With neither a visible panel nor a layer surface, isOpen() stays false and the next open()
    // starts afresh.
    if (!surface) {
        qWarning("quotaglass: the panel has no Wayland surface to place");
        return;
    }
    // A null output leaves the choice of screen to the compositor.
    auto *output =
        screen ? static_cast<wl_output *>(native()->nativeResourceForScreen("output", screen)) : nullptr;
    m_layerSurface = zwlr_layer_shell_v1_get_layer_surface(m_layerShell, surface, output,
                                                           ZWLR_LAYER_SHELL_V1_LAYER_TOP, "quotaglass");
    // Static because libwayland keeps the pointer to the listener rather than a copy.
    static constexpr zwlr_layer_surface_v1_listener listener{&WaylandPanelPlacer::layerConfigure,
                                                             &WaylandPanelPlacer::layerClosed};
    zwlr_layer_surface_v1_add_listener(m_layerSurface, &listener, this);
    const QRect screenArea = screen ? screen->geometry() : rect;
    const bool top = rect.center().y() < screenArea.center().y();
    zwlr_layer_surface_v1_set_size(m_layerSurface, uint32_t(rect.width()), uint32_t(rect.height()));
    zwlr_layer_surface_v1_set_anchor(
        m_layerSurface, (top ? ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP : ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM) |
                            ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
    // The order is top, right, bottom, left. The left margin is the offset within the screen: a
    // panel at x 3000 on a screen starting at 1920 gets 1080. Vertically only the gap counts, and
    // rect's y serves just to choose the edge.
    zwlr_layer_surface_v1_set_margin(m_layerSurface, top ? PanelPlacement::gap : 0, 0,
                                     top ? 0 : PanelPlacement::gap, rect.x() - screenArea.x());
    // Zero reserves no space for the panel, yet lets the compositor move it clear of bars that do
    // reserve some.
    zwlr_layer_surface_v1_set_exclusive_zone(m_layerSurface, 0);
    m_keyboardOnDemand = false;
    // Exclusive while it appears, so the compositor gives it the keyboard (Escape closes it); on
    // demand once it has it, where offered, so a click elsewhere takes the keyboard and closes it.
    zwlr_layer_surface_v1_set_keyboard_interactivity(m_layerSurface,
                                                     ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
    // This commit carries no buffer. It asks for the first configure event, and drawing before
    // that event is a protocol error.
    wl_surface_commit(surface);
    wl_display_flush(display());
}

// The suggested width and height are ignored because open() has fixed the panel's size.
void WaylandPanelPlacer::layerConfigure(void *data, zwlr_layer_surface_v1 *, uint32_t serial, uint32_t,
                                        uint32_t)
{
    static_cast<WaylandPanelPlacer *>(data)->configured(serial);
}

void WaylandPanelPlacer::layerClosed(void *data, zwlr_layer_surface_v1 *)
{
    static_cast<WaylandPanelPlacer *>(data)->close();
}

// Every configure is acknowledged, and before the show, since the first buffer may only follow the
// acknowledgement. Later ones find the panel visible and do nothing more.
void WaylandPanelPlacer::configured(uint32_t serial)
{
    if (!m_layerSurface)
        return;
    zwlr_layer_surface_v1_ack_configure(m_layerSurface, serial);
    if (m_panel && !m_panel->isVisible()) {
        m_panel->show();
        m_panel->activateWindow();
    }
}

void WaylandPanelPlacer::close()
{
    // hide() delivers its Hide event before it returns; the flag stops eventFilter() from
    // releasing the same objects in the middle of this.
    if (m_closing)
        return;
    m_closing = true;
    // The layer surface ends before the hide, so the compositor never sees its surface unmapped.
    if (m_layerSurface) {
        zwlr_layer_surface_v1_destroy(m_layerSurface);
        m_layerSurface = nullptr;
    }
    if (m_panel && m_panel->isVisible())
        m_panel->hide();
    releaseSurfaces();
    m_closing = false;
}

// The layer surface counts as open too, which covers the wait between the request and the first
// configure, while the panel is still hidden.
bool WaylandPanelPlacer::isOpen(const QWidget &panel) const
{
    return m_panel == &panel && (panel.isVisible() || m_layerSurface);
}

// Can run repeatedly: each pointer is cleared once destroyed, and removing an absent filter does
// nothing. Passing false for `window` keeps the platform window, as needed while Qt is still
// hiding it.
void WaylandPanelPlacer::releaseSurfaces(bool window)
{
    if (m_layerSurface) {
        zwlr_layer_surface_v1_destroy(m_layerSurface);
        m_layerSurface = nullptr;
    }
    if (m_plasmaSurface) {
        org_kde_plasma_surface_destroy(m_plasmaSurface);
        m_plasmaSurface = nullptr;
    }
    if (m_mode == Mode::layerShell)
        qApp->removeEventFilter(this);
    // A fresh surface next time: role data must come before a surface's first buffer.
    if (window && m_panel && m_mode != Mode::compositor && m_panel->windowHandle() && !m_panel->isVisible())
        m_panel->windowHandle()->destroy();
}

bool WaylandPanelPlacer::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ToolTip:
    case QEvent::WhatsThis:
    case QEvent::ContextMenu:
        // Only the panel's own widgets lose these popups; other windows of the application keep
        // theirs.
        if (m_mode == Mode::layerShell && insidePanel(watched, m_panel))
            return true;
        break;
    case QEvent::WindowActivate:
        if (watched == m_panel && m_layerSurface && !m_keyboardOnDemand &&
            m_layerVersion >= ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_ON_DEMAND_SINCE_VERSION) {
            // Makes the switch happen once per opening; openOnLayerShell() resets it.
            m_keyboardOnDemand = true;
            zwlr_layer_surface_v1_set_keyboard_interactivity(
                m_layerSurface, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_ON_DEMAND);
            // Keyboard interactivity is pending state that takes effect only with the surface's
            // next commit.
            if (wl_surface *surface = surfaceOf(m_panel))
                wl_surface_commit(surface);
            wl_display_flush(display());
        }
        break;
    case QEvent::Hide:
        // Hidden from elsewhere (Escape, leaving the application): the role objects go too.
        if (watched == m_panel && !m_closing) {
            m_closing = true;
            releaseSurfaces(false);
            m_closing = false;
            // The platform window goes once the hiding has finished.
            QMetaObject::invokeMethod(
                this, [this] { releaseSurfaces(); }, Qt::QueuedConnection);
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
