// SPDX-License-Identifier: MIT
#include "TrayItem.h"

#include "ReadingText.h"
#include "Style.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>

using namespace Qt::StringLiterals;

namespace {

constexpr int trayAttempts = 30; // one a second

QPixmap liveBars(const UsageStore &store)
{
    constexpr int size = 64;
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QList<QuotaProvider> &providers = store.visibleProviders();
    if (providers.isEmpty())
        return Style::symbol(u"chart.bar.xaxis"_s, QApplication::palette().color(QPalette::WindowText), size);
    const int count = int(providers.size());
    const double gap = 4, slot = (size - gap * (count - 1)) / count;
    for (int i = 0; i < count; ++i) {
        const std::optional<qint64> percent = store.summaryPercent(providers[i]);
        const double height = percent ? std::clamp(double(*percent), 4.0, 100.0) / 100.0 * size : size * 0.15;
        const QColor color =
            percent ? Style::levelColor(ReadingText::level(double(*percent))) : QColor(0x8E, 0x8E, 0x93);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRoundedRect(QRectF(i * (slot + gap), size - height, slot, height), 3, 3);
    }
    return pixmap;
}

} // namespace

TrayItem::TrayItem(UsageStore &store, LaunchAtLoginController &loginItem, TelemetryStore &telemetry,
                   QSettings &settings, QObject *parent)
    : QObject(parent), m_store(store), m_settings(settings),
      m_dashboard(new DashboardView(store, loginItem, telemetry, settings))
{
    m_dashboard->setWindowTitle(u"Quotaglass"_s);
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
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive && !m_standalone && m_dashboard->isVisible())
            hideDashboard();
    });

    QAction *open = m_menu.addAction(u"Otevřít Quotaglass"_s);
    connect(open, &QAction::triggered, this, [this] { openDashboard(); });
    QAction *refresh = m_menu.addAction(u"Obnovit nyní"_s);
    connect(refresh, &QAction::triggered, this, [this, &telemetry] {
        telemetry.track(TelemetryEvent::manualRefresh);
        m_store.refresh();
    });
    m_menu.addSeparator();
    QAction *quit = m_menu.addAction(u"Ukončit"_s);
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    m_tray.setContextMenu(&m_menu);
    connect(&m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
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
    delete m_dashboard;
}

QIcon TrayItem::currentIcon() const
{
    if (m_settings.value(u"showMenuPercentages"_s, true).toBool())
        return QIcon(liveBars(m_store));
    return QIcon(
        Style::symbol(u"chart.bar.xaxis"_s, QApplication::palette().color(QPalette::WindowText), 64));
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
            m_tray.show();
        } else if (++m_trayAttempts >= trayAttempts) {
            m_trayRetry.stop();
            m_standalone = true;
            m_dashboard->setWindowFlags(Qt::Window);
            m_dashboard->show();
        }
    });
    m_trayRetry.start();
}

void TrayItem::toggleDashboard(std::optional<QPoint> clickPoint)
{
    if (m_placer ? m_placer->isOpen() : m_dashboard->isVisible())
        hideDashboard();
    else
        openDashboard(clickPoint);
}

void TrayItem::openDashboard(std::optional<QPoint> clickPoint)
{
    if (m_placer && !m_standalone) {
        m_placer->open(m_dashboard, clickPoint);
        return;
    }
    if (!m_standalone)
        placeDashboard();
    m_dashboard->show();
    m_dashboard->raise();
    m_dashboard->activateWindow();
}

void TrayItem::placeDashboard()
{
    const QRect icon = m_tray.geometry();
    const QPoint anchor = icon.isValid() ? icon.center() : QCursor::pos();
    QScreen *screen = QGuiApplication::screenAt(anchor);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QSize size = DashboardView::panelSize;
    QPoint topLeft(anchor.x() - size.width() / 2, anchor.y() + 8);
    if (topLeft.y() + size.height() > available.bottom())
        topLeft.setY(anchor.y() - 8 - size.height());
    topLeft.setX(std::clamp(topLeft.x(), available.left(), available.right() - size.width()));
    topLeft.setY(std::clamp(topLeft.y(), available.top(), available.bottom() - size.height()));
    m_dashboard->move(topLeft);
}

void TrayItem::hideDashboard()
{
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
            return true;
        }
        if (event->type() == QEvent::WindowDeactivate && !m_standalone)
            hideDashboard();
        if (event->type() == QEvent::Close && m_standalone)
            QCoreApplication::quit();
    }
    return QObject::eventFilter(watched, event);
}
