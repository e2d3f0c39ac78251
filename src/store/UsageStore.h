// SPDX-License-Identifier: MIT
#pragma once

#include "AccountIdentity.h"
#include "ActivityProbe.h"
#include "Clock.h"
#include "HistoryStore.h"
#include "HistoryThrottle.h"
#include "Pace.h"
#include "ProviderSnapshot.h"
#include "QuotaProvider.h"
#include "QuotaSource.h"
#include "SnapshotFileWatch.h"
#include "StatusText.h"

#include <QCoroTask>
#include <QObject>
#include <QSettings>
#include <QTimer>

#include <coroutine>
#include <deque>
#include <memory>
#include <vector>

// The one observable state of all sources (one per account) and the refresh cycle that keeps it
// current. Main thread only; `changed` is emitted on every assignment of a published field.
class UsageStore : public QObject {
    Q_OBJECT

public:
    static constexpr int antigravityPollSeconds = 2;
    // Fetches run at once, cycles and lone fetches together; each that ends starts the next. Every
    // provider's default account fits, and many accounts hold a few children in memory, not one
    // each: a fetch's place is free once its child is gone, and a child kept between fetches
    // holds one too.
    static constexpr int concurrentFetches = 4;
    static int refreshIntervalSeconds(int stored);
    // With quiet refresh on, a source whose tool shows no use since its last reading, and none of
    // whose windows reset meanwhile, is fetched this often at most; on battery every source is.
    static constexpr std::chrono::seconds quietInterval{300};
    static const QString quietRefreshKey;

    // With each provider's default account and the real connectors.
    explicit UsageStore(QSettings &settings, bool automaticallyRefresh = true,
                        const Clock &clock = Clock::system(), QObject *parent = nullptr);
    // Readings are stamped by `clock`.
    UsageStore(QSettings &settings, bool automaticallyRefresh, QuotaSourceList sources,
               const Clock &clock = Clock::system(), QObject *parent = nullptr);
    ~UsageStore() override;

    // Replaces the added accounts' sources; an account unchanged keeps its source and its snapshot.
    // Returns the accounts new to the store.
    QList<AccountId> setAddedAccounts(const QList<Account> &accounts);
    // Who is signed in to the account, as read after its last successful fetch.
    std::optional<AccountIdentity> identity(const AccountId &account) const;

    // Every account's source, in the order they are shown.
    QList<const QuotaSource *> sources() const;
    const ProviderSnapshot &snapshot(const AccountId &account) const;
    // The provider's default account.
    const ProviderSnapshot &snapshot(QuotaProvider provider) const;
    // Whether the account is signed in, as its last fetch told: signed out when it failed for that,
    // signed in when it succeeded; nullopt before any fetch and after other failures.
    std::optional<bool> signedIn(const AccountId &account) const;
    // Whether the account's last failure goes away once a system prompt is allowed.
    bool needsPermission(const AccountId &account) const;
    // Nothing set up yet: every shown account has answered since start, none with a reading, each
    // with a failure that setting it up mends (its tool not found, not signed in, not connected).
    bool nothingSetUp() const;
    // Whether the account's source is connected; one without a connection always is.
    bool isConnected(const AccountId &account) const;

    bool isRefreshing() const { return m_refreshing > 0; }
    const QList<QuotaProvider> &visibleProviders() const { return m_visibleProviders; }
    const std::optional<QString> &notice() const { return m_notice; }

    bool isVisible(QuotaProvider provider) const { return m_visibleProviders.contains(provider); }
    void setVisible(QuotaProvider provider, bool visible);

    // The visible providers in their order, as the summary and the tooltip are made from them.
    QList<StatusText::Section> shownSections() const;
    QString menuSummary() const;
    // The provider's smallest remaining percentage, rounded half away from zero, as the summary shows it.
    std::optional<qint64> summaryPercent(QuotaProvider provider) const;
    // Whether one of the provider's readings lasts until its reset, as of `now`.
    std::optional<Pace> pace(QuotaProvider provider, const QuotaReading &reading, const QDateTime &now) const;
    std::optional<Pace> pace(const AccountId &account, const QuotaReading &reading,
                             const QDateTime &now) const;

    // One cycle of every visible source: what the user, a command or a switched-on provider asks.
    QCoro::Task<> refresh();
    // One cycle of the sources due, as the timer runs it: with quiet refresh off every source is.
    QCoro::Task<> refreshDue();
    // Fetches these accounts now and alone, also while a cycle runs (one just added).
    QCoro::Task<> fetchNow(QList<AccountId> accounts);
    void configureTimer();

    bool isQuietRefresh() const;
    void setQuietRefresh(bool on);
    // The session is locked or the machine is going to sleep: no cycle runs until it is back, and
    // then one at once. Both it and the battery count only with quiet refresh on.
    void setAway(bool away);
    void setOnBattery(bool onBattery);
    bool isAway() const { return m_away && isQuietRefresh(); }
    // Whether the account's readings are older on purpose: its tool is not in use, or the session is away.
    bool isHeldBack(const AccountId &account) const;
    int refreshTimerInterval() const { return m_refreshTimer ? m_refreshTimer->interval() : 0; }
    bool hasTimers() const;
    // How a new snapshot of a passive source is noticed: told by the file system, or looked for every
    // antigravityPollSeconds where that cannot be set up; neither while hidden or not connected.
    bool isAntigravityWatched() const;
    bool isAntigravityPolled() const;

    // Reads every visible passive source now.
    void readPassiveSources();
    // Fetches the account again with its system prompt allowed, counted as refreshing.
    QCoro::Task<> fetchWithPrompt(AccountId account);
    void connectSource(const AccountId &account);
    void disconnectSource(const AccountId &account);

    // Where each successful refresh is kept; none by default.
    void setHistory(HistoryStore *history) { m_history = history; }
    HistoryStore *history() const { return m_history; }

Q_SIGNALS:
    void changed();
    // A refresh, of all accounts or of one, has ended and its answers are freed.
    void refreshEnded();
    // A fetch of the provider succeeded and its snapshot holds the new readings.
    void providerRefreshed(QuotaProvider provider);
    // A fetch of any account succeeded.
    void accountRefreshed(const AccountId &account);
    void quietRefreshChanged(bool on);

private:
    struct Entry {
        // Shared with a fetch under way, which may outlive the entry when its account is removed.
        std::shared_ptr<QuotaSource> source;
        ProviderSnapshot snapshot;
        bool needsPermission = false;
        SnapshotFileWatch *watch = nullptr;
        std::optional<AccountIdentity> identity;
        // The last failure is one that setting the provider up mends.
        bool needsSetup = false;
        // The kind of the failure its error tells, when a fetch failed.
        std::optional<FetchError::Kind> errorKind;
        // For a source whose readings need a history row only so often.
        HistoryThrottle *history = nullptr;
        // When its last fetch started, from the store's clock, and whether one is under way.
        std::optional<QDateTime> fetchedAt;
        bool fetching = false;
        // How long its last fetch took to answer; zero before the first.
        std::chrono::nanoseconds lastFetchTook{0};
        // The last cycle of the sources due left it out.
        bool heldBack = false;
        ActivityProbe activity;
    };

    Entry entryFor(std::unique_ptr<QuotaSource> source);
    Entry *find(const AccountId &account);
    const Entry *find(const AccountId &account) const;
    Entry *find(const QuotaSource *source);
    QCoro::Task<> fetchActive(QuotaSource *source, QuotaSource::Request request);
    QCoro::Task<> cycle(bool everything);
    bool isDue(Entry &entry, const QDateTime &now);
    bool isHeldBack(const Entry &entry) const;
    QCoro::Task<> fetchAll(std::deque<std::weak_ptr<QuotaSource>> due);
    QCoro::Task<> fetchInTurn(std::shared_ptr<std::deque<std::weak_ptr<QuotaSource>>> due);
    bool mayFetch(const std::shared_ptr<QuotaSource> &source);
    bool hasRoomToFetch() const;
    // Until a fetch ends or a child has gone; then the caller looks again.
    auto untilFreed()
    {
        struct Awaiter {
            std::vector<std::coroutine_handle<>> &waiting;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> handle) { waiting.push_back(handle); }
            void await_resume() const noexcept {}
        };
        return Awaiter{m_waitingForRoom};
    }
    void wakeWaiting();
    QCoro::Task<> readPassive(QuotaSource *source);
    void apply(Entry &entry, const Result<ProviderSnapshot> &result);
    void beginRefreshing();
    void endRefreshing();
    void updateWatch(Entry &entry);
    void changeConnection(const AccountId &account, bool connect);
    void recordHistory(Entry &entry, const QList<QuotaReading> &readings, const QDateTime &observedAt);

    QSettings &m_settings;
    const Clock &m_clock;
    std::vector<Entry> m_entries;
    // Cycles and lone fetches under way; a cycle (or a fetch with a prompt) runs one at a time.
    int m_refreshing = 0;
    bool m_cycleRunning = false;
    // The turns' fetches under way; their children count until they have gone.
    int m_fetchesUnderWay = 0;
    std::vector<std::coroutine_handle<>> m_waitingForRoom;
    bool m_wakePosted = false;
    bool m_away = false, m_onBattery = false;
    QList<QuotaProvider> m_visibleProviders;
    std::optional<QString> m_notice;
    QTimer *m_refreshTimer = nullptr;
    HistoryStore *m_history = nullptr;
};
