// SPDX-License-Identifier: MIT
#pragma once

#include "DashboardView.h"
#include "WaylandPanelPlacer.h"

#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

#include <memory>
#include <optional>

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

    // `clickPoint`: where the tray host saw the click, in global coordinates, when it says.
    void toggleDashboard(std::optional<QPoint> clickPoint = std::nullopt);
    void openDashboard(std::optional<QPoint> clickPoint = std::nullopt);

private:
    void update();
    void waitForTrayHost();
    void placeDashboard();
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
    QString m_shown; // the summary and icon style last drawn
};
