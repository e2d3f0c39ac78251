// SPDX-License-Identifier: MIT
#include "SingleInstanceGuard.h"

#include "AppPaths.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QLocalSocket>
#include <QLockFile>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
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

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Our folder in the shared temporary folder: made by us for us alone, or else nothing to trust.
std::optional<QString> preparePrivateFolder(const QString &folder)
{
    const QByteArray name = QFile::encodeName(folder);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return u"%1: %2"_s.arg(folder, systemText(errno));
    struct stat status {};
    if (::lstat(name.constData(), &status) != 0)
        return u"%1: %2"_s.arg(folder, systemText(errno));
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::getuid())
        return u"%1 is not a folder of this user's"_s.arg(folder);
    if ((status.st_mode & 07777) != 0700 && ::chmod(name.constData(), 0700) != 0)
        return u"%1: %2"_s.arg(folder, systemText(errno));
    return std::nullopt;
}

// What a run that ended without cleaning up may have left at the socket's path is removed: a
// socket, a file or an empty folder of ours. Anything else is not ours to remove.
std::optional<QString> clearSocketPath(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    if (::lstat(name.constData(), &status) != 0)
        return errno == ENOENT ? std::nullopt : std::optional(u"%1: %2"_s.arg(path, systemText(errno)));
    const bool ours = status.st_uid == ::getuid();
    if (ours && (S_ISSOCK(status.st_mode) || S_ISREG(status.st_mode)) && ::unlink(name.constData()) == 0)
        return std::nullopt;
    if (ours && S_ISDIR(status.st_mode) && ::rmdir(name.constData()) == 0)
        return std::nullopt;
    return u"%1 is in the way and is not ours to remove"_s.arg(path);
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
    if (AppPaths::runtimeFolder().isEmpty()) {
        if (const std::optional<QString> problem = preparePrivateFolder(AppPaths::privateTemporaryFolder()))
            return blocked(*problem);
    }
    const QString path = AppPaths::instanceSocket();
    // Two instances starting at once must not both take a stale socket for theirs.
    QLockFile lock(AppPaths::instanceSocketLock());
    lock.tryLock(2000);
    if (const std::optional<Claim> running = activateOverSocket(path))
        return *running;
    if (const std::optional<QString> problem = clearSocketPath(path))
        return blocked(*problem);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstanceGuard::acceptConnection);
    if (!m_server.listen(path))
        return blocked(path + u": "_s + m_server.errorString());
    return Claim::first;
}

SingleInstanceGuard::Claim SingleInstanceGuard::blocked(const QString &problem)
{
    m_problem = problem;
    return Claim::blocked;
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
