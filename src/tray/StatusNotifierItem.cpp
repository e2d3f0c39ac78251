// SPDX-License-Identifier: MIT
#include "StatusNotifierItem.h"

#include "StatusNotifierWatcherInterface.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QImage>
#include <QtEndian>

using namespace Qt::StringLiterals;

// Exports a tray item and its menu over D-Bus, then announces the item's service name to the
// desktop's watcher. The constructor does this in a fixed order, and each new owner of the
// watcher's name sets off the announcement again. Once it is accepted, the item asks whether a
// host exists; that answer or the watcher's signal leads to a single hostRegistered. Setters store
// the new state before they emit, so a host that reads a property on the signal gets the new
// value. Calls from the host come out as plain Qt signals.
QDBusArgument &operator<<(QDBusArgument &argument, const StatusNotifierItem::Pixmap &pixmap)
{
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.data;
    argument.endStructure();
    return argument;
}

// D-Bus structures carry no field names, so this has to read in the order the writer above uses.
const QDBusArgument &operator>>(const QDBusArgument &argument, StatusNotifierItem::Pixmap &pixmap)
{
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.data;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const StatusNotifierItem::Tip &tip)
{
    argument.beginStructure();
    argument << tip.iconName << tip.pixmaps << tip.title << tip.text;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, StatusNotifierItem::Tip &tip)
{
    argument.beginStructure();
    argument >> tip.iconName >> tip.pixmaps >> tip.title >> tip.text;
    argument.endStructure();
    return argument;
}

namespace {

// One name per item in this process; a test builds several one after another.
int nextItemNumber()
{
    // Counts up from 1 and never hands a number back, so an item built after another was destroyed
    // claims a different bus name.
    static int number = 0;
    return ++number;
}

} // namespace

const QList<int> &StatusNotifierItem::pixmapSizes()
{
    static const QList<int> sizes{16, 22, 24, 32, 48, 64};
    return sizes;
}

QList<StatusNotifierItem::Pixmap> StatusNotifierItem::pixmaps(const QPixmap &icon)
{
    // Scaled from the image itself: a QIcon would keep every size of every icon ever drawn in the
    // global pixmap cache.
    const QImage source = icon.toImage().convertToFormat(QImage::Format_ARGB32);
    QList<Pixmap> list;
    for (int size : pixmapSizes()) {
        // Each size is scaled from the full source, so no blur adds up. The aspect ratio is kept:
        // a 64x32 source gives 16x8 at size 16, which is why the entry takes its width and height
        // from the image, not from the size.
        const QImage image = source.size() == QSize(size, size)
                                 ? source
                                 : source.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        Pixmap pixmap{image.width(), image.height(),
                      QByteArray(qsizetype(image.width()) * image.height() * 4, 0)};
        // Pixels are packed row after row with no padding. A QRgb is 0xAARRGGBB in host order; the
        // swap puts alpha first on any machine, so 0xFF1C1C1E is stored as FF 1C 1C 1E.
        auto *out = reinterpret_cast<quint32 *>(pixmap.data.data());
        for (int y = 0; y < image.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                *out++ = qToBigEndian(quint32(line[x]));
        }
        list.append(pixmap);
    }
    return list;
}

void StatusNotifierItem::registerTypes()
{
    DBusMenu::registerTypes();
    qDBusRegisterMetaType<Pixmap>();
    qDBusRegisterMetaType<QList<Pixmap>>();
    qDBusRegisterMetaType<Tip>();
}

StatusNotifierItem::StatusNotifierItem(QMenu &menu, const QDBusConnection &connection, QObject *parent)
    : QObject(parent), m_connection(connection),
      m_serviceName(u"org.kde.StatusNotifierItem-%1-%2"_s.arg(QCoreApplication::applicationPid())
                        .arg(nextItemNumber())),
      m_menu(menu)
{
    // Qt D-Bus has to know these types before the objects that use them in properties are
    // exported.
    registerTypes();
    connect(&m_menu, &DBusMenu::opened, this, &StatusNotifierItem::menuOpened);
    // Without a bus m_watcher stays null and hostRegistered never comes; TrayItem's host wait then
    // runs out and it takes another way.
    if (!m_connection.isConnected())
        return;
    // Only members marked Q_SCRIPTABLE are exported, so activated(), hostRegistered() and the like
    // stay inside the process.
    const auto exported = QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableSignals |
                          QDBusConnection::ExportScriptableProperties;
    // The name comes last, so whoever sees it finds both paths already answering. A failed step
    // skips the ones after it.
    m_exported = m_connection.registerObject(QString::fromLatin1(itemPath), this, exported) &&
                 m_connection.registerObject(QString::fromLatin1(menuObjectPath), &m_menu, exported) &&
                 m_connection.registerService(m_serviceName);
    if (!m_exported)
        return;

    // A restarted panel brings a new watcher that knows nothing of us.
    m_watcherOwner.setConnection(m_connection);
    m_watcherOwner.setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
    m_watcherOwner.addWatchedService(QString::fromLatin1(StatusNotifierWatcherInterface::serviceName));
    // Connected before the first announcement, so a watcher that starts in between is noticed. An
    // empty owner means the watcher has gone: that only clears the flag, and the next owner gets a
    // new registration.
    connect(&m_watcherOwner, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &owner) {
                m_registered = false;
                if (!owner.isEmpty())
                    registerWithWatcher();
            });
    m_watcher = std::make_unique<StatusNotifierWatcherInterface>(m_connection);
    // A host signal before the registration is confirmed can be ignored, because the successful
    // reply asks for a host anyway.
    connect(m_watcher.get(), &StatusNotifierWatcherInterface::StatusNotifierHostRegistered, this, [this] {
        if (m_registered)
            hostSeen();
    });
    registerWithWatcher();
}

StatusNotifierItem::~StatusNotifierItem()
{
    if (!m_connection.isConnected())
        return;
    // The connection outlives this item and would keep the name, while TrayItem may go on with a
    // QSystemTrayIcon. The name goes before the paths, the reverse of construction.
    m_connection.unregisterService(m_serviceName);
    m_connection.unregisterObject(QString::fromLatin1(menuObjectPath));
    m_connection.unregisterObject(QString::fromLatin1(itemPath));
}

void StatusNotifierItem::registerWithWatcher()
{
    // Without a watcher the call fails at once; its arrival is seen by the owner watch.
    auto *call = new QDBusPendingCallWatcher(m_watcher->registerItem(m_serviceName), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *reply) {
        // Deleted later because this runs inside the object's own signal.
        reply->deleteLater();
        if (reply->isError())
            return;
        // Set before asking, so a host that appears while the question is under way is still
        // counted.
        m_registered = true;
        askForHost();
    });
}

void StatusNotifierItem::askForHost()
{
    auto *call = new QDBusPendingCallWatcher(m_watcher->isHostRegistered(), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *reply) {
        reply->deleteLater();
        // The property arrives wrapped in a variant. An error or a false answer changes nothing;
        // the watcher's signal can still report a host later.
        const QDBusPendingReply<QDBusVariant> answer = *reply;
        if (!answer.isError() && answer.value().variant().toBool())
            hostSeen();
    });
}

void StatusNotifierItem::hostSeen()
{
    // The answer and the signal can both arrive, and a restarted watcher brings them again; only
    // the first gets through.
    if (m_hostSeen)
        return;
    m_hostSeen = true;
    Q_EMIT hostRegistered();
}

void StatusNotifierItem::setIcon(const QPixmap &icon)
{
    QList<Pixmap> drawn = pixmaps(icon);
    // Compares the finished bytes, so an icon drawn anew with the same look sends nothing.
    if (drawn == m_pixmaps)
        return;
    m_pixmaps = std::move(drawn);
    Q_EMIT NewIcon();
    // Both icon properties read m_pixmaps, so a host showing the attention icon has to be told as
    // well.
    Q_EMIT NewAttentionIcon();
}

void StatusNotifierItem::setToolTip(const QString &markup)
{
    if (markup == m_toolTip)
        return;
    m_toolTip = markup;
    Q_EMIT NewToolTip();
}

void StatusNotifierItem::setNeedsAttention(bool needsAttention)
{
    if (needsAttention == m_needsAttention)
        return;
    m_needsAttention = needsAttention;
    Q_EMIT NewStatus(status());
}

void StatusNotifierItem::setLabel(const QString &label, const QString &guide)
{
    // One signal carries both texts, so a change in either sends the pair.
    if (label == m_label && guide == m_labelGuide)
        return;
    m_label = label;
    m_labelGuide = guide;
    Q_EMIT XAyatanaNewLabel(m_label, m_labelGuide);
}

QString StatusNotifierItem::status() const
{
    return m_needsAttention ? u"NeedsAttention"_s : u"Active"_s;
}

StatusNotifierItem::Tip StatusNotifierItem::toolTip() const
{
    return Tip{{}, {}, title(), m_toolTip};
}

void StatusNotifierItem::Activate(int x, int y)
{
    // (0, 0) is passed on as it is; TrayItem::activateAt() handles it.
    Q_EMIT activated(QPoint(x, y));
}

void StatusNotifierItem::SecondaryActivate(int, int)
{
    Q_EMIT secondaryActivated();
}

void StatusNotifierItem::ContextMenu(int x, int y)
{
    Q_EMIT contextMenuRequested(QPoint(x, y));
}

// Exported though it does nothing, so a host's scroll call gets an ordinary reply instead of an
// unknown method error.
void StatusNotifierItem::Scroll(int, const QString &) {}
