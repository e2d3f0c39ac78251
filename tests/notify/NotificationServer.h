// SPDX-License-Identifier: MIT
#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QList>
#include <QStringList>

// A notification server of our own on its own connection to the test bus. It answers with the
// capabilities it is given, keeps every Notify call as it came over the wire, and emits the two
// signals on request.
class NotificationServer : public QDBusVirtualObject {
public:
    // A named connection from connectToBus is separate from QDBusConnection::sessionBus(), so
    // calls from the code under test really cross the bus. The name is fixed, so two servers alive
    // at once would share one connection.
    explicit NotificationServer(QStringList capabilities)
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                              QStringLiteral("notification-server"))),
          m_capabilities(std::move(capabilities))
    {
    }

    ~NotificationServer() override
    {
        // The name and path are released first, while the connection still exists; afterwards
        // nothing on the bus leads to this object.
        stop();
        QDBusConnection::disconnectFromBus(QStringLiteral("notification-server"));
    }

    bool start()
    {
        // The object goes up before the name is claimed, so a client that reacts to the name
        // appearing already finds something to call. If the first step fails, the name is not
        // requested.
        return m_bus.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), this) &&
               m_bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }

    void stop()
    {
        m_bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        m_bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    }

    void emitSignal(const QString &name, const QVariantList &arguments)
    {
        QDBusMessage signal =
            QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                       QStringLiteral("org.freedesktop.Notifications"), name);
        signal.setArguments(arguments);
        m_bus.send(signal);
    }

    const QList<QDBusMessage> &notifyCalls() const { return m_notifyCalls; }
    int capabilityCalls() const { return m_capabilityCalls; }

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.interface() != QStringLiteral("org.freedesktop.Notifications"))
            return false;
        if (message.member() == QStringLiteral("GetCapabilities")) {
            ++m_capabilityCalls;
            return connection.send(message.createReply(QVariant(m_capabilities)));
        }
        if (message.member() == QStringLiteral("Notify")) {
            m_notifyCalls.append(message);
            // Argument 1 of Notify is the id to replace. A shorter call yields an invalid QVariant
            // here, which reads as 0, meaning a new notification.
            const uint replaces = message.arguments().value(1).toUInt();
            // New notifications get 41, then 42; a call replacing 41 gets 41 back and leaves the
            // counter alone.
            return connection.send(message.createReply(QVariant(replaces ? replaces : m_nextId++)));
        }
        // Returning false leaves the call unhandled, and QtDBus then answers the caller with an
        // error.
        return false;
    }

private:
    QDBusConnection m_bus;
    QStringList m_capabilities;
    QList<QDBusMessage> m_notifyCalls;
    int m_capabilityCalls = 0;
    uint m_nextId = 41;
};
