// SPDX-License-Identifier: MIT
#pragma once

#include "DBusMenu.h"

#include <QDBusAbstractInterface>
#include <QVariantMap>

// The item's menu as a host reads it over com.canonical.dbusmenu.
class MenuReader : public QDBusAbstractInterface {
    Q_OBJECT

public:
    struct Entry {
        int id = 0;
        QVariantMap properties;
        QList<Entry> children;
    };

    MenuReader(const QString &service, const QDBusConnection &connection);

    // GetLayout of the whole menu, decoded by hand from (u(ia{sv}av)).
    Entry layout(uint *revision = nullptr);
    // The entry whose label is `label`, or id -1.
    Entry entry(const QString &label);
    QDBusMessage invoke(const QString &method, const QList<QVariant> &arguments = {});
    QDBusMessage click(int id);

Q_SIGNALS:
    void ItemsPropertiesUpdated(const QList<DBusMenu::Item> &updatedProps,
                                const QList<DBusMenu::ItemKeys> &removedProps);
    void LayoutUpdated(uint revision, int parent);
};
