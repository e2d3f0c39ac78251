// SPDX-License-Identifier: MIT
#include "TrayItem.h"

#include "PanelPlacement.h"
#include "ReadingText.h"
#include "Style.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Shows the store's quotas as a tray icon with a tooltip and opens the dashboard panel from it.
// Store and setting changes pass through update(), which redraws only on a visible difference.
// Clicks, menu entries and loss of focus pass through the toggle, open and hide methods, which use
// the placer on Wayland and move the window themselves elsewhere. If no tray host appears in time,
// the panel becomes an ordinary window, and closing it ends the application.
constexpr int trayAttempts = 30; // one a second
constexpr int iconSize = 64;

// The symbol as a light glyph inside a dark outline, so it shows on light and dark panels alike.
QPixmap outlinedSymbol()
{
    const QPixmap dark = Style::symbol(u"chart.bar.xaxis"_s, QColor(0x1C, 0x1C, 0x1E), iconSize);
    const QPixmap light = Style::symbol(u"chart.bar.xaxis"_s, QColor(0xF5, 0xF5, 0xF7), iconSize);
    QPixmap pixmap(dark.size());
    // The size above is in device pixels; with the ratio set before painting starts, the offsets
    // below are in logical units.
    pixmap.setDevicePixelRatio(dark.devicePixelRatio());
    // A new pixmap's contents are undefined until filled.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    constexpr double outline = 3.0;
    // Sixteen steps of an eighth of pi make one full turn. Step 0 draws the dark symbol 3 to the
    // right, step 4 draws it 3 down; together the copies form an even rim.
    for (int step = 0; step < 16; ++step) {
        const double angle = step * 3.14159265358979 / 8;
        painter.drawPixmap(QPointF(outline * std::cos(angle), outline * std::sin(angle)), dark);
    }
    // Last and unshifted, so the light glyph covers the middle and only the rim stays dark.
    painter.drawPixmap(0, 0, light);
    return pixmap;
}

// The bright standard colours: a tray's panel is of any colour, and the grey track carries the shape.
QColor levelColor(ReadingText::Level level)
{
    switch (level) {
    case ReadingText::Level::critical:
        return QColor(0xFF, 0x45, 0x3A);
    case ReadingText::Level::warning:
        return QColor(0xFF, 0x9F, 0x0A);
    case ReadingText::Level::normal:
        break;
    }
    return QColor(0x30, 0xD1, 0x58);
}

QPixmap liveBars(const UsageStore &store)
{
    const QList<QuotaProvider> &providers = store.visibleProviders();
    // Tests whether a value exists, not its size: 0 percent counts as data. An empty provider list
    // gives false, so the division by the count below never meets zero.
    const bool anyData = std::any_of(providers.begin(), providers.end(), [&store](QuotaProvider provider) {
        return store.summaryPercent(provider);
    });
    // Without a single value the bars would say nothing; the app's own symbol says what this is.
    if (!anyData)
        return outlinedSymbol();
    QPixmap pixmap(iconSize, iconSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const int count = int(providers.size());
    // Three providers get gaps of 8 and slots of (64 - 16) / 3 = 16; four get gaps of 4 and slots
    // of (64 - 12) / 4 = 13.
    const double gap = count > 3 ? 4 : 8, slot = (iconSize - gap * (count - 1)) / count;
    // Mid grey reads on light and dark panels; a level never shrinks below a visible stub.
    const QColor track(0x8A, 0x8A, 0x8E);
    constexpr double minimumLevel = 0.2;
    for (int i = 0; i < count; ++i) {
        // The inset of 1 on each side keeps the 2 wide outline inside the slot, half of it falling
        // outside the rectangle.
        const QRectF slotRect(i * (slot + gap) + 1, 1, slot - 2, iconSize - 2);
        QColor fill = track;
        fill.setAlphaF(0.25f);
        painter.setPen(QPen(track, 2));
        painter.setBrush(fill);
        painter.drawRoundedRect(slotRect, 4, 4);
        const std::optional<qint64> percent = store.summaryPercent(providers[i]);
        // A provider without a value keeps its empty track, so the other bars hold their places.
        if (!percent)
            continue;
        // 50 percent fills 31 of the 62 units of height, 5 percent is raised to 0.2 and fills
        // 12.4, and anything over 100 stops at the top.
        const double share = std::clamp(double(*percent) / 100.0, minimumLevel, 1.0);
        const QRectF level(slotRect.left(), slotRect.bottom() - share * slotRect.height(), slotRect.width(),
                           share * slotRect.height());
        painter.setPen(Qt::NoPen);
        // The colour comes from the true percentage, not from the raised or capped share.
        painter.setBrush(levelColor(ReadingText::level(double(*percent))));
        painter.drawRoundedRect(level, 4, 4);
    }
    return pixmap;
}

} // namespace

// The dashboard is created without a parent, so the destructor deletes it. The window flags are
// settled before anything can show it, and the icon is drawn before the tray item is shown.
TrayItem::TrayItem(UsageStore &store, LaunchAtLoginController &loginItem, TelemetryStore &telemetry,
                   QSettings &settings, QObject *parent)
    : QObject(parent), m_store(store), m_settings(settings),
      m_dashboard(new DashboardView(store, loginItem, telemetry, settings))
{
    m_dashboard->setWindowTitle(u"Quotaglass"_s);
    m_dashboard->setWindowIcon(QIcon::fromTheme(u"dev.quotaglass.Quotaglass"_s, QIcon(outlinedSymbol())));
    const bool wayland = QGuiApplication::platformName() == u"wayland";
    // A frameless panel beside the icon; on Wayland, where a window cannot place itself, the placer
    // uses what the compositor offers, and the panel closes when the application is left.
    if (wayland) {
        m_placer = std::make_unique<WaylandPanelPlacer>();
        m_dashboard->setWindowFlags(m_placer->windowFlags());
        m_dashboard->setPopupFree(m_placer->mode() == WaylandPanelPlacer::Mode::layerShell);
    } else {
        m_dashboard->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    }
    m_dashboard->installEventFilter(this);
    // The standalone window is exempt, since without a tray icon nothing could bring it back.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive && !m_standalone && m_dashboard->isVisible())
            hideDashboard();
    });

    QAction *open = m_menu.addAction(u"Otevřít Quotaglass"_s);
    connect(open, &QAction::triggered, this, &TrayItem::openDashboard);
    QAction *refresh = m_menu.addAction(u"Obnovit nyní"_s);
    connect(refresh, &QAction::triggered, this, [this, &telemetry] {
        telemetry.track(TelemetryEvent::manualRefresh);
        m_store.refresh();
    });
    m_menu.addSeparator();
    QAction *quit = m_menu.addAction(u"Ukončit"_s);
    // Queued, so that quitting starts from the event loop and not inside the menu's own signal.
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    m_tray.setContextMenu(&m_menu);
    // The pointer is at the icon when the host reports a click or opens the menu.
    connect(&m_menu, &QMenu::aboutToShow, this, [this] { m_lastActivation = QCursor::pos(); });
    connect(&m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        m_lastActivation = QCursor::pos();
        // Only a plain click toggles the panel; other reasons just record the pointer for
        // anchor().
        if (reason == QSystemTrayIcon::Trigger)
            toggleDashboard();
    });

    connect(&m_store, &UsageStore::changed, this, &TrayItem::update);
    connect(m_dashboard, &DashboardView::showMenuPercentagesChanged, this, &TrayItem::update);
    update();
    waitForTrayHost();
}

TrayItem::~TrayItem()
{
    // Deleted in the body, while the placer and the other members still exist.
    delete m_dashboard;
}

QIcon TrayItem::currentIcon() const
{
    if (m_settings.value(u"showMenuPercentages"_s, true).toBool())
        return QIcon(liveBars(m_store));
    return QIcon(outlinedSymbol());
}

QString TrayItem::toolTip() const
{
    return u"Quotaglass\n"_s + m_store.menuSummary();
}

void TrayItem::update()
{
    // The store publishes every Antigravity check; the icon is redrawn only when what it shows changed.
    const bool bars = m_settings.value(u"showMenuPercentages"_s, true).toBool();
    const QString tip = toolTip();
    // The suffix makes a switch between bars and plain symbol count as a change even when the
    // tooltip stays the same.
    const QString shown = tip + (bars ? u"|bars"_s : u"|plain"_s);
    if (shown == m_shown)
        return;
    m_shown = shown;
    m_tray.setIcon(currentIcon());
    m_tray.setToolTip(tip);
}

void TrayItem::waitForTrayHost()
{
    // At login the desktop's panel may start after us.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray.show();
        return;
    }
    m_trayRetry.setInterval(1000);
    connect(&m_trayRetry, &QTimer::timeout, this, [this] {
        if (QSystemTrayIcon::isSystemTrayAvailable()) {
            m_trayRetry.stop();
            // The icon and tooltip were already set by update(), so showing is all that is left.
            m_tray.show();
        } else if (++m_trayAttempts >= trayAttempts) {
            m_trayRetry.stop();
            // Set before the window is shown, so that the focus and Escape handlers already leave
            // it alone.
            m_standalone = true;
            // Replaces the frameless panel flags with those of a normal window. Changing flags
            // hides a widget, so show() must follow.
            m_dashboard->setWindowFlags(Qt::Window);
            if (QScreen *screen = QGuiApplication::primaryScreen())
                m_dashboard->setFixedSize(
                    PanelPlacement::place({}, screen->availableGeometry(), DashboardView::panelSize).size());
            m_dashboard->show();
        }
    });
    m_trayRetry.start();
}

void TrayItem::toggleDashboard()
{
    // With a placer its own state decides, as it opens and closes the panel; visibility counts
    // only without one.
    if (m_placer ? m_placer->isOpen() : m_dashboard->isVisible())
        hideDashboard();
    else
        openDashboard();
}

void TrayItem::openDashboard()
{
    // Checked before the placer, which may exist on Wayland even after the fallback to a window.
    if (m_standalone) {
        m_dashboard->show();
        m_dashboard->raise();
        m_dashboard->activateWindow();
        return;
    }
    // The pointer's position means nothing to a Wayland client; the placer knows the tray's edge.
    if (m_placer) {
        m_placer->open(m_dashboard, DashboardView::panelSize, std::nullopt);
        return;
    }
    openDashboardAt(anchor());
}

void TrayItem::openDashboardAt(QPoint anchor)
{
    if (m_placer && !m_standalone) {
        m_placer->open(m_dashboard, DashboardView::panelSize, anchor);
        return;
    }
    // A point that lies on no screen gives null; the primary screen then stands in.
    QScreen *screen = QGuiApplication::screenAt(anchor);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect frame =
            PanelPlacement::place(anchor, screen->availableGeometry(), DashboardView::panelSize);
        // Both size and position come from the placement, which is given the area left free by
        // desktop panels.
        m_dashboard->setFixedSize(frame.size());
        m_dashboard->move(frame.topLeft());
    }
    m_dashboard->show();
    m_dashboard->raise();
    m_dashboard->activateWindow();
}

QPoint TrayItem::anchor() const
{
    // Not every tray host reports where the icon is. The order is the icon's centre, then the
    // pointer at the last click or menu opening, then the screen edge nearest to the pointer now.
    const QRect icon = m_tray.geometry();
    if (icon.isValid())
        return icon.center();
    if (m_lastActivation)
        return *m_lastActivation;
    const QPoint pointer = QCursor::pos();
    QScreen *screen = QGuiApplication::screenAt(pointer);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? PanelPlacement::nearestEdge(pointer, screen->availableGeometry()) : pointer;
}

void TrayItem::hideDashboard()
{
    // A panel opened through the placer must be closed through it, so that isOpen() stays right
    // for the next toggle.
    if (m_placer)
        m_placer->close();
    else
        m_dashboard->hide();
}

bool TrayItem::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_dashboard) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape &&
            !m_standalone) {
            hideDashboard();
            // Escape is used up here; in the standalone window it goes on to the dashboard.
            return true;
        }
        if (event->type() == QEvent::WindowDeactivate && !m_standalone)
            hideDashboard();
        // With no tray icon, a closed window would leave the application running with nothing to
        // reach it by. The event still goes on, so the window closes normally.
        if (event->type() == QEvent::Close && m_standalone)
            QCoreApplication::quit();
    }
    return QObject::eventFilter(watched, event);
}
