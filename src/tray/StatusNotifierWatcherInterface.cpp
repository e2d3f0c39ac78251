// SPDX-License-Identifier: MIT
#include "StatusNotifierWatcherInterface.h"

#include <QDBusVariant>

using namespace Qt::StringLiterals;

// Addresses the desktop's watcher on the given connection. Both requests return a pending call at
// once, and a missing watcher shows up as an error in it.
StatusNotifierWatcherInterface::StatusNotifierWatcherInterface(const QDBusConnection &connection,
                                                               QObject *parent)
    : QDBusAbstractInterface(QString::fromLatin1(serviceName), QString::fromLatin1(objectPath), interfaceName,
                             connection, parent)
{
}

QDBusPendingCall StatusNotifierWatcherInterface::registerItem(const QString &itemService)
{
    return asyncCall(u"RegisterStatusNotifierItem"_s, itemService);
}

QDBusPendingCall StatusNotifierWatcherInterface::isHostRegistered()
{
    // Asks through the standard Properties interface because reading it as a Qt property would
    // block until the reply.
    QDBusMessage get =
        QDBusMessage::createMethodCall(service(), path(), u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    get << interface() << u"IsStatusNotifierHostRegistered"_s;
    return connection().asyncCall(get);
}
