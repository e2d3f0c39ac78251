// SPDX-License-Identifier: MIT
#pragma once

#include "LaunchAtLoginController.h"
#include "TelemetryStore.h"
#include "UsageStore.h"

#include <QDateTime>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QScrollArea;
class QVBoxLayout;
class SettingsSection;

// The panel: header, the provider cards or the settings, the refresh controls and the footer.
// It owns no quota logic; it redraws when the stores publish a change.
class DashboardView : public QWidget {
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    static constexpr QSize panelSize{365, 590};

    DashboardView(UsageStore &store, LaunchAtLoginController &loginItem, TelemetryStore &telemetry,
                  QSettings &settings, bool showSettings = false,
                  Clock clock = &QDateTime::currentDateTimeUtc, QWidget *parent = nullptr);

    bool showsSettings() const { return m_showSettings; }
    void setShowSettings(bool show);
    // One provider's history in place of the list; nullopt returns to the list.
    void showHistory(std::optional<QuotaProvider> provider);
    std::optional<QuotaProvider> shownHistory() const { return m_history; }
    // Draws what the stores hold now; changes are otherwise drawn once per event-loop turn.
    void render();

Q_SIGNALS:
    void showMenuPercentagesChanged();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void manualRefresh();
    void scheduleRender();
    void rebuildContent();
    void viewAppeared();
    QWidget *providerList();

    UsageStore &m_store;
    LaunchAtLoginController &m_loginItem;
    TelemetryStore &m_telemetry;
    QSettings &m_settings;
    Clock m_clock;
    bool m_showSettings;
    bool m_renderScheduled = false;
    std::optional<QuotaProvider> m_history;

    QLabel *m_title;
    QProgressBar *m_headerSpinner;
    QPushButton *m_headerRefresh;
    QScrollArea *m_scroll;
    QVBoxLayout *m_contentLayout = nullptr;
    QWidget *m_main = nullptr;
    QPointer<SettingsSection> m_settingsSection;
    QLabel *m_notice;
    QPushButton *m_wideRefresh;
    QLabel *m_intervalLine;
    QPushButton *m_settingsButton;
};
