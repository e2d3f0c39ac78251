// SPDX-License-Identifier: MIT
#include "SingleInstanceGuard.h"

#include "AppPaths.h"
#include "PrivateFolders.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QLockFile>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

constexpr auto interfaceName = "org.freedesktop.Application";
constexpr QByteArrayView request = "activate\n";
constexpr QByteArrayView answer = "ok\n";
constexpr std::chrono::milliseconds answerTime(3000);
// How long a start waits for an instance that no longer answers, because it is quitting, to leave.
constexpr std::chrono::milliseconds quitWait(3000);
// Longer than another start may keep the lock: its connect, its wait for an answer and for one quitting.
constexpr std::chrono::milliseconds lockWait(10000);

// Only a peer of our own user may activate us or be taken for us.
bool peerIsOurUser(int socket)
{
    ucred credentials = {};
    socklen_t size = sizeof credentials;
    return ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
           credentials.uid == ::getuid();
}

struct Descriptor {
    int fd;
    explicit Descriptor(int fd) : fd(fd) {}
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

std::optional<sockaddr_un> socketAddress(const QString &path)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty() || size_t(name.size()) >= sizeof address.sun_path)
        return std::nullopt;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    return address;
}

// Waits for `fd` to be readable for at most `time`; false on the deadline or an error.
bool waitReadable(int fd, std::chrono::milliseconds time)
{
    pollfd wanted{.fd = fd, .events = POLLIN, .revents = 0};
    int ready;
    do
        ready = ::poll(&wanted, 1, int(time.count()));
    while (ready < 0 && errno == EINTR);
    return ready == 1;
}

// One activation on a connection accepted from a peer of our user: a line of at most 64 bytes.
class ActivationConnection : public QObject {
public:
    ActivationConnection(int fd, SingleInstanceGuard *guard)
        : QObject(guard), m_fd(fd), m_notifier(fd, QSocketNotifier::Read), m_guard(guard)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, &ActivationConnection::readAvailable);
    }

private:
    void readAvailable()
    {
        char buffer[65];
        const ssize_t count = ::recv(m_fd.fd, buffer, sizeof buffer - size_t(m_line.size()), MSG_DONTWAIT);
        if (count < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (count > 0)
            m_line.append(buffer, count);
        const qsizetype end = m_line.indexOf('\n');
        if (end < 0 && count > 0 && m_line.size() <= 64)
            return;
        m_notifier.setEnabled(false);
        const bool activating = end >= 0 && m_line.first(end + 1) == request;
        if (activating)
            (void)::send(m_fd.fd, answer.data(), size_t(answer.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        deleteLater();
        if (activating)
            m_guard->Activate({});
    }

    Descriptor m_fd;
    QSocketNotifier m_notifier;
    SingleInstanceGuard *m_guard;
    QByteArray m_line;
};

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

struct FolderProblem {
    QString text;
    std::optional<uid_t> otherUser; // set when another user holds the name
};

FolderProblem unusable(const QString &text)
{
    return {text, std::nullopt};
}

// Our folder in the shared temporary folder: made by us for us alone, or else nothing to trust.
std::optional<FolderProblem> preparePrivateFolder(const QString &folder)
{
    const QByteArray name = QFile::encodeName(folder);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return unusable(u"%1: %2"_s.arg(folder, systemText(errno)));
    struct stat status {};
    if (::lstat(name.constData(), &status) != 0)
        return unusable(u"%1: %2"_s.arg(folder, systemText(errno)));
    if (status.st_uid != ::getuid())
        return FolderProblem{u"%1 is another user's"_s.arg(folder), status.st_uid};
    if (!S_ISDIR(status.st_mode))
        return unusable(u"%1 is not a folder of this user's"_s.arg(folder));
    if ((status.st_mode & 07777) != 0700 && ::chmod(name.constData(), 0700) != 0)
        return unusable(u"%1: %2"_s.arg(folder, systemText(errno)));
    return std::nullopt;
}

// The data folder holds the lock and, where needed, the socket: it must be ours, and others must
// not be able to add to it.
std::optional<QString> prepareOwnFolder(const QString &folder)
{
    if (const auto made = PrivateFolders::make(folder); !made)
        return u"%1: %2"_s.arg(made.error().path, systemText(made.error().error));
    struct stat status {};
    if (::stat(QFile::encodeName(folder).constData(), &status) != 0)
        return u"%1: %2"_s.arg(folder, systemText(errno));
    if (status.st_uid != ::getuid() || (status.st_mode & 022) != 0)
        return u"%1 is open to other users"_s.arg(folder);
    return std::nullopt;
}

// What a run that ended without cleaning up may have left at the socket's path is removed: a
// socket, a file or an empty folder of ours. Anything else is not ours to remove.
std::optional<QString> clearSocketPath(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    // Nothing at the path is the ordinary case and counts as cleared; any other failure is
    // reported.
    if (::lstat(name.constData(), &status) != 0)
        return errno == ENOENT ? std::nullopt : std::optional(u"%1: %2"_s.arg(path, systemText(errno)));
    const bool ours = status.st_uid == ::getuid();
    if (ours && (S_ISSOCK(status.st_mode) || S_ISREG(status.st_mode)) && ::unlink(name.constData()) == 0)
        return std::nullopt;
    // rmdir fails on a folder that holds anything, so its contents are never lost; the message
    // below then blocks the claim.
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
    if (m_listener >= 0) {
        m_accepting.reset();
        ::close(m_listener);
        ::unlink(QFile::encodeName(m_socketPath).constData());
    }
    if (m_ownsName) {
        m_bus.unregisterService(QString::fromLatin1(busName));
        m_bus.unregisterObject(QString::fromLatin1(objectPath));
    }
}

QStringList SingleInstanceGuard::socketPaths()
{
    if (AppPaths::runtimeFolder().isEmpty())
        return {AppPaths::instanceSocket(), AppPaths::instanceSocketInDataFolder()};
    return {AppPaths::instanceSocket()};
}

SingleInstanceGuard::Claim SingleInstanceGuard::claim()
{
    return m_bus.isConnected() ? claimOnBus() : claimSocket();
}

SingleInstanceGuard::Claim SingleInstanceGuard::claimOnBus()
{
    // One of ours that found the name held by another user keeps to the socket, even once the
    // name is free again.
    if (const std::optional<Claim> running = activateOverSockets())
        return *running;
    const QString name = QString::fromLatin1(busName), path = QString::fromLatin1(objectPath);
    // The object first, so that Activate answers as soon as the name is ours; its adaptors (the
    // status service) must exist by now for their signals to reach the bus.
    m_bus.registerObject(path, this,
                         QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportAdaptors);
    // Queued behind an owner, so that one quitting hands the name to us as it leaves.
    QDBusConnectionInterface *bus = m_bus.interface();
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> registered = bus->registerService(
        name, QDBusConnectionInterface::QueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (registered.isValid() && registered.value() == QDBusConnectionInterface::ServiceRegistered) {
        m_ownsName = true;
        return Claim::first;
    }
    const bool queued = registered.isValid() && registered.value() == QDBusConnectionInterface::ServiceQueued;
    const auto leave = [this, bus, &name, &path, queued] {
        if (queued)
            bus->unregisterService(name);
        m_bus.unregisterObject(path);
    };
    // Only a program of our own user is one of ours: another user's gets no call from us, and the
    // socket keeps us single. The call goes to the owner whose user was checked, not to the name.
    const QDBusReply<QString> owner = bus->serviceOwner(name);
    const QDBusReply<uint> user = owner.isValid() ? bus->serviceUid(owner.value()) : QDBusReply<uint>();
    if (!owner.isValid() || !user.isValid()) {
        if (owns(name))
            return Claim::first; // the owner left meanwhile and the queue made the name ours
        leave();
        return claimSocket(); // the bus refuses us the name: the socket still keeps us single
    }
    if (user.value() != ::getuid()) {
        leave();
        m_notices << u"Název %1 na sběrnici D-Bus drží program jiného uživatele (UID %2). Aplikace "
                     u"běží bez něj, příkazy status a refresh ji proto nenajdou."_s.arg(name)
                         .arg(user.value());
        return claimSocket();
    }
    // Watched before the call, so a hand-over during it is not missed.
    QDBusServiceWatcher watcher(name, m_bus, QDBusServiceWatcher::WatchForOwnerChange);
    const QDeadlineTimer deadline(quitWait);
    QDBusMessage call = QDBusMessage::createMethodCall(owner.value(), path,
                                                       QString::fromLatin1(interfaceName), u"Activate"_s);
    call << QVariantMap();
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, int(answerTime.count()));
    if (reply.type() == QDBusMessage::ReplyMessage) {
        leave();
        return Claim::activatedRunning;
    }
    // No answer: an instance that is quitting no longer answers, and leaves soon.
    if (queued) {
        QEventLoop waiting;
        connect(&watcher, &QDBusServiceWatcher::serviceOwnerChanged, &waiting,
                [this, &waiting](const QString &, const QString &, const QString &now) {
                    if (now == m_bus.baseService())
                        waiting.quit();
                });
        QTimer::singleShot(std::chrono::ceil<std::chrono::milliseconds>(deadline.remainingTimeAsDuration()),
                           &waiting, &QEventLoop::quit);
        if (!owns(name))
            waiting.exec();
        if (owns(name))
            return Claim::first;
    }
    leave();
    return Claim::runningDoesNotAnswer;
}

bool SingleInstanceGuard::owns(const QString &name)
{
    const QDBusReply<QString> owner = m_bus.interface()->serviceOwner(name);
    m_ownsName = owner.isValid() && owner.value() == m_bus.baseService();
    return m_ownsName;
}

SingleInstanceGuard::Claim SingleInstanceGuard::claimSocket()
{
    QString path = AppPaths::instanceSocket();
    QString lockPath = AppPaths::instanceSocketLock();
    if (AppPaths::runtimeFolder().isEmpty()) {
        const std::optional<FolderProblem> taken = preparePrivateFolder(AppPaths::privateTemporaryFolder());
        if (taken && !taken->otherUser)
            return blocked(taken->text);
        // Every instance of ours meets at the lock in the data folder, which no other user can take,
        // whichever of the two places its socket is in.
        const std::optional<QString> ownProblem = prepareOwnFolder(AppPaths::dataFolder());
        if (taken && ownProblem)
            return blocked(taken->text + u"; "_s + *ownProblem);
        if (!ownProblem)
            lockPath = AppPaths::instanceSocketInDataFolder() + u".lock"_s;
        if (taken) {
            path = AppPaths::instanceSocketInDataFolder();
            m_notices << u"Cesta %1 patří jinému uživateli (UID %2), proto aplikace hlídá, že běží jen "
                         u"jednou, přes %3."_s.arg(AppPaths::privateTemporaryFolder())
                             .arg(*taken->otherUser)
                             .arg(path);
        }
    }
    // Two instances starting at once must not both take a stale socket for theirs.
    QLockFile lock(lockPath);
    if (!lock.tryLock(int(lockWait.count())))
        return blocked(u"%1 is held by another start that does not finish"_s.arg(lockPath));
    if (const std::optional<Claim> running = activateOverSockets())
        return *running;
    if (const std::optional<QString> problem = clearSocketPath(path))
        return blocked(*problem);
    const std::optional<sockaddr_un> address = socketAddress(path);
    if (!address)
        return blocked(path + u": "_s + systemText(ENAMETOOLONG));
    Descriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (listener.fd < 0 ||
        ::bind(listener.fd, reinterpret_cast<const sockaddr *>(&*address), sizeof *address) != 0)
        return blocked(path + u": "_s + systemText(errno));
    // Its folder is ours alone already; the socket's own mode says so too.
    if (::chmod(address->sun_path, 0600) != 0 || ::listen(listener.fd, 16) != 0) {
        const int error = errno;
        ::unlink(address->sun_path);
        return blocked(path + u": "_s + systemText(error));
    }
    m_listener = std::exchange(listener.fd, -1);
    m_socketPath = path;
    m_accepting = std::make_unique<QSocketNotifier>(m_listener, QSocketNotifier::Read);
    connect(m_accepting.get(), &QSocketNotifier::activated, this, &SingleInstanceGuard::acceptConnection);
    return Claim::first;
}

SingleInstanceGuard::Claim SingleInstanceGuard::blocked(const QString &problem)
{
    m_problem = problem;
    return Claim::blocked;
}

std::optional<SingleInstanceGuard::Claim> SingleInstanceGuard::activateOverSockets()
{
    for (const QString &path : socketPaths()) {
        if (const std::optional<Claim> running = activateOverSocket(path))
            return running;
    }
    return std::nullopt;
}

std::optional<SingleInstanceGuard::Claim> SingleInstanceGuard::activateOverSocket(const QString &path)
{
    const std::optional<sockaddr_un> address = socketAddress(path);
    if (!address)
        return std::nullopt;
    const QDeadlineTimer deadline(quitWait);
    for (;;) {
        const Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        // A listener whose queue is full makes the connection wait: a second at most, as for the answer.
        const timeval connectTime{.tv_sec = 1, .tv_usec = 0};
        if (socket.fd < 0 ||
            ::setsockopt(socket.fd, SOL_SOCKET, SO_SNDTIMEO, &connectTime, sizeof connectTime) != 0 ||
            ::connect(socket.fd, reinterpret_cast<const sockaddr *>(&*address), sizeof *address) != 0 ||
            !peerIsOurUser(socket.fd))
            return std::nullopt;
        if (::send(socket.fd, request.data(), size_t(request.size()), MSG_NOSIGNAL) != request.size())
            return Claim::runningDoesNotAnswer;
        QByteArray received;
        char buffer[64];
        bool closed = false;
        while (!received.contains('\n') && received.size() < 64 && waitReadable(socket.fd, answerTime)) {
            const ssize_t count = ::recv(socket.fd, buffer, sizeof buffer, 0);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0) {
                closed = true;
                break;
            }
            received.append(buffer, count);
        }
        if (received == answer)
            return Claim::activatedRunning;
        // Closed unanswered: an instance that is quitting drops what waited for it as it ends, and
        // the next try finds no one.
        if (!closed || deadline.hasExpired())
            return Claim::runningDoesNotAnswer;
    }
}

void SingleInstanceGuard::acceptConnection()
{
    int accepted;
    while ((accepted = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0) {
        if (!peerIsOurUser(accepted)) {
            ::close(accepted);
            continue;
        }
        new ActivationConnection(accepted, this);
    }
}

void SingleInstanceGuard::Activate(const QVariantMap &)
{
    Q_EMIT activated();
}

void SingleInstanceGuard::Open(const QStringList &, const QVariantMap &)
{
    // The files are ignored; a request to open them counts as a plain activation.
    Q_EMIT activated();
}

void SingleInstanceGuard::ActivateAction(const QString &, const QVariantList &, const QVariantMap &) {}
