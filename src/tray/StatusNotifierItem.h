// SPDX-License-Identifier: MIT
#pragma once

#include "DBusMenu.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QPixmap>
#include <QPoint>

#include <memory>

// Declares the tray item's three sides: properties and slots for the host, setters for the
// application, and signals in both directions. The getters answer from the members the setters
// fill, or with constants where the item has nothing to vary, so a property read does no drawing.
// Signals marked Q_SCRIPTABLE go out on the bus, while the others tell the application what the
// host did. The watcher's interface is only named here, as the class holds it by pointer.
class StatusNotifierWatcherInterface;

// The tray item as desktops read it: org.kde.StatusNotifierItem with the summary as a label beside the
// icon, and the menu over com.canonical.dbusmenu. It registers with the desktop's watcher, again each
// time the watcher's owner changes. Every "New…" signal goes out only when what it announces changed.
class StatusNotifierItem : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconThemePath READ noName)
    Q_PROPERTY(QString IconName READ noName)
    Q_PROPERTY(QList<StatusNotifierItem::Pixmap> IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ noName)
    Q_PROPERTY(QList<StatusNotifierItem::Pixmap> OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ noName)
    Q_PROPERTY(QList<StatusNotifierItem::Pixmap> AttentionIconPixmap READ iconPixmap)
    Q_PROPERTY(QString AttentionMovieName READ noName)
    Q_PROPERTY(StatusNotifierItem::Tip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menuPath)
    Q_PROPERTY(QString XAyatanaLabel READ label)
    Q_PROPERTY(QString XAyatanaLabelGuide READ labelGuide)

public:
    // (iiay): ARGB32 in network byte order.
    struct Pixmap {
        int width = 0;
        int height = 0;
        // Holds width * height * 4 bytes, row by row: 16x16 takes 1024.
        QByteArray data;
        // Compares size and bytes; setIcon() relies on it to compare whole lists.
        friend bool operator==(const Pixmap &, const Pixmap &) = default;
    };
    // (sa(iiay)ss): icon name, icon pixmaps, title, text (read as markup).
    struct Tip {
        QString iconName;
        QList<Pixmap> pixmaps;
        QString title;
        QString text;
    };

    static constexpr auto itemPath = "/StatusNotifierItem";
    // The menu is exported here and the Menu property names the same path, so both have to use
    // this constant.
    static constexpr auto menuObjectPath = "/MenuBar";
    static const QList<int> &pixmapSizes();
    static QList<Pixmap> pixmaps(const QPixmap &icon);
    static void registerTypes();

    // The menu needs its entries before this runs, as in TrayItem, because DBusMenu treats them as
    // fixed and keeps pointers to its actions.
    explicit StatusNotifierItem(QMenu &menu,
                                const QDBusConnection &connection = QDBusConnection::sessionBus(),
                                QObject *parent = nullptr);
    // Defined in the source file, where the watcher interface is a complete type; the unique_ptr
    // cannot delete it otherwise.
    ~StatusNotifierItem() override;

    // Built even when the export failed, so a name here does not prove that the bus knows it.
    QString serviceName() const { return m_serviceName; }
    // A host has been seen since this item registered with a watcher.
    bool hasHost() const { return m_hostSeen; }

    void setIcon(const QPixmap &icon);
    void setToolTip(const QString &markup);
    void setNeedsAttention(bool needsAttention);
    void setLabel(const QString &label, const QString &guide);

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return QStringLiteral("quotaglass"); }
    QString title() const { return QStringLiteral("Quotaglass"); }
    QString status() const;
    int windowId() const { return 0; }
    // Shared by the five string properties that have nothing to name; with IconName empty, the
    // picture comes from IconPixmap.
    QString noName() const { return {}; }
    // Empty until the first setIcon().
    QList<Pixmap> iconPixmap() const { return m_pixmaps; }
    QList<Pixmap> noPixmaps() const { return {}; }
    Tip toolTip() const;
    // False tells the host to call Activate on a click instead of opening the menu.
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menuPath() const { return QDBusObjectPath(QString::fromLatin1(menuObjectPath)); }
    QString label() const { return m_label; }
    QString labelGuide() const { return m_labelGuide; }

public Q_SLOTS:
    Q_SCRIPTABLE void Activate(int x, int y);
    Q_SCRIPTABLE void SecondaryActivate(int x, int y);
    Q_SCRIPTABLE void ContextMenu(int x, int y);
    Q_SCRIPTABLE void Scroll(int delta, const QString &orientation);

Q_SIGNALS:
    Q_SCRIPTABLE void NewTitle();
    Q_SCRIPTABLE void NewIcon();
    Q_SCRIPTABLE void NewAttentionIcon();
    Q_SCRIPTABLE void NewOverlayIcon();
    Q_SCRIPTABLE void NewToolTip();
    Q_SCRIPTABLE void NewStatus(const QString &status);
    Q_SCRIPTABLE void XAyatanaNewLabel(const QString &label, const QString &guide);

    // Points are the host's, in device pixels; (0, 0) when it does not know.
    void activated(QPoint point);
    void secondaryActivated();
    void contextMenuRequested(QPoint point);
    void menuOpened();
    // Emitted at most once in the item's life.
    void hostRegistered();

private:
    void registerWithWatcher();
    void askForHost();
    void hostSeen();

    QDBusConnection m_connection;
    QString m_serviceName;
    // Held by value, so it is still alive while the destructor takes its path off the bus.
    DBusMenu m_menu;
    QDBusServiceWatcher m_watcherOwner;
    // Null until the export has succeeded; registerWithWatcher() and askForHost() use it
    // unchecked.
    std::unique_ptr<StatusNotifierWatcherInterface> m_watcher;
    bool m_exported = false;
    // True from an accepted registration until the watcher's owner next changes.
    bool m_registered = false;
    // Never reset, so hasHost() stays true even after the watcher has gone.
    bool m_hostSeen = false;
    QList<Pixmap> m_pixmaps;
    QString m_toolTip;
    bool m_needsAttention = false;
    QString m_label;
    // The widest text to expect: for the label part "X 7%" TrayItem passes "X 100%".
    QString m_labelGuide;
};

Q_DECLARE_METATYPE(StatusNotifierItem::Pixmap)
Q_DECLARE_METATYPE(StatusNotifierItem::Tip)
