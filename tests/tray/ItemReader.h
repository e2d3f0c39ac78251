// SPDX-License-Identifier: MIT
#pragma once

#include <QDBusAbstractInterface>
#include <QDBusArgument>
#include <QImage>
#include <QVariant>

// The item as a desktop's host reads it: properties through org.freedesktop.DBus.Properties, each with
// its wire signature, calls made without blocking, and the item's signals as Qt signals.
class ItemReader : public QDBusAbstractInterface {
    Q_OBJECT

public:
    struct Value {
        QString signature;
        QVariant value; // basic types as themselves; structures and arrays as a QDBusArgument
    };
    struct Pixmap {
        int width = 0;
        int height = 0;
        QImage image;
    };

    ItemReader(const QString &service, const QDBusConnection &connection);

    Value read(const QString &property);
    QDBusMessage invoke(const QString &method, const QList<QVariant> &arguments = {});
    // Decoded independently of the item's own code: a(iiay) with ARGB32 in network byte order.
    static QList<Pixmap> pixmaps(const QDBusArgument &argument);
    // Sends a call through the bus and waits for it, so every signal sent before it has arrived.
    void flush();

Q_SIGNALS:
    void NewIcon();
    void NewAttentionIcon();
    void NewToolTip();
    void NewStatus(const QString &status);
    void XAyatanaNewLabel(const QString &label, const QString &guide);
};
