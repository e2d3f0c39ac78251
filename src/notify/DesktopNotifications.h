// SPDX-License-Identifier: MIT
#pragma once

#include "NotificationSending.h"

#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <optional>

// The desktop's notification server (org.freedesktop.Notifications) on the session bus. Servers are
// often started by the bus on first use, so availability is an answer to GetCapabilities, not a name
// on the bus. Without an answer nothing is sent and nothing fails.
class DesktopNotifications : public NotificationSending {
    Q_OBJECT

public:
    static constexpr auto service = "org.freedesktop.Notifications";
    static constexpr auto path = "/org/freedesktop/Notifications";

    explicit DesktopNotifications(QDBusConnection bus = QDBusConnection::sessionBus(),
                                  QObject *parent = nullptr);

    void checkAvailability() override;
    std::optional<bool> isAvailable() const override { return m_available; }
    // Each after a fresh look at the server's capabilities.
    void send(const QList<Notification> &notifications) override;

private Q_SLOTS:
    // By name: QtDBus connects bus signals to slots only through the string-based connect.
    void handleActionInvoked(uint id, const QString &action);
    void handleNotificationClosed(uint id, uint reason);

private:
    void askCapabilities();
    void sendNext();
    void setAvailable(bool available);

    QDBusConnection m_bus;
    std::optional<bool> m_available;
    QStringList m_capabilities;
    QList<Notification> m_pending;
    bool m_busy = false;
    // The server's id of the notification shown for each reading, and every id it gave us.
    QHash<QString, uint> m_shown;
    QSet<uint> m_ours;
};
