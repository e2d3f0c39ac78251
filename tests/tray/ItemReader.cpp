// SPDX-License-Identifier: MIT
#include "ItemReader.h"

#include "TrayFixture.h"

#include <QDBusMetaType>
#include <QDBusVariant>
#include <QtEndian>

using namespace Qt::StringLiterals;

// Reads a tray item over D-Bus from the test's side. Property reads and method calls are sent
// asynchronously and handed to awaitReply, and a property's value comes back paired with its D-Bus
// signature so that a test can check both. Icon arrays go from read to pixmaps, which rebuilds
// them as QImages.
ItemReader::ItemReader(const QString &service, const QDBusConnection &connection)
    : QDBusAbstractInterface(service, u"/StatusNotifierItem"_s, "org.kde.StatusNotifierItem", connection,
                             nullptr)
{
}

ItemReader::Value ItemReader::read(const QString &property)
{
    QDBusMessage get =
        QDBusMessage::createMethodCall(service(), path(), u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    get << interface() << property;
    const QDBusMessage reply = awaitReply(connection().asyncCall(get));
    // An error or an empty reply gives an empty signature and an invalid value.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    const QVariant inner = reply.arguments().constFirst().value<QDBusVariant>().variant();
    // Structures and arrays arrive still marshalled, so their signature must be asked of the
    // argument itself; for basic types it is derived from the metatype.
    if (inner.metaType() == QMetaType::fromType<QDBusArgument>())
        return {inner.value<QDBusArgument>().currentSignature(), inner};
    return {QString::fromLatin1(QDBusMetaType::typeToSignature(inner.metaType())), inner};
}

QDBusMessage ItemReader::invoke(const QString &method, const QList<QVariant> &arguments)
{
    return awaitReply(asyncCallWithArgumentList(method, arguments));
}

QList<ItemReader::Pixmap> ItemReader::pixmaps(const QDBusArgument &argument)
{
    QList<Pixmap> list;
    argument.beginArray();
    while (!argument.atEnd()) {
        Pixmap pixmap;
        QByteArray data;
        argument.beginStructure();
        argument >> pixmap.width >> pixmap.height >> data;
        argument.endStructure();
        // A 16x16 icon must bring 16 * 16 * 4 = 1024 bytes; with another count the entry is still
        // listed, but its image stays null.
        if (data.size() == qsizetype(pixmap.width) * pixmap.height * 4) {
            pixmap.image = QImage(pixmap.width, pixmap.height, QImage::Format_ARGB32);
            const auto *in = reinterpret_cast<const uchar *>(data.constData());
            for (int y = 0; y < pixmap.height; ++y) {
                for (int x = 0; x < pixmap.width; ++x, in += 4)
                    pixmap.image.setPixel(x, y, qRgba(in[1], in[2], in[3], in[0]));
            }
        }
        list.append(pixmap);
    }
    argument.endArray();
    return list;
}

void ItemReader::flush()
{
    read(u"Id"_s);
}
