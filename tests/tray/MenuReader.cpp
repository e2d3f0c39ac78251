// SPDX-License-Identifier: MIT
#include "MenuReader.h"

#include "TrayFixture.h"

#include <QDBusArgument>
#include <QDBusVariant>

using namespace Qt::StringLiterals;

namespace {

// Fetches a menu tree over com.canonical.dbusmenu and sends events to its entries. layout asks for
// the tree and decode unpacks it recursively, since a child is a variant wrapping another
// structure of the same shape. A lookup by label fetches a fresh layout, so it sees the current
// ids and properties.
MenuReader::Entry decode(const QDBusArgument &argument)
{
    MenuReader::Entry entry;
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        entry.children.append(decode(child.variant().value<QDBusArgument>()));
    }
    argument.endArray();
    argument.endStructure();
    return entry;
}

} // namespace

MenuReader::MenuReader(const QString &service, const QDBusConnection &connection)
    : QDBusAbstractInterface(service, u"/MenuBar"_s, "com.canonical.dbusmenu", connection, nullptr)
{
    DBusMenu::registerTypes();
}

MenuReader::Entry MenuReader::layout(uint *revision)
{
    // Parent 0 is the root, depth -1 means all levels, and an empty name list asks for all
    // properties.
    const QDBusMessage reply = invoke(u"GetLayout"_s, {0, -1, QStringList()});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return {-1, {}, {}};
    if (revision)
        *revision = reply.arguments().at(0).toUInt();
    return decode(reply.arguments().at(1).value<QDBusArgument>());
}

MenuReader::Entry MenuReader::entry(const QString &label)
{
    // Only the root's direct children are searched, and the first match wins.
    for (const Entry &child : layout().children) {
        if (child.properties.value(u"label"_s).toString() == label)
            return child;
    }
    return {-1, {}, {}};
}

QDBusMessage MenuReader::invoke(const QString &method, const QList<QVariant> &arguments)
{
    return awaitReply(asyncCallWithArgumentList(method, arguments));
}

QDBusMessage MenuReader::click(int id)
{
    // Event takes id, type, data and timestamp as isvu, so the data needs its QDBusVariant and the
    // timestamp must be unsigned.
    return invoke(u"Event"_s, {id, u"clicked"_s, QVariant::fromValue(QDBusVariant(0)), 0u});
}
