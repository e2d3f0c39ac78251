// SPDX-License-Identifier: MIT
#include "TrayStatus.h"

#include "TrayBus.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QJsonDocument>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace TrayStatus {

// Reads the tray's status document and accepts it only from a bus connection of the same Unix
// user. read() sends its questions together and blocks for the answers, while answerOf() takes a
// reply that has already arrived and then asks the bus for the sender's user through isOurUser().
// Both parse with documentOf(), and a timeout, an error reply, another user or malformed JSON all
// become nullopt.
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
    // Unique names begin with a colon, as in `:1.42`, and stay with one connection; a well-known
    // name could change owner between this check and the use of its result.
    if (!sender.startsWith(u':'))
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s,
                                                       u"org.freedesktop.DBus"_s, u"GetConnectionUnixUser"_s);
    call << sender;
    // At least 1 ms, because QtDBus takes a timeout of -1 as its own much longer default.
    const QDBusMessage reply = bus.call(call, QDBus::Block, int(std::max<qint64>(bound.count(), 1)));
    // toUInt() gives 0 for a value it cannot convert, and 0 is root's user id, so the type is
    // tested as well.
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
    // The document is parsed first, so a malformed one costs no further round trip to the bus.
    if (!document || !isOurUser(bus, reply.service(), bound))
        return std::nullopt;
    return Answer{reply.service(), *document};
}

std::optional<Answer> read(const QDBusConnection &bus, std::chrono::milliseconds bound)
{
    if (!bus.isConnected())
        return std::nullopt;
    // Sent at once, answered in order: the owner, its user, the document. The document is believed
    // when it came from that same owner.
    const auto busCall = [](const QString &method) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s, u"org.freedesktop.DBus"_s, method);
        call << QString::fromLatin1(TrayBus::name);
        return call;
    };
    const int timeout = int(bound.count());
    // Each timeout runs from the sending of its call, so the three together take about one
    // `bound`: 300 ms by default, not 900.
    QDBusPendingCall owner = bus.asyncCall(busCall(u"GetNameOwner"_s), timeout);
    QDBusPendingCall user = bus.asyncCall(busCall(u"GetConnectionUnixUser"_s), timeout);
    QDBusPendingCall status = bus.asyncCall(request(), timeout);
    status.waitForFinished();
    owner.waitForFinished();
    user.waitForFinished();
    const QDBusMessage reply = status.reply(), ownerReply = owner.reply(), userReply = user.reply();
    // value(0) gives an invalid QVariant for an empty argument list, so a reply without arguments
    // fails these tests instead of being read out of range.
    if (reply.type() != QDBusMessage::ReplyMessage || ownerReply.type() != QDBusMessage::ReplyMessage ||
        userReply.type() != QDBusMessage::ReplyMessage ||
        ownerReply.arguments().value(0).toString() != reply.service() ||
        userReply.arguments().value(0).metaType() != QMetaType::fromType<uint>() ||
        userReply.arguments().value(0).toUInt() != ::getuid())
        return std::nullopt;
    std::optional<QJsonObject> document = documentOf(reply);
    if (!document)
        return std::nullopt;
    return Answer{reply.service(), *document};
}

} // namespace TrayStatus
