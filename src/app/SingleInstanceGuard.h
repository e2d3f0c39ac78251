// SPDX-License-Identifier: MIT
#pragma once

#include "TrayBus.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QSocketNotifier>
#include <QVariantMap>

#include <chrono>
#include <memory>
#include <optional>

// One tray application per user session. The first instance owns the bus name and exports
// org.freedesktop.Application, whose Activate opens its panel; a later one activates it and
// leaves, or, finding one that is quitting and no longer answers, waits for it to go and starts. Without a
// session bus, or with the name held by another user's program, a local socket named for the user does the
// same. Its D-Bus context (who is calling) is also the one of the adaptors on its object.
class SingleInstanceGuard : public QObject, public QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    // `blocked`: the fallback socket cannot be set up safely; problem() says why.
    enum class Claim { first, activatedRunning, runningDoesNotAnswer, blocked };

    static constexpr auto busName = TrayBus::name;
    static constexpr auto objectPath = TrayBus::objectPath;

    // `bus` is the session bus, or a disconnected connection where there is none.
    explicit SingleInstanceGuard(const QDBusConnection &bus, QObject *parent = nullptr);
    ~SingleInstanceGuard() override;

    Claim claim();
    QString problem() const { return m_problem; }
    // What the first instance says on standard error though it starts: another user holds the bus
    // name or the folder in the temporary folder.
    QStringList notices() const { return m_notices; }

Q_SIGNALS:
    void activated();

public Q_SLOTS:
    // org.freedesktop.Application; the application has no actions and opens no files.
    Q_SCRIPTABLE void Activate(const QVariantMap &platformData);
    Q_SCRIPTABLE void Open(const QStringList &uris, const QVariantMap &platformData);
    Q_SCRIPTABLE void ActivateAction(const QString &name, const QVariantList &parameter,
                                     const QVariantMap &platformData);

private:
    Claim claimOnBus();
    Claim claimSocket();
    // Whether this connection owns `name` now (a queued claim may have been handed it).
    bool owns(const QString &name);
    // Every place the socket of a running instance of ours may be, the preferred one first.
    static QStringList socketPaths();
    std::optional<Claim> activateOverSockets();
    std::optional<Claim> activateOverSocket(const QString &path);
    Claim blocked(const QString &problem);
    void acceptConnection();

    QDBusConnection m_bus;
    bool m_ownsName = false;
    QString m_problem;
    QStringList m_notices;
    // The fallback socket, listened on with the system's calls: a local socket of Qt's would load
    // Qt Network for it alone.
    int m_listener = -1;
    QString m_socketPath;
    std::unique_ptr<QSocketNotifier> m_accepting;
};
