// SPDX-License-Identifier: MIT
#include "FakeWatcher.h"

using namespace Qt::StringLiterals;

// Plays the tray's watcher on a named session bus connection of its own, apart from the default
// one. `withHost` decides whether a host is there from the start or comes later through
// registerHost().
FakeWatcher::FakeWatcher(const QString &connectionName, bool withHost)
    : m_name(connectionName),
      m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName))
{
    // Exported before the name is claimed, so whoever sees the name appear already finds the
    // object.
    m_connection.registerObject(u"/StatusNotifierWatcher"_s, this,
                                QDBusConnection::ExportScriptableContents |
                                    QDBusConnection::ExportAllProperties);
    m_connection.registerService(u"org.kde.StatusNotifierWatcher"_s);
    // An item leaving the bus leaves the panel.
    m_itemOwners.setConnection(m_connection);
    m_itemOwners.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    // The watch ends with the item; the signal goes out only if the item was still listed.
    connect(&m_itemOwners, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString &service) {
        m_itemOwners.removeWatchedService(service);
        if (m_items.removeAll(service) > 0)
            Q_EMIT StatusNotifierItemUnregistered(service);
    });
    if (withHost)
        registerHost();
}

FakeWatcher::~FakeWatcher()
{
    // The reverse of the constructor: the name goes first, the connection last.
    m_connection.unregisterService(u"org.kde.StatusNotifierWatcher"_s);
    m_connection.unregisterObject(u"/StatusNotifierWatcher"_s);
    QDBusConnection::disconnectFromBus(m_name);
}

void FakeWatcher::registerHost()
{
    m_host = true;
    Q_EMIT StatusNotifierHostRegistered();
}

// A repeated registration adds no second entry and sends no signal.
void FakeWatcher::RegisterStatusNotifierItem(const QString &service)
{
    if (m_items.contains(service))
        return;
    m_items.append(service);
    m_itemOwners.addWatchedService(service);
    Q_EMIT StatusNotifierItemRegistered(service);
}

void FakeWatcher::RegisterStatusNotifierHost(const QString &)
{
    registerHost();
}
