// SPDX-License-Identifier: MIT
#pragma once

#include "AccountsSection.h"
#include "LaunchAtLoginController.h"
#include "NotificationSettings.h"
#include "TelemetryStore.h"
#include "UsageStore.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QWidget>

// The settings column: visible sections, start at login, refresh and paths, privacy. It keeps no
// state: every control writes through at once and follows the stores when they change.
class SettingsSection : public QWidget {
    Q_OBJECT

public:
    // `intervalButtons`: the refresh interval as a row of buttons, for a panel that may open no popup.
    SettingsSection(UsageStore &store, LaunchAtLoginController &loginItem, TelemetryStore &telemetry,
                    QSettings &settings, bool intervalButtons = false, QWidget *parent = nullptr);

    // Shows what the stores and settings hold now, without firing the controls' own reactions.
    void reflectState();
    void setNotificationsAvailable(bool available) { m_notifications->setServiceAvailable(available); }
    AccountsSection *accounts() const { return m_accounts; }

Q_SIGNALS:
    void refreshSecondsChanged();
    void showMenuPercentagesChanged();
    void showPaceChanged();

private:
    UsageStore &m_store;
    LaunchAtLoginController &m_loginItem;
    TelemetryStore &m_telemetry;
    QSettings &m_settings;

    QList<std::pair<QuotaProvider, QCheckBox *>> m_visibility;
    AccountsSection *m_accounts;
    QCheckBox *m_launchAtLogin;
    QLabel *m_loginStatus;
    QWidget *m_loginError;
    QLabel *m_loginErrorText;
    QPushButton *m_openAutostart;
    QComboBox *m_interval = nullptr;
    QButtonGroup *m_intervalButtons = nullptr;
    QCheckBox *m_quietRefresh;
    QCheckBox *m_menuPercentages;
    QCheckBox *m_showPace;
    // The sources' buttons that disconnect them, shown while connected.
    QList<std::pair<AccountId, QPushButton *>> m_disconnect;
    NotificationSettings *m_notifications;
    QLabel *m_telemetryStatus;
    QCheckBox *m_analytics;
    QCheckBox *m_crashes;
    QLabel *m_telemetryNote;
    QPushButton *m_diagnostic;
};
