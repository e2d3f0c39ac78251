// SPDX-License-Identifier: MIT
#include "StatusFollow.h"

#include "AppPaths.h"
#include "ChildProcess.h"
#include "CommandLine.h"
#include "HistoryStore.h"
#include "StatusDocument.h"
#include "TrayBus.h"
#include "TrayStatus.h"
#include "UsageStore.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <csignal>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A tray that has just taken its name may still be building its panel before it answers.
constexpr std::chrono::seconds startingTrayAnswerTime(5);

} // namespace

StatusFollow::StatusFollow(QSettings &settings, StatusCommand::Format format, bool fresh)
    : m_settings(settings), m_format(format), m_fresh(fresh), m_bus(StatusCommand::sessionBus())
{
}

StatusFollow::~StatusFollow() = default;

int StatusFollow::run()
{
    // A reader that goes away is noticed by the failed write or the watch, never by the signal.
    ::signal(SIGPIPE, SIG_IGN);
    connect(&m_output, &OutputStream::closed, this, [this] { end(0); });
    connect(&m_termination, &TerminationSignals::received, this, &StatusFollow::end);
    m_cycleTimer.setInterval(std::chrono::seconds(
        UsageStore::refreshIntervalSeconds(m_settings.value(u"refreshSeconds"_s).toInt())));
    connect(&m_cycleTimer, &QTimer::timeout, this, [this] { cycle(); });

    std::optional<TrayStatus::Answer> answer;
    if (!m_fresh && m_bus.isConnected()) {
        // Watched before the first question, so that no change between the two is missed.
        m_watcher.setConnection(m_bus);
        m_watcher.setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
        m_watcher.addWatchedService(QString::fromLatin1(TrayBus::name));
        connect(&m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString &, const QString &, const QString &owner) { trayOwnerChanged(owner); });
        m_bus.connect(QString::fromLatin1(TrayBus::name), QString::fromLatin1(TrayBus::objectPath),
                      QString::fromLatin1(TrayBus::interfaceName), u"StatusChanged"_s, this,
                      SLOT(trayChanged(QDBusMessage)));
        answer = TrayStatus::read(m_bus);
    }
    if (answer) {
        m_tray = answer->sender;
        show(answer->document);
    } else {
        ownCycles();
    }
    return QCoreApplication::exec();
}

void StatusFollow::trayOwnerChanged(const QString &owner)
{
    if (owner.isEmpty()) {
        if (!m_tray.isEmpty()) {
            m_tray.clear();
            ownCycles();
        }
        return;
    }
    auto *watcher = new QDBusPendingCallWatcher(
        m_bus.asyncCall(TrayStatus::request(),
                        int(std::chrono::milliseconds(startingTrayAnswerTime).count())),
        this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const std::optional<TrayStatus::Answer> answer = TrayStatus::answerOf(m_bus, watcher->reply());
        // Otherwise the tray's first StatusChanged still switches us over.
        if (answer && serveFrom(answer->sender))
            show(answer->document);
    });
}

bool StatusFollow::serveFrom(const QString &sender)
{
    if (sender != m_tray) {
        if (!TrayStatus::isOurUser(m_bus, sender, TrayStatus::answerTime))
            return false;
        m_tray = sender;
    }
    m_cycleTimer.stop();
    return true;
}

void StatusFollow::trayChanged(const QDBusMessage &signal)
{
    const std::optional<QJsonObject> document = TrayStatus::documentOf(signal);
    if (document && serveFrom(signal.service()))
        show(*document);
}

void StatusFollow::ownCycles()
{
    m_cycleTimer.start();
    cycle();
}

QCoro::Task<> StatusFollow::cycle()
{
    if (!m_store) {
        // Written by the same rule as the tray application's: a status bar alone builds a history.
        m_history = std::make_unique<HistoryStore>(AppPaths::historyFile(), HistoryStore::Role::command);
        // Said once for as long as the same reason stands, not at every cycle.
        connect(m_history.get(), &HistoryStore::changed, this, [this] {
            const std::optional<QString> reason = m_history->notWrittenReason();
            if (reason && reason != m_saidNotWritten)
                StatusCommand::sayNotWritten(*reason);
            m_saidNotWritten = reason;
        });
        m_store = std::make_unique<UsageStore>(m_settings, false);
        m_store->setHistory(m_history.get());
    }
    if (m_store->isRefreshing())
        co_return;
    // Its first cycle fetches every source; later ones, as the tray's timer does, those due.
    co_await m_store->refreshDue();
    // Written after each cycle: held until the end, a follower's readings would only grow in memory.
    m_history->writeCollected();
    // A tray that came meanwhile has the say.
    if (!m_tray.isEmpty())
        co_return;
    QJsonObject document = StatusDocument::build(*m_store, Clock::system().now());
    document.insert(u"source"_s, u"fetched"_s);
    show(document);
}

void StatusFollow::show(const QJsonObject &document)
{
    m_output.send(StatusCommand::formatted(document, m_format, Clock::system().now(), true));
}

void StatusFollow::end(int signal)
{
    // Nothing of ours may outlive us, and nothing is left to say: a cycle still running is dropped.
    ChildProcess::stopAll();
    if (signal)
        TerminationSignals::endBy(signal);
    ::_exit(CommandLine::success);
}
