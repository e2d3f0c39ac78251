// SPDX-License-Identifier: MIT
#include "TrayItem.h"

#include "Pace.h"
#include "ReadingText.h"
#include "StatusNotifierItem.h"
#include "Style.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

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

// Hosts read the item's tooltip as markup.
QString markupEscaped(QString text)
{
    return text.replace(u'&', u"&amp;"_s).replace(u'<', u"&lt;"_s).replace(u'>', u"&gt;"_s);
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

// A point the desktop gave in device pixels, in Qt's coordinates.
QPoint logicalPoint(QPoint device)
{
    for (QScreen *screen : QGuiApplication::screens()) {
        const QRect geometry = screen->geometry();
        const qreal ratio = screen->devicePixelRatio();
        if (QRect(geometry.topLeft(), geometry.size() * ratio).contains(device))
            return geometry.topLeft() + (device - geometry.topLeft()) / ratio;
    }
    return device;
}

} // namespace

TrayItem::Options TrayItem::defaultOptions()
{
    // At login the desktop's panel may start after us.
    return Options{30s, &QSystemTrayIcon::isSystemTrayAvailable, &QDateTime::currentDateTimeUtc};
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
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive && m_mode != Mode::standalone && m_dashboard &&
            m_dashboard->isVisible())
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

    m_item = std::make_unique<StatusNotifierItem>(m_menu);
    connect(m_item.get(), &StatusNotifierItem::activated, this, &TrayItem::activateAt);
    connect(m_item.get(), &StatusNotifierItem::secondaryActivated, m_refresh, &QAction::trigger);
    connect(m_item.get(), &StatusNotifierItem::contextMenuRequested, this,
            [this](QPoint point) { m_menu.popup(logicalPoint(point)); });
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
    delete m_dashboard;
}

QIcon TrayItem::currentIcon() const
{
    if (m_settings.value(u"showMenuPercentages"_s, true).toBool())
        return QIcon(liveBars(m_store));
    return QIcon(
        Style::symbol(u"chart.bar.xaxis"_s, QApplication::palette().color(QPalette::WindowText), 64));
}

QStringList TrayItem::paceLines() const
{
    QStringList lines;
    if (!m_settings.value(u"showPace"_s, true).toBool())
        return lines;
    const QDateTime now = m_options.clock();
    for (QuotaProvider provider : m_store.visibleProviders()) {
        const ProviderSnapshot &snapshot = m_store.snapshot(provider);
        if (!snapshot.observedAt)
            continue;
        for (const QuotaReading &reading : snapshot.readings) {
            const std::optional<Pace> pace = PaceRule::pace(reading, *snapshot.observedAt, now);
            if (!pace)
                continue;
            if (std::optional<QString> line =
                    ReadingText::paceTooltipLine(QuotaProviders::title(provider), reading, *pace, now))
                lines << *line;
        }
    }
    return lines;
}

QString TrayItem::toolTip() const
{
    return (QStringList{u"Quotaglass"_s, m_store.menuSummary()} + paceLines()).join(u'\n');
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
    const QIcon icon = redraw ? currentIcon() : QIcon();
    const QStringList pace = paceLines();

    if (m_item) {
        if (redraw)
            m_item->setIcon(icon);
        m_item->setToolTip(markupEscaped((QStringList{summary} + pace).join(u'\n')));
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
            m_fallback->setIcon(icon);
        const QString tip = (QStringList{u"Quotaglass"_s, summary} + pace).join(u'\n');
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

void TrayItem::toggleDashboard()
{
    if (m_dashboard && m_dashboard->isVisible())
        closeDashboard();
    else
        openDashboard();
}

void TrayItem::openDashboard()
{
    openDashboardAt(std::nullopt);
}

void TrayItem::activateAt(QPoint devicePoint)
{
    if (m_dashboard && m_dashboard->isVisible())
        closeDashboard();
    else // Some hosts send (0, 0) for "no idea where".
        openDashboardAt(devicePoint.isNull() ? std::nullopt : std::optional(logicalPoint(devicePoint)));
}

void TrayItem::openDashboardAt(std::optional<QPoint> anchor)
{
    if (!m_dashboard) {
        // Built on each opening, so it opens on the list scrolled to the top and costs nothing while closed.
        m_dashboard = new DashboardView(m_store, m_loginItem, m_telemetry, m_settings);
        m_dashboard->setWindowTitle(u"Quotaglass"_s);
        const bool wayland = QGuiApplication::platformName() == u"wayland";
        // A frameless panel beside the icon; on Wayland, where a window cannot place itself, a
        // frameless top-level window that closes when the application is left.
        if (m_mode == Mode::standalone)
            m_dashboard->setWindowFlags(Qt::Window);
        else
            m_dashboard->setWindowFlags(wayland
                                            ? Qt::Window | Qt::FramelessWindowHint
                                            : Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        m_dashboard->installEventFilter(this);
        connect(m_dashboard, &DashboardView::showMenuPercentagesChanged, this, &TrayItem::update);
    }
    if (m_mode != Mode::standalone)
        placeDashboard(anchor);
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
    dashboard->hide();
    dashboard->deleteLater();
    // The settings may have changed what the tooltip shows.
    update();
}

void TrayItem::placeDashboard(std::optional<QPoint> at)
{
    const QRect icon = m_fallback ? m_fallback->geometry() : QRect();
    const QPoint anchor = at ? *at : icon.isValid() ? icon.center() : QCursor::pos();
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

bool TrayItem::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_dashboard) {
        const bool standalone = m_mode == Mode::standalone;
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape &&
            !standalone) {
            closeDashboard();
            return true;
        }
        if (event->type() == QEvent::WindowDeactivate && !standalone)
            closeDashboard();
        if (event->type() == QEvent::Close && standalone)
            QCoreApplication::quit();
    }
    return QObject::eventFilter(watched, event);
}
