// SPDX-License-Identifier: MIT
#include "TrayItem.h"

#include "Escaping.h"
#include "HeapTrim.h"
#include "PanelPlacement.h"
#include "ReadingText.h"
#include "StatusNotifierItem.h"
#include "StatusText.h"
#include "Style.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QScreen>

#include <cmath>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr int iconSize = 64;

// The symbol as a light glyph inside a dark outline, so it shows on light and dark panels alike.
QPixmap outlinedSymbol()
{
    const QPixmap dark = Style::symbol(u"chart.bar.xaxis"_s, QColor(0x1C, 0x1C, 0x1E), iconSize);
    const QPixmap light = Style::symbol(u"chart.bar.xaxis"_s, QColor(0xF5, 0xF5, 0xF7), iconSize);
    QPixmap pixmap(dark.size());
    pixmap.setDevicePixelRatio(dark.devicePixelRatio());
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    constexpr double outline = 3.0;
    for (int step = 0; step < 16; ++step) {
        const double angle = step * 3.14159265358979 / 8;
        painter.drawPixmap(QPointF(outline * std::cos(angle), outline * std::sin(angle)), dark);
    }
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
    const double gap = count > 3 ? 4 : 8, slot = (iconSize - gap * (count - 1)) / count;
    // Mid grey reads on light and dark panels; a level never shrinks below a visible stub.
    const QColor track(0x8A, 0x8A, 0x8E);
    constexpr double minimumLevel = 0.2;
    for (int i = 0; i < count; ++i) {
        const QRectF slotRect(i * (slot + gap) + 1, 1, slot - 2, iconSize - 2);
        QColor fill = track;
        fill.setAlphaF(0.25f);
        painter.setPen(QPen(track, 2));
        painter.setBrush(fill);
        painter.drawRoundedRect(slotRect, 4, 4);
        const std::optional<qint64> percent = store.summaryPercent(providers[i]);
        if (!percent)
            continue;
        const double share = std::clamp(double(*percent) / 100.0, minimumLevel, 1.0);
        const QRectF level(slotRect.left(), slotRect.bottom() - share * slotRect.height(), slotRect.width(),
                           share * slotRect.height());
        painter.setPen(Qt::NoPen);
        painter.setBrush(levelColor(ReadingText::level(double(*percent))));
        painter.drawRoundedRect(level, 4, 4);
    }
    return pixmap;
}

// The widest each provider's part of the summary gets, so the host can reserve a steady width.
QString labelGuide(const QString &summary, bool anyVisible)
{
    if (!anyVisible)
        return summary;
    QStringList parts = summary.split(u" · "_s);
    for (QString &part : parts) {
        const QString widest = part.section(u' ', 0, 0) + u" 100%"_s;
        if (widest.size() > part.size())
            part = widest;
    }
    return parts.join(u" · "_s);
}

// A point the desktop gave, in Qt's coordinates: hosts send logical or device pixels alike, and
// the pointer sits on the icon they were clicked at.
QPoint logicalPoint(QPoint given)
{
    QList<PanelPlacement::Screen> screens;
    for (QScreen *screen : QGuiApplication::screens())
        screens.append({screen->geometry(), screen->devicePixelRatio()});
    return PanelPlacement::logicalClick(given, screens, QCursor::pos()).value_or(given);
}

} // namespace

TrayItem::Options TrayItem::defaultOptions()
{
    // At login the desktop's panel may start after us.
    return Options{30s, &QSystemTrayIcon::isSystemTrayAvailable, &Clock::system()};
}

TrayItem::TrayItem(UsageStore &store, LaunchAtLoginController &loginItem, TelemetryStore &telemetry,
                   QSettings &settings, QObject *parent)
    : TrayItem(store, loginItem, telemetry, settings, defaultOptions(), parent)
{
}

TrayItem::TrayItem(UsageStore &store, LaunchAtLoginController &loginItem, TelemetryStore &telemetry,
                   QSettings &settings, Options options, QObject *parent)
    : QObject(parent), m_store(store), m_loginItem(loginItem), m_telemetry(telemetry), m_settings(settings),
      m_options(std::move(options))
{
    if (QGuiApplication::platformName() == u"wayland")
        m_placer = std::make_unique<WaylandPanelPlacer>();
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive && m_mode != Mode::standalone && isDashboardOpen() &&
            !showsDialog())
            closeDashboard();
    });

    QAction *open = m_menu.addAction(u"Otevřít Quotaglass"_s);
    connect(open, &QAction::triggered, this, &TrayItem::openDashboard);
    m_refresh = m_menu.addAction(u"Obnovit nyní"_s);
    connect(m_refresh, &QAction::triggered, this, [this] {
        m_telemetry.track(TelemetryEvent::manualRefresh);
        m_store.refresh();
    });
    m_menu.addSeparator();
    QAction *quit = m_menu.addAction(u"Ukončit"_s);
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    // The pointer is at the icon when the host reports a click or opens the menu.
    connect(&m_menu, &QMenu::aboutToShow, this, [this] { m_lastActivation = QCursor::pos(); });

    m_item = std::make_unique<StatusNotifierItem>(m_menu);
    connect(m_item.get(), &StatusNotifierItem::activated, this, &TrayItem::activateAt);
    connect(m_item.get(), &StatusNotifierItem::secondaryActivated, m_refresh, &QAction::trigger);
    connect(m_item.get(), &StatusNotifierItem::contextMenuRequested, this,
            [this](QPoint point) { m_menu.popup(logicalPoint(point)); });
    connect(m_item.get(), &StatusNotifierItem::menuOpened, this,
            [this] { m_lastActivation = QCursor::pos(); });
    connect(m_item.get(), &StatusNotifierItem::hostRegistered, this, &TrayItem::useStatusNotifier);
    m_hostWait.setSingleShot(true);
    m_hostWait.setInterval(m_options.hostWait);
    connect(&m_hostWait, &QTimer::timeout, this, &TrayItem::hostWaitEnded);

    connect(&m_store, &UsageStore::changed, this, &TrayItem::update);
    update();
    m_hostWait.start();
}

TrayItem::~TrayItem()
{
    // Its destruction sends events: the filter must not meet a panel that is half gone.
    DashboardView *dashboard = m_dashboard;
    m_dashboard = nullptr;
    if (dashboard)
        dashboard->removeEventFilter(this);
    delete dashboard;
}

QPixmap TrayItem::currentPixmap() const
{
    if (m_settings.value(u"showMenuPercentages"_s, true).toBool())
        return liveBars(m_store);
    return outlinedSymbol();
}

QStringList TrayItem::paceLines() const
{
    if (!m_settings.value(u"showPace"_s, true).toBool())
        return {};
    return StatusText::paceTooltipLines(m_store.shownSections(), m_options.clock->now());
}

QString TrayItem::heading() const
{
    return m_store.nothingSetUp() ? u"Quotaglass: zatím žádné údaje — otevři panel a nastav služby"_s
                                  : u"Quotaglass"_s;
}

QString TrayItem::toolTip() const
{
    return heading() + u'\n' + StatusText::tooltip(m_store.menuSummary(), paceLines());
}

void TrayItem::update()
{
    m_refresh->setEnabled(!m_store.isRefreshing());
    // The store publishes every Antigravity check; the icon is redrawn only when what it shows changed.
    const bool bars = m_settings.value(u"showMenuPercentages"_s, true).toBool();
    const QString summary = m_store.menuSummary();
    const QString drawn = summary + (bars ? u"|bars"_s : u"|plain"_s);
    const bool redraw = drawn != m_drawnIcon;
    m_drawnIcon = drawn;
    const QPixmap icon = redraw ? currentPixmap() : QPixmap();
    const QStringList pace = paceLines();

    if (m_item) {
        if (redraw)
            m_item->setIcon(icon);
        // Hosts read the item's tooltip as markup; its title is already the application's name.
        const QString text = StatusText::tooltip(summary, pace);
        m_item->setToolTip(Escaping::markup(m_store.nothingSetUp() ? heading() + u'\n' + text : text));
        const QList<QuotaProvider> &visible = m_store.visibleProviders();
        m_item->setNeedsAttention(
            std::any_of(visible.cbegin(), visible.cend(), [this](QuotaProvider provider) {
                const std::optional<qint64> percent = m_store.summaryPercent(provider);
                return percent && *percent <= 0;
            }));
        m_item->setLabel(bars ? summary : QString(),
                         bars ? labelGuide(summary, !visible.isEmpty()) : QString());
    }
    if (m_fallback) {
        if (redraw)
            m_fallback->setIcon(QIcon(icon));
        const QString tip = heading() + u'\n' + StatusText::tooltip(summary, pace);
        if (tip != m_fallback->toolTip())
            m_fallback->setToolTip(tip);
    }
}

void TrayItem::useStatusNotifier()
{
    if (m_mode != Mode::waiting)
        return;
    m_hostWait.stop();
    m_mode = Mode::statusNotifier;
}

void TrayItem::hostWaitEnded()
{
    if (m_mode != Mode::waiting)
        return;
    // QSystemTrayIcon may speak StatusNotifierItem itself: ours leaves the bus first.
    m_item.reset();
    if (!m_options.systemTrayAvailable()) {
        m_mode = Mode::standalone;
        openDashboard();
        return;
    }
    m_mode = Mode::fallbackIcon;
    m_fallback = std::make_unique<QSystemTrayIcon>();
    m_fallback->setContextMenu(&m_menu);
    connect(m_fallback.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger)
                    toggleDashboard();
                else if (reason == QSystemTrayIcon::MiddleClick)
                    m_refresh->trigger();
            });
    m_drawnIcon.clear();
    update();
    m_fallback->show();
}

bool TrayItem::isDashboardOpen() const
{
    if (!m_dashboard)
        return false;
    return m_placer && m_mode != Mode::standalone ? m_placer->isOpen() : m_dashboard->isVisible();
}

bool TrayItem::showsDialog() const
{
    // The panel's own dialog (its folder chooser) takes the focus; the panel stays open behind it.
    const QWidget *dialog = QApplication::activeModalWidget();
    return m_dashboard && dialog && m_dashboard->isAncestorOf(dialog);
}

void TrayItem::toggleDashboard()
{
    if (isDashboardOpen())
        closeDashboard();
    else
        openDashboard();
}

void TrayItem::openDashboard()
{
    if (m_mode == Mode::standalone) {
        if (!m_dashboard)
            createDashboard();
        if (QScreen *screen = QGuiApplication::primaryScreen())
            m_dashboard->setFixedSize(
                PanelPlacement::place({}, screen->availableGeometry(), m_dashboard->preferredSize()).size());
        m_dashboard->show();
        m_dashboard->raise();
        m_dashboard->activateWindow();
        return;
    }
    // The pointer's position means nothing to a Wayland client; the placer knows the tray's edge.
    if (m_placer) {
        if (!m_dashboard)
            createDashboard();
        m_placer->open(m_dashboard, m_dashboard->preferredSize(), std::nullopt);
        return;
    }
    openDashboardAt(anchor());
}

void TrayItem::activateAt(QPoint devicePoint)
{
    if (isDashboardOpen()) {
        closeDashboard();
    } else if (devicePoint.isNull()) { // some hosts send (0, 0) for "no idea where"
        openDashboard();
    } else {
        m_lastActivation = logicalPoint(devicePoint);
        openDashboardAt(*m_lastActivation);
    }
}

void TrayItem::createDashboard()
{
    // Built on each opening, so it opens on the list scrolled to the top and costs nothing while closed.
    m_dashboard = new DashboardView(m_store, m_loginItem, m_telemetry, m_settings);
    m_dashboard->setWindowTitle(u"Quotaglass"_s);
    // Looked up and drawn once: the panel is built anew on each opening.
    if (m_windowIcon.isNull())
        m_windowIcon = QIcon::fromTheme(u"dev.quotaglass.Quotaglass"_s, QIcon(outlinedSymbol()));
    m_dashboard->setWindowIcon(m_windowIcon);
    // A frameless panel beside the icon; on Wayland, where a window cannot place itself, the placer
    // uses what the compositor offers, and the panel closes when the application is left.
    if (m_mode == Mode::standalone) {
        m_dashboard->setWindowFlags(Qt::Window);
    } else if (m_placer) {
        m_dashboard->setWindowFlags(m_placer->windowFlags());
        m_dashboard->setPopupFree(m_placer->mode() == WaylandPanelPlacer::Mode::layerShell);
    } else {
        m_dashboard->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    }
    m_dashboard->setNotificationsAvailable(m_notificationsAvailable);
    m_dashboard->installEventFilter(this);
    connect(m_dashboard, &DashboardView::showMenuPercentagesChanged, this, &TrayItem::update);
    connect(m_dashboard, &DashboardView::showsReadingsChanged, this,
            &TrayItem::dashboardShowsReadingsChanged);
    // Building and first drawing it leave much freed behind; once it shows, that goes back.
    QTimer::singleShot(1s, m_dashboard, &HeapTrim::soon);
}

void TrayItem::setNotificationsAvailable(bool available)
{
    m_notificationsAvailable = available;
    if (m_dashboard)
        m_dashboard->setNotificationsAvailable(available);
}

void TrayItem::openDashboardAt(QPoint anchor)
{
    if (!m_dashboard)
        createDashboard();
    if (m_placer && m_mode != Mode::standalone) {
        m_placer->open(m_dashboard, m_dashboard->preferredSize(), anchor);
        return;
    }
    QScreen *screen = QGuiApplication::screenAt(anchor);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = PanelPlacement::clearArea(anchor, screen->geometry(), screen->availableGeometry());
        const QRect frame = PanelPlacement::place(anchor, area, m_dashboard->preferredSize());
        m_dashboard->setFixedSize(frame.size());
        m_dashboard->move(frame.topLeft());
    }
    m_dashboard->show();
    m_dashboard->raise();
    m_dashboard->activateWindow();
}

void TrayItem::closeDashboard()
{
    if (!m_dashboard)
        return;
    DashboardView *dashboard = m_dashboard;
    m_dashboard = nullptr;
    dashboard->removeEventFilter(this);
    if (m_placer && m_mode != Mode::standalone)
        m_placer->close();
    dashboard->hide();
    // The style's pixmaps go with the panel. The font engines stay: loading them again cost every
    // opening about 5 ms for the 300 kB they hold.
    connect(dashboard, &QObject::destroyed, this, [] {
        QPixmapCache::clear();
        HeapTrim::soon();
    });
    dashboard->deleteLater();
    // The settings may have changed what the tooltip shows.
    update();
}

QPoint TrayItem::anchor() const
{
    const QRect icon = m_fallback ? m_fallback->geometry() : QRect();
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

bool TrayItem::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_dashboard) {
        const bool standalone = m_mode == Mode::standalone;
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape &&
            !standalone) {
            closeDashboard();
            return true;
        }
        if (event->type() == QEvent::WindowDeactivate && !standalone && !showsDialog())
            closeDashboard();
        if (event->type() == QEvent::Close && standalone)
            QCoreApplication::quit();
    }
    return QObject::eventFilter(watched, event);
}
