// SPDX-License-Identifier: MIT
#include "QuotaglassApp.h"

#include "AppPaths.h"
#include "DesktopNotifications.h"
#include "HeapTrim.h"
#include "MeasurementProtocolBackend.h"
#include "Resources.h"
#include "XdgAutostartService.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

QuotaglassApp::QuotaglassApp(QObject *parent) : QObject(parent)
{
    m_telemetry = std::make_unique<TelemetryStore>(
        m_settings, std::make_unique<MeasurementProtocolBackend>(
                        Resources::find(u"GoogleService-Info.plist"_s).value_or(QString()),
                        AppPaths::telemetryClientIdFile()));
    TelemetryStore::setShared(m_telemetry.get());
    m_telemetry->configure();

    // The entry names the command-line program beside us, as the desktop file does: it starts the tray.
    m_loginItem = std::make_unique<LaunchAtLoginController>(
        std::make_unique<XdgAutostartService>(QCoreApplication::applicationDirPath() + u"/quotaglass"_s),
        m_settings);
    m_loginItem->applyDefaultIfNeeded();

    m_history = std::make_unique<HistoryStore>(AppPaths::historyFile(), HistoryStore::Role::application);
    m_store = std::make_unique<UsageStore>(m_settings, true);
    m_store->setHistory(m_history.get());
    // A refresh leaves its answers, parses and children's buffers freed but kept by the allocator.
    connect(m_store.get(), &UsageStore::refreshEnded, this, &HeapTrim::soon);
    // Accounts added or removed by the command, or in the panel, are picked up as they are written.
    m_accountWatch = std::make_unique<AccountWatch>(m_settings);
    m_store->setAddedAccounts(m_accountWatch->accounts());
    // An account just added is fetched at once and alone, even while a cycle runs.
    connect(m_accountWatch.get(), &AccountWatch::changed, m_store.get(),
            [this] { m_store->fetchNow(m_store->setAddedAccounts(m_accountWatch->accounts())); });
    followDesktop(m_store->isQuietRefresh());
    connect(m_store.get(), &UsageStore::quietRefreshChanged, this, &QuotaglassApp::followDesktop);
    m_tray = std::make_unique<TrayItem>(*m_store, *m_loginItem, *m_telemetry, m_settings);

    // The store's first refresh waits for the event loop, so the notifier hears it.
    m_desktopNotifications = std::make_unique<DesktopNotifications>();
    connect(m_desktopNotifications.get(), &NotificationSending::openRequested, m_tray.get(),
            &TrayItem::openDashboard);
    connect(m_desktopNotifications.get(), &NotificationSending::availabilityChanged, m_tray.get(),
            &TrayItem::setNotificationsAvailable);
    m_desktopNotifications->checkAvailability();
    m_notifier = std::make_unique<Notifier>(*m_store, m_settings, *m_desktopNotifications,
                                            AppPaths::notificationStateFile());
    // A bubble would cover the panel's header and tell what the cards already show.
    connect(m_tray.get(), &TrayItem::dashboardShowsReadingsChanged, m_notifier.get(),
            &Notifier::setSuppressed);
}

void QuotaglassApp::followDesktop(bool on)
{
    m_desktop.reset();
    m_store->setAway(false);
    m_store->setOnBattery(false);
    if (!on)
        return;
    m_desktop = DesktopState::platform();
    connect(m_desktop.get(), &DesktopState::awayChanged, m_store.get(), &UsageStore::setAway);
    connect(m_desktop.get(), &DesktopState::onBatteryChanged, m_store.get(), &UsageStore::setOnBattery);
}

QuotaglassApp::~QuotaglassApp()
{
    TelemetryStore::setShared(nullptr);
}
