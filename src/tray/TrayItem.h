// SPDX-License-Identifier: MIT
#pragma once

#include "DashboardView.h"
#include "PanelPlacer.h"
#include "TrayIconPainter.h"

#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class StatusNotifierItem;

// The tray item with its summary, its menu, and the dashboard that opens beside it. The item speaks
// StatusNotifierItem itself; a QSystemTrayIcon stands in only where no watcher with a host appeared
// within the wait (an XEmbed-only tray), so there are never two. Without any tray the dashboard opens
// as an ordinary window. The dashboard exists only while it is open.
class TrayItem : public QObject {
    Q_OBJECT

public:
    struct Options {
        std::chrono::milliseconds hostWait;
        std::function<bool()> systemTrayAvailable;
        const Clock *clock;
    };
    static Options defaultOptions();

    enum class Mode { waiting, statusNotifier, fallbackIcon, standalone };

    TrayItem(UsageStore &store, LaunchAtLoginController &loginItem, TelemetryStore &telemetry,
             QSettings &settings, QObject *parent = nullptr);
    TrayItem(UsageStore &store, LaunchAtLoginController &loginItem, TelemetryStore &telemetry,
             QSettings &settings, Options options, QObject *parent = nullptr);
    ~TrayItem() override;

    // The icon as drawn now: live bars while "showMenuPercentages" is on, else the plain symbol.
    QPixmap currentPixmap() const;
    QIcon currentIcon() const { return QIcon(currentPixmap()); }
    // Plain text: the title, the summary, the lowest reading, a line for each account in trouble and
    // one for each reading that runs out before its reset.
    QString toolTip() const;
    Mode mode() const { return m_mode; }
    DashboardView *dashboard() const { return m_dashboard; }
    QSystemTrayIcon *fallbackIcon() const { return m_fallback.get(); }
    QMenu *menu() { return &m_menu; }

    void toggleDashboard();
    // Opens the panel where the icon was last activated (or at the icon, or at the screen edge
    // nearest the pointer when the icon has never been clicked).
    void openDashboard();
    // Opens the panel beside `anchor`, a point in screen coordinates such as a host's click.
    void openDashboardAt(QPoint anchor);
    void closeDashboard();
    // Whether the desktop shows notifications, for the panel's settings each time it is built.
    void setNotificationsAvailable(bool available);

Q_SIGNALS:
    // The panel opened on its cards, or left them (another page, or closed).
    void dashboardShowsReadingsChanged(bool shows);

private:
    void update();
    void scheduleStaleCheck();
    TrayIconPainter::Face face() const;
    // Under the summary: the lowest reading, the accounts in trouble, and the windows that run out.
    QStringList detailLines() const;
    // The tooltip's first line: the application's name, or what to do while nothing is set up.
    QString heading() const;
    void useStatusNotifier();
    void hostWaitEnded();
    // Opens or closes the panel at a point the desktop gave, in logical or device pixels.
    void activateAt(QPoint devicePoint);
    // Opens the panel through the placer, beside the click when there is one.
    void showPanel(std::optional<QPoint> click);
    // The same for a click: the panel is built over several turns of the event loop, so the main
    // thread never stalls on it however many accounts there are, and opens once whole.
    void showPanelInTurns(std::optional<QPoint> click);
    void createDashboard(DashboardView::Building building);
    bool isDashboardOpen() const;
    bool showsDialog() const;
    QPoint anchor() const;
    bool eventFilter(QObject *watched, QEvent *event) override;

    UsageStore &m_store;
    LaunchAtLoginController &m_loginItem;
    TelemetryStore &m_telemetry;
    QSettings &m_settings;
    Options m_options;
    QMenu m_menu;
    QAction *m_refresh;
    QPointer<DashboardView> m_dashboard;
    std::optional<QPoint> m_pendingClick; // where a panel being built opens
    std::unique_ptr<StatusNotifierItem> m_item;
    std::unique_ptr<QSystemTrayIcon> m_fallback;
    std::unique_ptr<PanelPlacer> m_placer;
    QTimer m_hostWait;
    // Readings turn stale with no change in the store: the icon and tooltip look again then.
    QTimer m_staleCheck;
    // The panel's font engines hold 150–300 kB while it is closed, and loading them again costs an
    // opening about 5 ms: they go once it has stayed closed a minute, not on a quick reopening.
    QTimer m_fontRelease;
    Mode m_mode = Mode::waiting;
    std::optional<QPoint> m_lastActivation;
    bool m_notificationsAvailable = true;
    std::optional<TrayIconPainter::Face> m_drawnFace;
};
