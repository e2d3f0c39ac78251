// SPDX-License-Identifier: MIT
#include "TrayStatus.h"

#include "TrayBus.h"

#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QJsonDocument>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace TrayStatus {

QDBusMessage request()
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(TrayBus::name), QString::fromLatin1(TrayBus::objectPath),
        QString::fromLatin1(TrayBus::interfaceName), u"GetStatus"_s);
    // A status bar asking must not be what starts the tray.
    call.setAutoStartService(false);
    return call;
}

bool isOurUser(const QDBusConnection &bus, const QString &sender, std::chrono::milliseconds bound)
{
    if (!sender.startsWith(u':'))
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s,
                                                       u"org.freedesktop.DBus"_s, u"GetConnectionUnixUser"_s);
    call << sender;
    const QDBusMessage reply = bus.call(call, QDBus::Block, int(std::max<qint64>(bound.count(), 1)));
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1 &&
           reply.arguments().constFirst().toUInt() == ::getuid() &&
           reply.arguments().constFirst().metaType() == QMetaType::fromType<uint>();
}

std::optional<QJsonObject> documentOf(const QDBusMessage &message)
{
    if (message.arguments().size() != 1 ||
        message.arguments().constFirst().metaType() != QMetaType::fromType<QString>())
        return std::nullopt;
    const QJsonDocument document =
        QJsonDocument::fromJson(message.arguments().constFirst().toString().toUtf8());
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<Answer> answerOf(const QDBusConnection &bus, const QDBusMessage &reply,
                               std::chrono::milliseconds bound)
{
    if (reply.type() != QDBusMessage::ReplyMessage)
        return std::nullopt;
    std::optional<QJsonObject> document = documentOf(reply);
    if (!document || !isOurUser(bus, reply.service(), bound))
        return std::nullopt;
    return Answer{reply.service(), *document};
}

std::optional<Answer> read(const QDBusConnection &bus, std::chrono::milliseconds bound)
{
    if (!bus.isConnected())
        return std::nullopt;
    const QDeadlineTimer deadline(bound);
    const QDBusMessage reply = bus.call(request(), QDBus::Block, int(bound.count()));
    return answerOf(bus, reply, std::chrono::milliseconds(deadline.remainingTime()));
}

} // namespace TrayStatus
