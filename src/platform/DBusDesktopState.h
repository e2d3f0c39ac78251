// SPDX-License-Identifier: MIT
#pragma once

#include "DesktopState.h"

#include <QDBusConnection>
#include <QVariantMap>

#include <functional>

// The session's lock from logind (its session's `LockedHint`) or the screensaver (`ActiveChanged`),
// sleep from logind's `PrepareForSleep`, the battery from UPower's `OnBattery`: each heard as a
// signal from the service's own name, after one question for the state it starts in. A service
// that is not there changes nothing and is never asked again.
class DBusDesktopState final : public DesktopState {
    Q_OBJECT

public:
    // `sessionId` is logind's id of our session (XDG_SESSION_ID); empty, logind is asked which
    // session our process is in.
    DBusDesktopState(QDBusConnection system, QDBusConnection session, const QString &sessionId,
                     QObject *parent = nullptr);

    // logind's object path of a session id, as it escapes one.
    static QString sessionPath(const QString &sessionId);

private Q_SLOTS:
    void sessionPropertiesChanged(const QString &interface, const QVariantMap &changed,
                                  const QStringList &invalidated);
    void powerPropertiesChanged(const QString &interface, const QVariantMap &changed,
                                const QStringList &invalidated);
    void prepareForSleep(bool start);
    void screenSaverActiveChanged(bool active);

private:
    void followSession(const QString &path);
    void askLocked();
    void askOnBattery();
    // Answers `call` later with its single argument; an error is dropped.
    void ask(const QDBusConnection &bus, QDBusMessage call, std::function<void(const QVariant &)> answer);

    QDBusConnection m_system, m_session;
    QString m_sessionPath;
    bool m_lockedHint = false, m_screenSaver = false;
};
