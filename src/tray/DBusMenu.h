// SPDX-License-Identifier: MIT
#pragma once

#include <QDBusContext>
#include <QDBusVariant>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

class QAction;
class QMenu;

// A flat QMenu published over com.canonical.dbusmenu, so the desktop's panel draws it natively.
// The entries' state is sent only when it changed; nothing is polled.
class DBusMenu : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

public:
    // The wire shapes: (ia{sv}), (ias), (ia{sv}av) and (isvu).
    struct Item {
        int id = 0;
        QVariantMap properties;
    };
    struct ItemKeys {
        int id = 0;
        QStringList names;
    };
    struct LayoutItem {
        int id = 0;
        QVariantMap properties;
        QList<LayoutItem> children;
    };
    struct ItemEvent {
        int id = 0;
        QString eventId;
        QDBusVariant data;
        uint timestamp = 0;
    };

    static void registerTypes();

    explicit DBusMenu(QMenu &menu, QObject *parent = nullptr);

    uint version() const { return 3; }
    QString textDirection() const;
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }
    uint revision() const { return m_revision; }

public Q_SLOTS:
    Q_SCRIPTABLE uint GetLayout(int parentId, int recursionDepth, const QStringList &propertyNames,
                                DBusMenu::LayoutItem &layout);
    Q_SCRIPTABLE QList<DBusMenu::Item> GetGroupProperties(const QList<int> &ids,
                                                          const QStringList &propertyNames);
    Q_SCRIPTABLE QDBusVariant GetProperty(int id, const QString &name);
    Q_SCRIPTABLE void Event(int id, const QString &eventId, const QDBusVariant &data, uint timestamp);
    Q_SCRIPTABLE QList<int> EventGroup(const QList<DBusMenu::ItemEvent> &events);
    Q_SCRIPTABLE bool AboutToShow(int id);
    Q_SCRIPTABLE QList<int> AboutToShowGroup(const QList<int> &ids, QList<int> &idErrors);

Q_SIGNALS:
    Q_SCRIPTABLE void ItemsPropertiesUpdated(const QList<DBusMenu::Item> &updatedProps,
                                             const QList<DBusMenu::ItemKeys> &removedProps);
    Q_SCRIPTABLE void LayoutUpdated(uint revision, int parent);
    Q_SCRIPTABLE void ItemActivationRequested(int id, uint timestamp);
    // The host is about to show the menu.
    void opened();

private:
    QAction *action(int id) const;
    bool isKnown(int id) const;
    QVariantMap properties(int id) const;
    static QVariantMap filtered(const QVariantMap &properties, const QStringList &names);
    void actionChanged(int id);
    // Runs a "clicked" entry; false for an unknown id.
    bool handle(int id, const QString &eventId);

    QList<QAction *> m_actions; // entry id - 1; the menu's entries are fixed
    QList<QVariantMap> m_sent;  // their properties as last published
    uint m_revision = 1;
};

Q_DECLARE_METATYPE(DBusMenu::Item)
Q_DECLARE_METATYPE(DBusMenu::ItemKeys)
Q_DECLARE_METATYPE(DBusMenu::LayoutItem)
Q_DECLARE_METATYPE(DBusMenu::ItemEvent)
