// SPDX-License-Identifier: MIT
#pragma once

#include "DashboardView.h"
#include "WaylandPanelPlacer.h"

#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

#include <memory>

// The tray icon with its summary, its menu, and the dashboard that opens beside it. Without a
// tray host for about half a minute, the dashboard opens as an ordinary window instead.
class TrayItem : public QObject {
    Q_OBJECT

public:
    TrayItem(UsageStore &store, LaunchAtLoginController &loginItem, TelemetryStore &telemetry,
             QSettings &settings, QObject *parent = nullptr);
    ~TrayItem() override;

    // The icon as drawn now: live bars while "showMenuPercentages" is on, else the plain symbol.
    QIcon currentIcon() const;
    QString toolTip() const;
    DashboardView *dashboard() const { return m_dashboard; }
    QMenu *menu() { return &m_menu; }

    void toggleDashboard();
    // Opens the panel where the icon was last activated (or at the icon, or at the screen edge
    // nearest the pointer when the icon has never been clicked).
    void openDashboard();
    // Opens the panel beside `anchor`, a point in screen coordinates such as a host's click.
    void openDashboardAt(QPoint anchor);

private:
    void update();
    void waitForTrayHost();
    QPoint anchor() const;
    void hideDashboard();
    bool eventFilter(QObject *watched, QEvent *event) override;

    UsageStore &m_store;
    QSettings &m_settings;
    QSystemTrayIcon m_tray;
    QMenu m_menu;
    DashboardView *m_dashboard;
    std::unique_ptr<WaylandPanelPlacer> m_placer; // on Wayland only
    QTimer m_trayRetry;
    int m_trayAttempts = 0;
    bool m_standalone = false;
    std::optional<QPoint> m_lastActivation;
    QString m_shown; // the summary and icon style last drawn
};
