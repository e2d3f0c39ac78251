// SPDX-License-Identifier: MIT
#include "DesktopNotifications.h"

#include "Escaping.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Turns a list of notifications into one chain of D-Bus calls to the notification server. A call
// to send queues its list and starts a round unless one is running; the round asks
// GetCapabilities, then sends one Notify at a time, each reply starting the next until the queue
// is empty. m_busy stays set for the whole round, so lists that arrive meanwhile are only queued.
// The ids from the replies link later signals back to the readings.
const QString interfaceName = u"org.freedesktop.Notifications"_s;
const QString desktopId = u"dev.quotaglass.Quotaglass"_s;

QDBusMessage call(const QString &method)
{
    return QDBusMessage::createMethodCall(QString::fromLatin1(DesktopNotifications::service),
                                          QString::fromLatin1(DesktopNotifications::path), interfaceName,
                                          method);
}

} // namespace

DesktopNotifications::DesktopNotifications(QDBusConnection bus, QObject *parent)
    : NotificationSending(parent), m_bus(std::move(bus))
{
    const QString serviceName = QString::fromLatin1(service), pathName = QString::fromLatin1(path);
    // QtDBus finds the slots by this text at run time, so a slot renamed or given other argument
    // types still compiles but is no longer called.
    m_bus.connect(serviceName, pathName, interfaceName, u"ActionInvoked"_s, this,
                  SLOT(handleActionInvoked(uint, QString)));
    m_bus.connect(serviceName, pathName, interfaceName, u"NotificationClosed"_s, this,
                  SLOT(handleNotificationClosed(uint, uint)));
}

void DesktopNotifications::checkAvailability()
{
    if (m_busy)
        return;
    m_busy = true;
    askCapabilities();
}

void DesktopNotifications::send(const QList<Notification> &notifications)
{
    m_pending.append(notifications);
    checkAvailability();
}

void DesktopNotifications::askCapabilities()
{
    if (!m_bus.isConnected()) {
        // Answered on the next turn of the loop, as a reply from the bus would be.
        QTimer::singleShot(0, this, [this] {
            // The queue is emptied and m_busy cleared before the signal, so a slot that calls send
            // from availabilityChanged starts a new round and its list is not thrown away.
            m_pending.clear();
            m_busy = false;
            setAvailable(false);
        });
        return;
    }
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call(u"GetCapabilities"_s)), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        const QDBusPendingReply<QStringList> reply = *finished;
        if (reply.isError()) {
            m_pending.clear();
            m_busy = false;
            setAvailable(false);
            return;
        }
        m_capabilities = reply.value();
        setAvailable(true);
        // After a bare checkAvailability the queue is empty, and this call just ends the round by
        // clearing m_busy.
        sendNext();
    });
}

void DesktopNotifications::sendNext()
{
    if (m_pending.isEmpty()) {
        m_busy = false;
        return;
    }
    const Notification notification = m_pending.takeFirst();
    // A server without body-markup shows the body as plain text, so escapes would appear to the
    // user literally.
    const bool markup = m_capabilities.contains(u"body-markup"_s);
    QStringList actions;
    if (m_capabilities.contains(u"actions"_s))
        actions << u"default"_s << u"Otevřít Quotaglass"_s;
    // The urgency hint has to travel as a D-Bus byte, hence uchar; a plain int would go out as
    // another type.
    const QVariantMap hints{{u"desktop-entry"_s, desktopId},
                            {u"urgency"_s, QVariant::fromValue(uchar(notification.critical ? 2 : 1))}};
    QDBusMessage message = call(u"Notify"_s);
    // An id of 0 asks for a new notification, a remembered one replaces that notification in
    // place. The last argument, -1, leaves the display time to the server.
    message << u"Quotaglass"_s << m_shown.value(notification.readingKey, 0u) << desktopId
            << notification.summary << (markup ? Escaping::markup(notification.body) : notification.body)
            << actions << hints << qint32(-1);
    // One at a time: the next notification about the same reading needs this one's id to replace it.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, key = notification.readingKey](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                const QDBusPendingReply<uint> reply = *finished;
                if (!reply.isError() && reply.value() != 0) {
                    m_shown.insert(key, reply.value());
                    m_ours.insert(reply.value());
                }
                // Runs after a failed reply too, so one refused notification neither blocks the
                // rest nor leaves m_busy set.
                sendNext();
            });
}

void DesktopNotifications::setAvailable(bool available)
{
    // An empty m_available differs from false as well as true, so the first answer is always
    // signalled; later ones only when they change.
    const bool changed = m_available != available;
    m_available = available;
    if (changed)
        Q_EMIT availabilityChanged(available);
}

void DesktopNotifications::handleActionInvoked(uint id, const QString &action)
{
    // Signals go to every client of the server: only our own notifications count.
    if (m_ours.contains(id) && action == u"default")
        Q_EMIT openRequested();
}

void DesktopNotifications::handleNotificationClosed(uint id, uint)
{
    // Its id stays ours: servers send the action on either side of closing it.
    if (m_ours.contains(id))
        m_shown.removeIf(
            [id](const std::pair<const QString &, uint &> &entry) { return entry.second == id; });
}
