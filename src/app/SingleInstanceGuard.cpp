// SPDX-License-Identifier: MIT
#include "SingleInstanceGuard.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>

#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr auto interfaceName = "org.freedesktop.Application";
constexpr QByteArrayView request = "activate\n";
constexpr QByteArrayView answer = "ok\n";
constexpr std::chrono::milliseconds answerTime(3000);

// Only a peer of our own user may activate us or be taken for us.
bool peerIsOurUser(const QLocalSocket &socket)
{
    ucred credentials = {};
    socklen_t size = sizeof credentials;
    return ::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
           credentials.uid == ::getuid();
}

} // namespace

SingleInstanceGuard::SingleInstanceGuard(const QDBusConnection &bus, QObject *parent)
    : QObject(parent), m_bus(bus)
{
}

SingleInstanceGuard::~SingleInstanceGuard()
{
    if (m_ownsName) {
        m_bus.unregisterService(QString::fromLatin1(busName));
        m_bus.unregisterObject(QString::fromLatin1(objectPath));
    }
}

QString SingleInstanceGuard::socketPath()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString folder =
        runtime.startsWith(u'/') && QFileInfo(runtime).isDir() ? runtime : QDir::tempPath();
    return folder + u"/dev.quotaglass.Quotaglass-"_s + QString::number(::getuid());
}

SingleInstanceGuard::Claim SingleInstanceGuard::claim()
{
    return m_bus.isConnected() ? claimOnBus() : claimSocket();
}

SingleInstanceGuard::Claim SingleInstanceGuard::claimOnBus()
{
    const QString name = QString::fromLatin1(busName), path = QString::fromLatin1(objectPath);
    // The object first, so that Activate answers as soon as the name is ours; its adaptors (the
    // status service) must exist by now for their signals to reach the bus.
    m_bus.registerObject(path, this,
                         QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportAdaptors);
    if (m_bus.registerService(name)) {
        m_ownsName = true;
        return Claim::first;
    }
    m_bus.unregisterObject(path);
    if (!m_bus.interface()->isServiceRegistered(name))
        return claimSocket(); // the bus refuses us the name: the socket still keeps us single
    QDBusMessage call =
        QDBusMessage::createMethodCall(name, path, QString::fromLatin1(interfaceName), u"Activate"_s);
    call << QVariantMap();
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, int(answerTime.count()));
    return reply.type() == QDBusMessage::ReplyMessage ? Claim::activatedRunning : Claim::runningDoesNotAnswer;
}

SingleInstanceGuard::Claim SingleInstanceGuard::claimSocket()
{
    const QString path = socketPath();
    // Two instances starting at once must not both take a stale socket for theirs.
    QLockFile lock(path + u".lock"_s);
    lock.tryLock(2000);
    if (const std::optional<Claim> running = activateOverSocket(path))
        return *running;
    QLocalServer::removeServer(path);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstanceGuard::acceptConnection);
    // Where even that fails (a file of another user in the way), the application still runs.
    m_server.listen(path);
    return Claim::first;
}

std::optional<SingleInstanceGuard::Claim> SingleInstanceGuard::activateOverSocket(const QString &path)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(1000) || !peerIsOurUser(socket))
        return std::nullopt;
    socket.write(request.data(), request.size());
    QByteArray received;
    while (socket.waitForReadyRead(int(answerTime.count()))) {
        received += socket.readAll();
        if (received.contains('\n'))
            break;
    }
    return received == answer ? Claim::activatedRunning : Claim::runningDoesNotAnswer;
}

void SingleInstanceGuard::acceptConnection()
{
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsOurUser(*socket)) {
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > 64)
                    socket->abort();
                return;
            }
            const bool activating = socket->readLine(64) == request;
            if (activating)
                socket->write(answer.data(), answer.size());
            socket->disconnectFromServer();
            if (activating)
                Activate({});
        });
    }
}

void SingleInstanceGuard::Activate(const QVariantMap &)
{
    Q_EMIT activated();
}

void SingleInstanceGuard::Open(const QStringList &, const QVariantMap &)
{
    Q_EMIT activated();
}

void SingleInstanceGuard::ActivateAction(const QString &, const QVariantList &, const QVariantMap &) {}
