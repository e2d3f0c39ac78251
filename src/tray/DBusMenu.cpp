// SPDX-License-Identifier: MIT
#include "DBusMenu.h"

#include <QAction>
#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMetaType>
#include <QGuiApplication>
#include <QMenu>

using namespace Qt::StringLiterals;

// Publishes a flat QMenu over D-Bus and turns the host's events back into action triggers. The
// stream operators define the wire form of the structures, so each reader must take fields in the
// order its writer puts them. Id 0 is the menu itself, and ids from 1 up are its actions in the
// order they had at construction. `m_sent` holds the properties last announced for each action;
// when an action changes, `actionChanged` compares against it, raises the revision and signals the
// difference. Single and grouped events share `handle`.
QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenu::Item &item)
{
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenu::Item &item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenu::ItemKeys &keys)
{
    argument.beginStructure();
    argument << keys.id << keys.names;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenu::ItemKeys &keys)
{
    argument.beginStructure();
    argument >> keys.id >> keys.names;
    argument.endStructure();
    return argument;
}

// Wrapping a child in a variant brings it back through this same operator, so nesting takes care
// of itself.
QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenu::LayoutItem &item)
{
    argument.beginStructure();
    argument << item.id << item.properties;
    // The children are variants, each holding a (ia{sv}av) of its own.
    argument.beginArray(QMetaType::fromType<QDBusVariant>());
    for (const DBusMenu::LayoutItem &child : item.children)
        argument << QDBusVariant(QVariant::fromValue(child));
    argument.endArray();
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenu::LayoutItem &item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties;
    // The target may already hold children, and the loop only appends.
    item.children.clear();
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        // The cast runs this operator again on the child's own structure.
        item.children.append(qdbus_cast<DBusMenu::LayoutItem>(child.variant()));
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenu::ItemEvent &event)
{
    argument.beginStructure();
    argument << event.id << event.eventId << event.data << event.timestamp;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenu::ItemEvent &event)
{
    argument.beginStructure();
    argument >> event.id >> event.eventId >> event.data >> event.timestamp;
    argument.endStructure();
    return argument;
}

namespace {

// Qt marks a mnemonic with "&", the menu protocol with "_".
QString mnemonicLabel(const QString &text)
{
    QString label;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'_') {
            label += u"__"_s;
        } else if (c == u'&' && i + 1 < text.size()) {
            // Takes the character after "&" as well: "&Konec" becomes "_Konec" and "A && B"
            // becomes "A & B". A "&" at the very end has nothing to mark and is kept.
            ++i;
            label += text.at(i) == u'&' ? u"&"_s : u"_"_s + text.at(i);
        } else {
            label += c;
        }
    }
    return label;
}

} // namespace

// QtDBus can marshal a custom type only after it is registered, so the constructor calls this
// first. A list of LayoutItem needs no entry because children travel as variants.
void DBusMenu::registerTypes()
{
    qDBusRegisterMetaType<Item>();
    qDBusRegisterMetaType<QList<Item>>();
    qDBusRegisterMetaType<ItemKeys>();
    qDBusRegisterMetaType<QList<ItemKeys>>();
    qDBusRegisterMetaType<LayoutItem>();
    qDBusRegisterMetaType<ItemEvent>();
    qDBusRegisterMetaType<QList<ItemEvent>>();
}

// The action list is copied once, so actions added to the menu later get no id and are not
// published.
DBusMenu::DBusMenu(QMenu &menu, QObject *parent) : QObject(parent), m_actions(menu.actions())
{
    registerTypes();
    for (int id = 1; id <= int(m_actions.size()); ++id) {
        // The baseline for later comparisons: `m_sent[id - 1]` belongs to action `id`, so the
        // appends must follow the order of ids.
        m_sent.append(properties(id));
        connect(m_actions[id - 1], &QAction::changed, this, [this, id] { actionChanged(id); });
    }
}

QString DBusMenu::textDirection() const
{
    return QGuiApplication::layoutDirection() == Qt::RightToLeft ? u"rtl"_s : u"ltr"_s;
}

// Null for 0 as well as for unknown ids; `isKnown` tells the two apart.
QAction *DBusMenu::action(int id) const
{
    return id >= 1 && id <= int(m_actions.size()) ? m_actions[id - 1] : nullptr;
}

bool DBusMenu::isKnown(int id) const
{
    return id == 0 || action(id);
}

QVariantMap DBusMenu::properties(int id) const
{
    if (id == 0)
        return {{u"children-display"_s, u"submenu"_s}};
    const QAction *entry = action(id);
    if (!entry)
        return {};
    // Separators publish a different set of keys, so an action that turns into one loses "label"
    // and "enabled"; `actionChanged` reports those as removed.
    if (entry->isSeparator())
        return {{u"type"_s, u"separator"_s}, {u"visible"_s, entry->isVisible()}};
    return {{u"label"_s, mnemonicLabel(entry->text())},
            {u"enabled"_s, entry->isEnabled()},
            {u"visible"_s, entry->isVisible()}};
}

// An empty list of names asks for everything; names the entry does not have are left out without
// an error.
QVariantMap DBusMenu::filtered(const QVariantMap &properties, const QStringList &names)
{
    if (names.isEmpty())
        return properties;
    QVariantMap kept;
    for (const QString &name : names) {
        if (properties.contains(name))
            kept.insert(name, properties.value(name));
    }
    return kept;
}

uint DBusMenu::GetLayout(int parentId, int recursionDepth, const QStringList &propertyNames,
                         LayoutItem &layout)
{
    if (!isKnown(parentId)) {
        sendErrorReply(QDBusError::InvalidArgs, u"No menu entry %1"_s.arg(parentId));
        return 0;
    }
    layout = LayoutItem{parentId, filtered(properties(parentId), propertyNames), {}};
    // Depth 0 asks for the parent alone. As the menu has one level, any other depth, negative
    // included, gives the same children.
    if (parentId == 0 && recursionDepth != 0) {
        for (int id = 1; id <= int(m_actions.size()); ++id)
            layout.children.append(LayoutItem{id, filtered(properties(id), propertyNames), {}});
    }
    return m_revision;
}

// Unknown ids are left out of the answer instead of failing the whole request.
QList<DBusMenu::Item> DBusMenu::GetGroupProperties(const QList<int> &ids, const QStringList &propertyNames)
{
    QList<Item> items;
    for (int id : ids) {
        if (isKnown(id))
            items.append(Item{id, filtered(properties(id), propertyNames)});
    }
    return items;
}

QDBusVariant DBusMenu::GetProperty(int id, const QString &name)
{
    const QVariantMap all = properties(id);
    if (!isKnown(id) || !all.contains(name)) {
        sendErrorReply(QDBusError::InvalidArgs, u"No property %1 of menu entry %2"_s.arg(name).arg(id));
        // The caller has already been answered with the error; this value only satisfies the
        // signature.
        return QDBusVariant(QVariant(0));
    }
    return QDBusVariant(all.value(name));
}

// False means an unknown id and nothing else: a click on a disabled entry or an unused event name
// is still accepted.
bool DBusMenu::handle(int id, const QString &eventId)
{
    QAction *entry = action(id);
    if (!isKnown(id))
        return false;
    // "hovered" and "closed" need nothing from us.
    if (id == 0 && eventId == u"opened")
        Q_EMIT opened();
    // The state is checked again here because the host may act on a menu drawn before the entry
    // was disabled.
    if (entry && eventId == u"clicked" && entry->isEnabled() && !entry->isSeparator())
        entry->trigger();
    return true;
}

void DBusMenu::Event(int id, const QString &eventId, const QDBusVariant &, uint)
{
    if (!handle(id, eventId))
        sendErrorReply(QDBusError::InvalidArgs, u"No menu entry %1"_s.arg(id));
}

QList<int> DBusMenu::EventGroup(const QList<ItemEvent> &events)
{
    QList<int> errors;
    for (const ItemEvent &event : events) {
        if (!handle(event.id, event.eventId))
            errors.append(event.id);
    }
    // Only a group in which every id is unknown fails as a call; otherwise the bad ids are
    // returned. An empty group is no error.
    if (!events.isEmpty() && errors.size() == events.size())
        sendErrorReply(QDBusError::InvalidArgs, u"No such menu entries"_s);
    return errors;
}

// `opened` is emitted here and for an "opened" event on id 0, so a host that sends both causes two
// signals for one opening.
bool DBusMenu::AboutToShow(int id)
{
    if (!isKnown(id))
        sendErrorReply(QDBusError::InvalidArgs, u"No menu entry %1"_s.arg(id));
    else if (id == 0)
        Q_EMIT opened();
    return false; // the published layout is always current
}

QList<int> DBusMenu::AboutToShowGroup(const QList<int> &ids, QList<int> &idErrors)
{
    idErrors.clear();
    for (int id : ids) {
        if (!isKnown(id))
            idErrors.append(id);
    }
    if (!ids.isEmpty() && idErrors.size() == ids.size())
        sendErrorReply(QDBusError::InvalidArgs, u"No such menu entries"_s);
    else if (ids.contains(0))
        Q_EMIT opened();
    // An empty list says that no menu needs fetching again.
    return {};
}

void DBusMenu::actionChanged(int id)
{
    const QVariantMap now = properties(id);
    QVariantMap &sent = m_sent[id - 1];
    // QAction also signals changes to things not published here, such as its icon; those must not
    // raise the revision.
    if (now == sent)
        return;
    QVariantMap changed;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        // A key not sent before reads as an invalid QVariant, so it counts as changed.
        if (sent.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    }
    QStringList removed;
    for (auto it = sent.cbegin(); it != sent.cend(); ++it) {
        if (!now.contains(it.key()))
            removed.append(it.key());
    }
    // The stored state and revision are updated before the signals, so anything that reacts to
    // them already finds the new values.
    sent = now;
    ++m_revision;
    Q_EMIT ItemsPropertiesUpdated({Item{id, changed}},
                                  removed.isEmpty() ? QList<ItemKeys>{} : QList<ItemKeys>{{id, removed}});
    // Carries the same revision `GetLayout` now returns; parent 0 covers the whole menu.
    Q_EMIT LayoutUpdated(m_revision, 0);
}
