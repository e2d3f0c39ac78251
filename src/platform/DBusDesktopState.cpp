// SPDX-License-Identifier: MIT
#include "DBusDesktopState.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Turns D-Bus signals and single queries to logind, UPower and the screensaver into the locked,
// asleep and on-battery flags of the base class. The constructor subscribes to each signal before
// it asks for the starting value, so a change in between is still heard. Two sources tell of the
// lock: each has its own flag, and whichever changes, the OR of both is passed on. Answers to the
// questions arrive later, so the object starts as present and on mains power.
const QString login1 = u"org.freedesktop.login1"_s;
const QString login1Path = u"/org/freedesktop/login1"_s;
const QString login1Manager = u"org.freedesktop.login1.Manager"_s;
const QString login1Session = u"org.freedesktop.login1.Session"_s;
const QString upower = u"org.freedesktop.UPower"_s;
const QString upowerPath = u"/org/freedesktop/UPower"_s;
const QString screenSaver = u"org.freedesktop.ScreenSaver"_s;
const QString screenSaverPath = u"/org/freedesktop/ScreenSaver"_s;
const QString properties = u"org.freedesktop.DBus.Properties"_s;

QDBusMessage propertyGet(const QString &service, const QString &path, const QString &interface,
                         const QString &name)
{
    // The answer to Get is the value wrapped in a D-Bus variant, which ask() takes off before
    // passing it on.
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, properties, u"Get"_s);
    call << interface << name;
    return call;
}

} // namespace

std::unique_ptr<DesktopState> DesktopState::platform(QObject *parent)
{
    // An unset XDG_SESSION_ID reads as an empty string, which makes the constructor ask logind by
    // process id instead.
    return std::make_unique<DBusDesktopState>(QDBusConnection::systemBus(), QDBusConnection::sessionBus(),
                                              qEnvironmentVariable("XDG_SESSION_ID"), parent);
}

DBusDesktopState::DBusDesktopState(QDBusConnection system, QDBusConnection session, const QString &sessionId,
                                   QObject *parent)
    : DesktopState(parent), m_system(std::move(system)), m_session(std::move(session))
{
    // Connected by the services' names: Qt takes a signal only from the name's present owner.
    if (m_system.isConnected()) {
        // The SLOT() text is matched with the signal's arguments at run time: a slot whose
        // parameters change stops being called, without a compile error.
        m_system.connect(login1, login1Path, login1Manager, u"PrepareForSleep"_s, this,
                         SLOT(prepareForSleep(bool)));
        m_system.connect(upower, upowerPath, properties, u"PropertiesChanged"_s, this,
                         SLOT(powerPropertiesChanged(QString, QVariantMap, QStringList)));
        askOnBattery();
        if (!sessionId.isEmpty()) {
            followSession(sessionPath(sessionId));
        } else {
            // The reply is already an object path with its escapes in place, so it goes to
            // followSession() directly and not through sessionPath().
            QDBusMessage call =
                QDBusMessage::createMethodCall(login1, login1Path, login1Manager, u"GetSessionByPID"_s);
            call << uint(::getpid());
            ask(m_system, call,
                [this](const QVariant &path) { followSession(path.value<QDBusObjectPath>().path()); });
        }
    }
    if (m_session.isConnected()) {
        // Some screensavers send it on /ScreenSaver: any path of the name's owner.
        m_session.connect(screenSaver, {}, screenSaver, u"ActiveChanged"_s, this,
                          SLOT(screenSaverActiveChanged(bool)));
        ask(m_session,
            QDBusMessage::createMethodCall(screenSaver, screenSaverPath, screenSaver, u"GetActive"_s),
            [this](const QVariant &active) { screenSaverActiveChanged(active.toBool()); });
    }
}

QString DBusDesktopState::sessionPath(const QString &sessionId)
{
    // Every byte but a letter or a digit, and a digit first, becomes _ and two hex digits.
    QString escaped;
    // Escaping works on UTF-8 bytes, not characters: "c2" stays "c2", "2" becomes "_32", "c-1"
    // becomes "c_2d1", and "é" gives two escapes, "_c3_a9".
    const QByteArray bytes = sessionId.toUtf8();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (letter || (digit && i > 0))
            escaped += QLatin1Char(c);
        else
            escaped += u'_' + QString::number(uchar(c), 16).rightJustified(2, u'0');
    }
    return login1Path + u"/session/"_s + escaped;
}

void DBusDesktopState::followSession(const QString &path)
{
    // The first path wins, so the signal is connected once. A reply that holds no object path
    // converts to an empty one and is dropped here, leaving the lock to the screensaver alone.
    if (path.isEmpty() || !m_sessionPath.isEmpty())
        return;
    m_sessionPath = path;
    m_system.connect(login1, path, properties, u"PropertiesChanged"_s, this,
                     SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
    askLocked();
}

void DBusDesktopState::askLocked()
{
    ask(m_system, propertyGet(login1, m_sessionPath, login1Session, u"LockedHint"_s),
        [this](const QVariant &locked) {
            m_lockedHint = locked.toBool();
            setLocked(m_lockedHint || m_screenSaver);
        });
}

void DBusDesktopState::askOnBattery()
{
    ask(m_system, propertyGet(upower, upowerPath, upower, u"OnBattery"_s),
        [this](const QVariant &onBattery) { setOnBattery(onBattery.toBool()); });
}

void DBusDesktopState::ask(const QDBusConnection &bus, QDBusMessage call,
                           std::function<void(const QVariant &)> answer)
{
    // A service that is not running is not started for us.
    call.setAutoStartService(false);
    // The watcher is a child of this object, so a reply still pending when the object is destroyed
    // never runs `answer`, whose lambdas use `this`.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [answer = std::move(answer)](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                const QDBusMessage reply = finished->reply();
                // An error or an empty reply leaves the flags as they were.
                if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
                    return;
                QVariant value = reply.arguments().constFirst();
                // Only a property's value comes wrapped; the bool of GetActive and the path of
                // GetSessionByPID pass through as they are.
                if (value.canConvert<QDBusVariant>())
                    value = value.value<QDBusVariant>().variant();
                answer(value);
            });
}

void DBusDesktopState::sessionPropertiesChanged(const QString &interface, const QVariantMap &changed,
                                                const QStringList &invalidated)
{
    // PropertiesChanged is shared by all interfaces of an object and names the one concerned in
    // its first argument.
    if (interface != login1Session)
        return;
    // A changed property brings its new value along; an invalidated one brings only its name, so
    // the value has to be asked for again.
    if (const auto found = changed.constFind(u"LockedHint"_s); found != changed.cend()) {
        m_lockedHint = found->toBool();
        setLocked(m_lockedHint || m_screenSaver);
    } else if (invalidated.contains(u"LockedHint"_s)) {
        askLocked();
    }
}

void DBusDesktopState::powerPropertiesChanged(const QString &interface, const QVariantMap &changed,
                                              const QStringList &invalidated)
{
    if (interface != upower)
        return;
    if (const auto found = changed.constFind(u"OnBattery"_s); found != changed.cend())
        setOnBattery(found->toBool());
    else if (invalidated.contains(u"OnBattery"_s))
        askOnBattery();
}

void DBusDesktopState::prepareForSleep(bool start)
{
    // logind sends true just before the machine sleeps and false after it wakes, so one slot
    // serves both ends.
    setAsleep(start);
}

void DBusDesktopState::screenSaverActiveChanged(bool active)
{
    // Kept apart from the logind hint so that neither source clears the other's lock: with
    // m_lockedHint true, a screensaver that ends gives true || false, and the session stays
    // locked.
    m_screenSaver = active;
    setLocked(m_lockedHint || m_screenSaver);
}
