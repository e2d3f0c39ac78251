// SPDX-License-Identifier: MIT
#pragma once

#include "AccountWatch.h"
#include "DesktopState.h"
#include "HistoryStore.h"
#include "LaunchAtLoginController.h"
#include "Notifier.h"
#include "SettingsFile.h"
#include "TelemetryStore.h"
#include "TrayItem.h"
#include "UsageStore.h"

#include <QObject>
#include <QSettings>

#include <memory>

// The tray application: telemetry first, then start at login, then the store with the tray item,
// then the notifications about the store's readings.
class QuotaglassApp : public QObject {
    Q_OBJECT

public:
    explicit QuotaglassApp(QObject *parent = nullptr);
    ~QuotaglassApp() override;

    UsageStore &store() { return *m_store; }
    TrayItem &tray() { return *m_tray; }

private:
    void followDesktop(bool on);

    SettingsFile m_settingsFile{SettingsFile::Use::writing};
    QSettings &m_settings = m_settingsFile.settings();
    std::unique_ptr<TelemetryStore> m_telemetry;
    std::unique_ptr<LaunchAtLoginController> m_loginItem;
    std::unique_ptr<HistoryStore> m_history;
    std::unique_ptr<UsageStore> m_store;
    std::unique_ptr<AccountWatch> m_accountWatch;
    // Followed only while quiet refresh is on.
    std::unique_ptr<DesktopState> m_desktop;
    std::unique_ptr<TrayItem> m_tray;
    std::unique_ptr<NotificationSending> m_desktopNotifications;
    std::unique_ptr<Notifier> m_notifier;
};
