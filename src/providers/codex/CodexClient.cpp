// SPDX-License-Identifier: MIT
#include "CodexClient.h"

#include "CodexAppServer.h"
#include "CodexError.h"
#include "CodexShim.h"
#include "ExecutableLocator.h"

#include <QCoroSignal>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace CodexClient {

namespace {

std::chrono::milliseconds keptFor{0};
int keptAtMost = 1;
// An account read this recently is taken to be in use: its server is not given up for another's.
constexpr qint64 inUseSeconds = 150;

// Main thread only, like every fetch.
QList<KeptServer *> &everyKeptServer()
{
    static QList<KeptServer *> servers;
    return servers;
}

QCoro::Task<ReadingsResult> readFrom(CodexAppServer *server, std::chrono::milliseconds timeout)
{
    // Sent from the event loop, so the answer cannot come before we wait for it.
    QTimer::singleShot(0, server, [server, timeout] { server->read(timeout); });
    co_return co_await qCoro(server, &CodexAppServer::answered);
}

QCoro::Task<ReadingsResult> readOnce(CodexAppServer *server, std::chrono::milliseconds timeout)
{
    const ReadingsResult result = co_await readFrom(server, timeout);
    server->end();
    co_return result;
}

KeptServer::FileStamp stampOf(const QString &path)
{
    const QFileInfo file(path);
    return file.exists() ? KeptServer::FileStamp{file.size(), file.lastModified()} : KeptServer::FileStamp{};
}

KeptServer::StartKey startKey(const CodexShim::Start &start, const QString &accountFolder)
{
    const QString home = start.environment.value(u"CODEX_HOME"_s, QDir::home().filePath(u".codex"_s));
    return {start.program,
            stampOf(start.program),
            start.environment,
            accountFolder,
            stampOf(QDir(home).filePath(u"auth.json"_s)),
            stampOf(QDir(home).filePath(u"config.toml"_s))};
}

} // namespace

std::optional<QString> findExecutable(QSettings &settings)
{
    return ExecutableLocator::find(QStringLiteral("codex"), settings, QStringLiteral("codexExecutable"));
}

// Runs one request object per call for the given executable and awaits its completion signal. The
// short overload fills in the usual environment; an added account needs the one from
// accountEnvironment.
QCoro::Task<ReadingsResult> fetch(QString executable, std::chrono::milliseconds timeout)
{
    return fetch(std::move(executable), ExecutableLocator::environment(), timeout);
}

QProcessEnvironment accountEnvironment(const QString &folder)
{
    QProcessEnvironment environment = ExecutableLocator::environment();
    environment.insert(QStringLiteral("CODEX_HOME"), folder);
    // Only this local copy changes, and removing a variable that is not set does nothing.
    environment.remove(QStringLiteral("CODEX_ACCESS_TOKEN"));
    return environment;
}

QCoro::Task<ReadingsResult> fetch(QString executable, QProcessEnvironment environment,
                                  std::chrono::milliseconds timeout)
{
    const CodexShim::Start start = CodexShim::resolve(executable, environment);
    return readOnce(new CodexAppServer(start.program, start.environment), timeout);
}

void keepServersFor(std::chrono::milliseconds window, int most)
{
    keptFor = window;
    keptAtMost = most;
}

int keptServers()
{
    const QList<KeptServer *> &servers = everyKeptServer();
    return int(std::ranges::count_if(servers, [](const KeptServer *server) { return server->isKept(); }));
}

KeptServer::KeptServer(const Clock &clock) : m_clock(clock)
{
    everyKeptServer().append(this);
    m_window.setSingleShot(true);
    QObject::connect(&m_window, &QTimer::timeout, &m_window, [this] {
        if (m_server)
            m_server->end();
    });
}

KeptServer::~KeptServer()
{
    everyKeptServer().removeOne(this);
    if (m_server)
        m_server->end();
}

QCoro::Task<ReadingsResult> KeptServer::fetch(QString executable, QProcessEnvironment environment,
                                              QString accountFolder, std::chrono::milliseconds timeout)
{
    const CodexShim::Start start = CodexShim::resolve(executable, environment);
    const auto fresh = [&] { return new CodexAppServer(start.program, start.environment, accountFolder); };
    // One conversation at a time on the kept server; another fetch meanwhile has one of its own.
    if (m_fetching)
        co_return co_await readOnce(fresh(), timeout);
    m_fetching = true;
    m_window.stop();

    const StartKey key = startKey(start, accountFolder);
    const bool reused = m_server && m_server->isIdle() && key == m_key;
    if (!reused) {
        if (m_server)
            m_server->end();
        m_server = fresh();
        m_key = key;
    }
    ReadingsResult result = co_await readFrom(m_server, timeout);
    // A kept server that ended just as it was asked: once more on a new one, as a first fetch would.
    if (reused && !result && result.error() == FetchError(CodexError::connectionClosed())) {
        m_server = fresh();
        result = co_await readFrom(m_server, timeout);
    }
    m_fetching = false;
    m_lastRead = m_clock.now();
    if (m_server && m_server->isIdle() && keptFor > std::chrono::milliseconds(0) && mayKeep())
        m_window.start(keptFor);
    else if (m_server)
        m_server->end();
    co_return result;
}

bool KeptServer::isKept() const
{
    return m_server && !m_fetching && m_server->isIdle();
}

void KeptServer::rest()
{
    if (!isKept())
        return;
    m_window.stop();
    m_server->end();
}

bool KeptServer::mayKeep()
{
    QList<KeptServer *> others;
    for (KeptServer *server : std::as_const(everyKeptServer())) {
        if (server != this && server->isKept())
            others.append(server);
    }
    if (others.size() < keptAtMost)
        return true;
    if (others.isEmpty())
        return false;
    // Accounts fetched in turn each cycle keep the same few servers; one in use takes a quiet one's place.
    KeptServer *oldest = *std::ranges::min_element(
        others, [](const KeptServer *a, const KeptServer *b) { return a->m_lastRead < b->m_lastRead; });
    if (oldest->m_lastRead.secsTo(m_lastRead) <= inUseSeconds)
        return false;
    oldest->rest();
    return true;
}

} // namespace CodexClient
