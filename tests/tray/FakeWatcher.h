// SPDX-License-Identifier: MIT
#pragma once

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QStringList>

// A desktop panel's StatusNotifierWatcher on a bus connection of its own, with or without a host.
// Destroying it is the panel quitting: the name and the connection go away.
class FakeWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hasHost)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    FakeWatcher(const QString &connectionName, bool withHost);
    ~FakeWatcher() override;

    QDBusConnection connection() const { return m_connection; }
    QStringList items() const { return m_items; }
    bool hasHost() const { return m_host; }
    int protocolVersion() const { return 0; }
    void registerHost();

public Q_SLOTS:
    Q_SCRIPTABLE void RegisterStatusNotifierItem(const QString &service);
    Q_SCRIPTABLE void RegisterStatusNotifierHost(const QString &service);

Q_SIGNALS:
    Q_SCRIPTABLE void StatusNotifierItemRegistered(const QString &item);
    Q_SCRIPTABLE void StatusNotifierItemUnregistered(const QString &item);
    Q_SCRIPTABLE void StatusNotifierHostRegistered();
    Q_SCRIPTABLE void StatusNotifierHostUnregistered();

private:
    QString m_name;
    QDBusConnection m_connection;
    QDBusServiceWatcher m_itemOwners;
    QStringList m_items;
    bool m_host = false;
};
