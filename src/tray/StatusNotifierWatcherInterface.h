// SPDX-License-Identifier: MIT
#pragma once

#include <QDBusAbstractInterface>

// The desktop's StatusNotifierWatcher as seen from an item: its signals arrive as Qt signals.
class StatusNotifierWatcherInterface : public QDBusAbstractInterface {
    Q_OBJECT

public:
    static constexpr auto serviceName = "org.kde.StatusNotifierWatcher";
    static constexpr auto objectPath = "/StatusNotifierWatcher";
    static constexpr auto interfaceName = "org.kde.StatusNotifierWatcher";

    explicit StatusNotifierWatcherInterface(const QDBusConnection &connection, QObject *parent = nullptr);

    QDBusPendingCall registerItem(const QString &itemService);
    QDBusPendingCall isHostRegistered();

Q_SIGNALS:
    void StatusNotifierHostRegistered();
};
