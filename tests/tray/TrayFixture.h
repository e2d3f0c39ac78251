// SPDX-License-Identifier: MIT
#pragma once

#include "PanelPlatform.h"
#include "ScriptedSources.h"
#include "TrayItem.h"

#include <QDBusPendingCallWatcher>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The stores the tray shows, over scripted sources, with settings of their own.
struct TrayFixture {
    QTemporaryDir dir;
    QSettings settings{dir.filePath(u"Quotaglass.conf"_s), QSettings::IniFormat};
    Script script;
    UsageStore store{settings, false, script.sources()};
    LaunchAtLoginController loginItem{std::make_unique<ScriptedLogin>(), settings};
    TelemetryStore telemetry{settings, std::make_unique<RecordingBackend>()};

    static TrayItem::Options options(std::chrono::milliseconds hostWait = std::chrono::seconds(30),
                                     bool systemTray = false)
    {
        TrayItem::Options options = TrayItem::defaultOptions();
        options.hostWait = hostWait;
        options.systemTrayAvailable = [systemTray] { return systemTray; };
        return options;
    }

    std::unique_ptr<TrayItem> tray(TrayItem::Options trayOptions = options())
    {
        return std::make_unique<TrayItem>(store, loginItem, telemetry, settings, std::move(trayOptions));
    }

    void refresh() { QCoro::waitFor(store.refresh()); }
};

// The reply of a call made without blocking, so that the item, served by this same thread, can answer.
// The bus thread marks the call finished as soon as the reply comes in, while the signals that came
// before it may still wait in this thread's queue; the watcher's `finished` is queued behind them.
inline QDBusMessage awaitReply(const QDBusPendingCall &call)
{
    QDBusPendingCallWatcher watcher(call);
    QSignalSpy finished(&watcher, &QDBusPendingCallWatcher::finished);
    finished.wait(10000);
    return watcher.reply();
}
