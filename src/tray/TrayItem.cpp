// SPDX-License-Identifier: MIT
#include "TrayItem.h"

#include "Escaping.h"
#include "HeapTrim.h"
#include "PanelPlacement.h"
#include "StatusNotifierItem.h"
#include "StatusText.h"
#include "Style.h"
#include "WindowPanelPlacer.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QPixmapCache>
#include <QScreen>

// Qt's font engine cache, to let the panel's engines go with it.
#include <private/qfont_p.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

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
    m_placer = PanelPlacer::forDisplay([this] { return anchor(); });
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

    m_fontRelease.setSingleShot(true);
    m_fontRelease.setInterval(1min);
    connect(&m_fontRelease, &QTimer::timeout, this, [] {
        QFontCache::instance()->clear();
        HeapTrim::soon();
    });
    m_staleCheck.setSingleShot(true);
    connect(&m_staleCheck, &QTimer::timeout, this, &TrayItem::update);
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

TrayIconPainter::Face TrayItem::face() const
{
    TrayIconPainter::Face face{.bars = m_settings.value(u"showMenuPercentages"_s, true).toBool(),
                               .percents = {}};
    if (face.bars) {
        for (QuotaProvider provider : m_store.visibleProviders())
            face.percents.append(m_store.summaryPercent(provider));
    }
    // Hosts that draw no label show the icon alone: it tells trouble and a used-up window itself.
    const QList<StatusText::Section> shown = m_store.shownSections();
    const std::optional<qint64> lowest = StatusText::lowestPercent(shown);
    if (lowest && *lowest <= 0)
        face.mark = TrayIconPainter::Face::Mark::exhausted;
    else if (!StatusText::troubleLines(shown, m_options.clock->now()).isEmpty())
        face.mark = TrayIconPainter::Face::Mark::trouble;
    return face;
}

QPixmap TrayItem::currentPixmap() const
{
    return TrayIconPainter::paint(face());
}

QStringList TrayItem::detailLines() const
{
    const QList<StatusText::Section> shown = m_store.shownSections();
    const QDateTime now = m_options.clock->now();
    QStringList lines;
    if (const std::optional<QString> headline = StatusText::headline(shown, now))
        lines << *headline;
    lines << StatusText::troubleLines(shown, now) << StatusText::heldBackLines(shown, now);
    if (m_settings.value(u"showPace"_s, true).toBool())
        lines << StatusText::paceTooltipLines(shown, now);
    return lines;
}

QString TrayItem::heading() const
{
    return m_store.nothingSetUp() ? u"Quotaglass: zatím žádné údaje — otevři panel a nastav služby"_s
                                  : u"Quotaglass"_s;
}

QString TrayItem::toolTip() const
{
    return heading() + u'\n' + StatusText::tooltip(m_store.menuSummary(), detailLines());
}

void TrayItem::scheduleStaleCheck()
{
    const QDateTime now = m_options.clock->now();
    std::optional<qint64> wait;
    for (const StatusText::Section &section : m_store.shownSections()) {
        const std::optional<QDateTime> &observedAt = section.snapshot.observedAt;
        if (section.snapshot.error || !observedAt || StatusText::isStale(*observedAt, now))
            continue;
        const qint64 left = now.msecsTo(*observedAt) + StatusText::staleAfterMsecs + 1;
        wait = std::min(wait.value_or(left), left);
    }
    if (wait)
        m_staleCheck.start(std::chrono::milliseconds(*wait));
    else
        m_staleCheck.stop();
}

void TrayItem::update()
{
    m_refresh->setEnabled(!m_store.isRefreshing());
    scheduleStaleCheck();
    // The store publishes every Antigravity check; the icon is redrawn only when what it shows changed.
    const TrayIconPainter::Face shown = face();
    const bool bars = shown.bars;
    const QString summary = m_store.menuSummary();
    const bool redraw = shown != m_drawnFace;
    m_drawnFace = shown;
    const QPixmap icon = redraw ? TrayIconPainter::paint(shown) : QPixmap();
    const QStringList details = detailLines();

    if (m_item) {
        if (redraw)
            m_item->setIcon(icon);
        // Hosts read the item's tooltip as markup; its title is already the application's name.
        const QString text = StatusText::tooltip(summary, details);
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
        const QString tip = heading() + u'\n' + StatusText::tooltip(summary, details);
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
        // A panel opened while waiting was placed as a panel: it comes back as the window.
        closeDashboard();
        m_mode = Mode::standalone;
        m_placer = std::make_unique<WindowPanelPlacer>();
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
    m_drawnFace.reset();
    update();
    m_fallback->show();
}

bool TrayItem::isDashboardOpen() const
{
    return m_dashboard && m_placer->isOpen(*m_dashboard);
}

bool TrayItem::showsDialog() const
{
    // The panel's own dialog (its folder chooser) takes the focus; the panel stays open behind it.
    // The dialog is a window of its own, where isAncestorOf stops, so its parents are walked. It
    // counts while it is the active window, also just after it has hidden, or the modal one.
    const auto panels = [this](const QWidget *widget) {
        for (; m_dashboard && widget; widget = widget->parentWidget()) {
            if (widget == m_dashboard)
                return true;
        }
        return false;
    };
    return panels(QApplication::activeWindow()) || panels(QApplication::activeModalWidget());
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
    showPanel(std::nullopt);
}

void TrayItem::activateAt(QPoint devicePoint)
{
    if (isDashboardOpen()) {
        closeDashboard();
    } else if (devicePoint.isNull()) { // some hosts send (0, 0) for "no idea where"
        showPanelInTurns(std::nullopt);
    } else {
        m_lastActivation = logicalPoint(devicePoint);
        showPanelInTurns(*m_lastActivation);
    }
}

void TrayItem::createDashboard(DashboardView::Building building)
{
    m_fontRelease.stop();
    // Built on each opening, so it opens on the list scrolled to the top and costs nothing while closed.
    m_dashboard = new DashboardView(m_store, m_loginItem, m_telemetry, m_settings, false, Clock::system(),
                                    nullptr, building);
    m_dashboard->setWindowTitle(u"Quotaglass"_s);
    // The application's own icon, drawn at the sizes window lists ask for and gone with the panel:
    // searching the icon theme for it kept the theme's whole index in memory.
    QIcon icon;
    for (int size : {16, 32, 64})
        icon.addPixmap(Style::symbol(u"dev.quotaglass.Quotaglass"_s, Qt::black, size));
    m_dashboard->setWindowIcon(icon);
    m_dashboard->setWindowFlags(m_placer->windowFlags());
    m_dashboard->setPopupFree(m_placer->popupFree());
    m_dashboard->setNotificationsAvailable(m_notificationsAvailable);
    if (m_mode == Mode::standalone)
        m_dashboard->showNoTrayNote();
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
    showPanel(anchor);
}

void TrayItem::showPanel(std::optional<QPoint> click)
{
    if (!m_dashboard)
        createDashboard(DashboardView::Building::atOnce);
    m_dashboard->buildNow();
    m_placer->open(*m_dashboard, m_dashboard->preferredSize(), click);
}

void TrayItem::showPanelInTurns(std::optional<QPoint> click)
{
    m_pendingClick = click;
    if (m_dashboard && m_dashboard->isBuilt()) {
        showPanel(click);
        return;
    }
    if (m_dashboard)
        return; // being built: it opens where the last click asked
    createDashboard(DashboardView::Building::inTurns);
    // Unless it was closed (and forgotten) while being built.
    connect(m_dashboard, &DashboardView::built, this, [this, building = m_dashboard.data()] {
        if (m_dashboard == building)
            showPanel(m_pendingClick);
    });
}

void TrayItem::closeDashboard()
{
    if (!m_dashboard)
        return;
    DashboardView *dashboard = m_dashboard;
    m_dashboard = nullptr;
    dashboard->removeEventFilter(this);
    m_placer->close();
    dashboard->hide();
    // The style's pixmaps and the symbols go with the panel; the font engines once it has stayed
    // closed a while (see m_fontRelease).
    connect(dashboard, &QObject::destroyed, this, [this] {
        QPixmapCache::clear();
        Style::forgetSymbols();
        HeapTrim::soon();
        m_fontRelease.start();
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
            // Away from the cards, Escape goes back to them; on them it closes the panel.
            if (!m_dashboard->leavePage())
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
