// SPDX-License-Identifier: MIT
#include "UsageStore.h"

#include "AccountList.h"
#include "ChildProcess.h"
#include "ProviderRegistry.h"

#include <QElapsedTimer>
#include <QPointer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Keeps one entry per account source, refreshes the entries on a timer or on request, and tells
// observers through signals. Active sources go from cycle() or fetchNow() through fetchAll() into
// a few turns that share one queue, and fetchActive() hands each answer to apply(), which updates
// the snapshot and, on success, the history. Passive sources skip the queue: readPassive() reads
// them at the start of a cycle or when their file watch reports a change. The entries sit in a
// vector that setAddedAccounts() rebuilds, so a coroutine must look its entry up again after a
// suspension.
const ProviderSnapshot noSnapshot;

// The timer may fire a little early; a quiet source is not put off a whole interval for that.
constexpr std::chrono::seconds quietSlack{15};

} // namespace

const QString UsageStore::quietRefreshKey = u"quietRefresh"_s;

// Only the four listed intervals are accepted. A missing setting arrives as 0 and, like 45,
// becomes 60.
int UsageStore::refreshIntervalSeconds(int stored)
{
    return stored == 30 || stored == 60 || stored == 120 || stored == 300 ? stored : 60;
}

UsageStore::UsageStore(QSettings &settings, bool automaticallyRefresh, const Clock &clock, QObject *parent)
    : UsageStore(settings, automaticallyRefresh, QuotaSources::defaults(settings, clock), clock, parent)
{
}

UsageStore::UsageStore(QSettings &settings, bool automaticallyRefresh, QuotaSourceList sources,
                       const Clock &clock, QObject *parent)
    : QObject(parent), m_settings(settings), m_clock(clock)
{
    for (std::unique_ptr<QuotaSource> &source : sources)
        m_entries.push_back(entryFor(std::move(source)));
    // A child that has gone may make room, so turns parked in untilFreed() are woken to look
    // again.
    connect(&ChildProcess::releases(), &ChildProcess::Releases::released, this, &UsageStore::wakeWaiting);
    for (QuotaProvider provider : QuotaProviders::allCases()) {
        const QString key = QuotaProviders::preferenceKey(provider);
        // A provider without a stored preference counts as visible; only an explicit false hides
        // it.
        if (!m_settings.contains(key) || m_settings.value(key).toBool())
            m_visibleProviders.append(provider);
    }
    // Read once even while hidden, so the settings can offer to disconnect; a hidden source is
    // neither watched nor polled.
    for (Entry &entry : m_entries) {
        if (entry.source->hasConnection())
            entry.source->checkConnection();
    }
    // Without automatic refresh there is no timer, no file watch and no first cycle; the caller
    // then drives every fetch itself.
    if (!automaticallyRefresh)
        return;

    configureTimer();
    for (Entry &entry : m_entries) {
        if (!entry.source->isPassive())
            continue;
        entry.watch = new SnapshotFileWatch(antigravityPollSeconds, SnapshotFileWatch::defaultCoalesce, this);
        // The slot captures the source and not the entry, because entries move when the vector is
        // sorted or rebuilt. readPassive() finds the entry again by that address.
        QuotaSource *source = entry.source.get();
        connect(entry.watch, &SnapshotFileWatch::changed, this, [this, source] { readPassive(source); });
        updateWatch(entry);
    }
    // Posted to the event loop, so slots connected and a history set right after construction are
    // in place before the first cycle runs.
    QTimer::singleShot(0, this, [this] { refresh(); });
}

UsageStore::~UsageStore() = default;

// May be called again after the setting changes: the old timer is deleted and the new one starts a
// full interval from now.
void UsageStore::configureTimer()
{
    delete m_refreshTimer;
    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setInterval(refreshIntervalSeconds(m_settings.value(u"refreshSeconds"_s).toInt()) * 1000);
    connect(m_refreshTimer, &QTimer::timeout, this, [this] { refreshDue(); });
    m_refreshTimer->start();
}

bool UsageStore::hasTimers() const
{
    return m_refreshTimer ||
           std::any_of(m_entries.begin(), m_entries.end(), [](const Entry &entry) { return entry.watch; });
}

bool UsageStore::isAntigravityWatched() const
{
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [](const Entry &entry) { return entry.watch && entry.watch->isWatching(); });
}

bool UsageStore::isAntigravityPolled() const
{
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [](const Entry &entry) { return entry.watch && entry.watch->isPolling(); });
}

// Builds the entry for a source. A source that reports a positive history interval gets a throttle
// between it and the history; with an interval of 0 the pointer stays null and recordHistory()
// writes directly.
UsageStore::Entry UsageStore::entryFor(std::unique_ptr<QuotaSource> source)
{
    Entry entry;
    entry.source = std::move(source);
    if (const std::chrono::seconds interval = entry.source->historyInterval(); interval.count() > 0) {
        // The callback keeps a copy of the account's id, since the entry is moved after this. It
        // reads m_history at each write, so a history set later is still used.
        const AccountId account = AccountId::of(entry.source->account());
        entry.history = new HistoryThrottle(
            interval,
            [this, account](const QList<QuotaReading> &readings, const QDateTime &observedAt) {
                if (m_history)
                    m_history->record(account.provider, readings, observedAt, account.key);
            },
            this);
    }
    return entry;
}

// Splits the entries into kept and dropped, creates the missing ones, then sorts. An account that
// no longer compares equal to its old self is dropped and added anew, with an empty snapshot.
// Pointers to entries from before the call are invalid after it.
QList<AccountId> UsageStore::setAddedAccounts(const QList<Account> &accounts)
{
    QList<AccountId> added;
    std::vector<Entry> kept;
    for (Entry &entry : m_entries) {
        const Account &account = entry.source->account();
        // Default accounts stay whatever the list holds. Dropping an entry releases only its share
        // of the source; a fetch under way holds another.
        if (account.isDefault() || accounts.contains(account))
            kept.push_back(std::move(entry));
        else
            delete entry.history;
    }
    for (const Account &account : accounts) {
        // Checked against the growing list, so an account given twice gets one source.
        const bool known = std::any_of(
            kept.begin(), kept.end(), [&](const Entry &entry) { return entry.source->account() == account; });
        if (known)
            continue;
        // An account for which no source can be made is skipped and is not among the returned ones
        // either.
        if (std::unique_ptr<QuotaSource> source = QuotaSources::added(account, m_settings, m_clock)) {
            kept.push_back(entryFor(std::move(source)));
            added << AccountId::of(account);
        }
    }
    // Provider order, each provider's default account first, then the added ones in their order.
    const auto rank = [&accounts](const Entry &entry) {
        const Account &account = entry.source->account();
        // Pairs compare by provider first. For the first provider the default ranks (0, -1) and
        // its added accounts (0, 0) and (0, 1), all before the next provider's default at (1, -1).
        return std::pair(QuotaProviders::allCases().indexOf(account.provider),
                         account.isDefault() ? -1 : accounts.indexOf(account));
    };
    std::stable_sort(kept.begin(), kept.end(),
                     [&rank](const Entry &a, const Entry &b) { return rank(a) < rank(b); });
    m_entries = std::move(kept);
    Q_EMIT changed();
    return added;
}

std::optional<AccountIdentity> UsageStore::identity(const AccountId &account) const
{
    const Entry *entry = find(account);
    return entry ? entry->identity : std::nullopt;
}

QList<const QuotaSource *> UsageStore::sources() const
{
    QList<const QuotaSource *> list;
    for (const Entry &entry : m_entries)
        list << entry.source.get();
    return list;
}

// The returned pointer is valid only until m_entries is rebuilt, so it must not be kept across a
// suspension.
UsageStore::Entry *UsageStore::find(const AccountId &account)
{
    for (Entry &entry : m_entries) {
        if (AccountId::of(entry.source->account()) == account)
            return &entry;
    }
    return nullptr;
}

const UsageStore::Entry *UsageStore::find(const AccountId &account) const
{
    return const_cast<UsageStore *>(this)->find(account);
}

UsageStore::Entry *UsageStore::find(const QuotaSource *source)
{
    for (Entry &entry : m_entries) {
        if (entry.source.get() == source)
            return &entry;
    }
    return nullptr;
}

// An unknown account yields the shared empty snapshot, so the returned reference is always bound
// to something. A reference into an entry lasts only as long as that entry stays in place.
const ProviderSnapshot &UsageStore::snapshot(const AccountId &account) const
{
    const Entry *entry = find(account);
    return entry ? entry->snapshot : noSnapshot;
}

const ProviderSnapshot &UsageStore::snapshot(QuotaProvider provider) const
{
    return snapshot(AccountId{provider, {}});
}

std::optional<bool> UsageStore::signedIn(const AccountId &account) const
{
    const Entry *entry = find(account);
    if (!entry || entry->source->isPassive())
        return std::nullopt;
    // The error is looked at before the time of the last reading, because a failure leaves an
    // older observedAt in the snapshot. A network failure after a success therefore gives nullopt,
    // not true.
    if (entry->errorKind)
        return entry->errorKind == FetchError::Kind::notSignedIn ? std::optional(false) : std::nullopt;
    return entry->snapshot.observedAt ? std::optional(true) : std::nullopt;
}

bool UsageStore::needsPermission(const AccountId &account) const
{
    const Entry *entry = find(account);
    return entry && entry->needsPermission;
}

bool UsageStore::nothingSetUp() const
{
    bool anyShown = false;
    for (const Entry &entry : m_entries) {
        if (!isVisible(entry.source->provider()))
            continue;
        anyShown = true;
        const ProviderSnapshot &snapshot = entry.snapshot;
        // A shown account with neither a reading nor an error has not answered yet, and that alone
        // makes the result false. With no account shown the result is false as well.
        if (snapshot.observedAt || !snapshot.readings.isEmpty() || !snapshot.error || !entry.needsSetup)
            return false;
    }
    return anyShown;
}

bool UsageStore::isConnected(const AccountId &account) const
{
    const Entry *entry = find(account);
    return entry && entry->source->isConnected();
}

// Takes over one fetch result and is the common end of active and passive reads. The comparison
// with the old observedAt must come before the snapshot is replaced, or no passive snapshot would
// ever look new.
void UsageStore::apply(Entry &entry, const Result<ProviderSnapshot> &result)
{
    // Success replaces the snapshot; a failure only sets its error, so stale readings stay visible.
    entry.needsSetup = !result && result.error().needsSetup();
    entry.errorKind = result ? std::nullopt : std::optional(result.error().kind);
    if (!result) {
        entry.snapshot.error = description(result.error());
        Q_EMIT changed();
        return;
    }
    // Provider and account are copied, so nothing after the first signal reads the entry, which a
    // slot might have moved by changing the accounts.
    const QuotaProvider provider = entry.source->provider();
    const Account account = entry.source->account();
    ProviderSnapshot snapshot = *result;
    if (entry.source->isPassive()) {
        // A passive source is read at every check; only a snapshot not seen before goes to the history.
        if (snapshot.observedAt && snapshot.observedAt != entry.snapshot.observedAt)
            recordHistory(entry, snapshot.readings, *snapshot.observedAt);
    } else {
        // An active source's readings are stamped with the store's clock, while a passive source
        // keeps the time it reported itself.
        snapshot.observedAt = m_clock.now();
        recordHistory(entry, snapshot.readings, *snapshot.observedAt);
        // Read again after each fetch: the user may have signed in to another account meanwhile.
        entry.identity = AccountList::identity(account);
    }
    entry.snapshot = std::move(snapshot);
    Q_EMIT changed();
    if (account.isDefault())
        Q_EMIT providerRefreshed(provider);
    Q_EMIT accountRefreshed(AccountId::of(account));
}

void UsageStore::recordHistory(Entry &entry, const QList<QuotaReading> &readings, const QDateTime &observedAt)
{
    if (!m_history)
        return;
    if (entry.history)
        entry.history->record(readings, observedAt);
    else
        m_history->record(entry.source->provider(), readings, observedAt, entry.source->account().key);
}

// Must be paired with endRefreshing(). This is a count and not a flag because fetchNow() may
// overlap a cycle: the count goes to 2, and refreshEnded comes only when the last of them brings
// it back to 0.
void UsageStore::beginRefreshing()
{
    ++m_refreshing;
    Q_EMIT changed();
}

void UsageStore::endRefreshing()
{
    --m_refreshing;
    Q_EMIT changed();
    if (m_refreshing == 0)
        Q_EMIT refreshEnded();
}

void UsageStore::setVisible(QuotaProvider provider, bool visible)
{
    m_settings.setValue(QuotaProviders::preferenceKey(provider), visible);
    // Rebuilt in the order of allCases(), so the order does not depend on which provider was
    // switched on last. With A and C visible, showing B gives A, B, C.
    QList<QuotaProvider> updated;
    for (QuotaProvider candidate : QuotaProviders::allCases()) {
        if (candidate == provider ? visible : m_visibleProviders.contains(candidate))
            updated.append(candidate);
    }
    m_visibleProviders = updated;
    // Runs after the new list is assigned, since updateWatch() reads it. Showing a provider
    // fetches nothing here; that takes a separate refresh.
    for (Entry &entry : m_entries) {
        updateWatch(entry);
        if (!visible && entry.source->provider() == provider)
            entry.source->rest();
    }
    Q_EMIT changed();
}

QList<StatusText::Section> UsageStore::shownSections() const
{
    QList<StatusText::Section> sections;
    for (const Entry &entry : m_entries) {
        const Account &account = entry.source->account();
        if (isVisible(account.provider))
            sections.append(StatusText::Section{account.provider, entry.snapshot, account.name,
                                                ProviderRegistry::descriptor(account.provider).summaryLabel,
                                                entry.errorKind != FetchError::Kind::notInstalled &&
                                                    entry.errorKind != FetchError::Kind::notConnected,
                                                isHeldBack(entry)});
    }
    return sections;
}

QString UsageStore::menuSummary() const
{
    return StatusText::summary(shownSections());
}

std::optional<qint64> UsageStore::summaryPercent(QuotaProvider provider) const
{
    return StatusText::summaryPercent(snapshot(provider).readings);
}

std::optional<Pace> UsageStore::pace(QuotaProvider provider, const QuotaReading &reading,
                                     const QDateTime &now) const
{
    return pace(AccountId{provider, {}}, reading, now);
}

std::optional<Pace> UsageStore::pace(const AccountId &account, const QuotaReading &reading,
                                     const QDateTime &now) const
{
    const ProviderSnapshot &known = snapshot(account);
    if (!known.observedAt)
        return std::nullopt;
    // The last hour of the stored window says more about the coming hours than the window's average.
    std::optional<double> rate;
    // Without a history or a remaining percentage the rate stays empty, and the rule gets only the
    // reading and its times. Otherwise the current snapshot is passed as the newest point after
    // the stored ones.
    if (m_history && reading.remainingPercent) {
        const QList<HistoryPoint> window = HistorySeries::currentWindow(
            m_history->points(account.provider, reading.id, account.key), reading);
        rate = HistorySeries::recentRate(
            window, HistoryPoint{*known.observedAt, *reading.remainingPercent, reading.resetsAt});
    }
    return PaceRule::pace(reading, *known.observedAt, now, rate);
}

QCoro::Task<> UsageStore::refresh()
{
    return cycle(true);
}

// While away the timer keeps ticking, but its cycles end here.
QCoro::Task<> UsageStore::refreshDue()
{
    if (!isAway())
        co_await cycle(!isQuietRefresh());
}

QCoro::Task<> UsageStore::cycle(bool everything)
{
    // A request during a running cycle is dropped, not queued.
    if (m_cycleRunning)
        co_return;
    QPointer<UsageStore> self = this;
    m_cycleRunning = true;
    beginRefreshing();
    readPassiveSources();
    const QDateTime now = m_clock.now();
    // Pointers into m_entries are fine here, as nothing suspends before they are turned into weak
    // pointers below. Sorting puts last times of 1 s, 8 s and 3 s in the order 8, 3, 1.
    std::vector<const Entry *> dueEntries;
    for (Entry &entry : m_entries) {
        if (entry.source->isPassive() || !isVisible(entry.source->provider()) || entry.fetching)
            continue;
        entry.heldBack = !everything && !isDue(entry, now);
        if (!entry.heldBack)
            dueEntries.push_back(&entry);
    }
    // The slowest last time go first, so those waiting for a place are the quick ones and the cycle
    // ends about when its slowest fetch does; a source not fetched yet keeps its place in the order.
    std::ranges::stable_sort(dueEntries, std::ranges::greater{}, &Entry::lastFetchTook);
    // The queue outlives suspensions, during which accounts may be removed. A weak pointer neither
    // dangles nor keeps a removed source alive; it locks to null and the turn passes over it.
    std::deque<std::weak_ptr<QuotaSource>> due;
    for (const Entry *entry : dueEntries)
        due.push_back(entry->source);
    co_await fetchAll(std::move(due));
    if (!self)
        co_return;
    m_cycleRunning = false;
    endRefreshing();
}

// Decides from the cheapest test to the dearest: age, windows that reset, battery, then the probe
// of the tool's activity.
bool UsageStore::isDue(Entry &entry, const QDateTime &now)
{
    // The limit is 300 - 15 = 285 seconds. A tick 299 seconds after the last fetch still counts;
    // without the slack a 60 second timer would leave the source until about 360.
    if (!entry.fetchedAt || entry.fetchedAt->secsTo(now) >= (quietInterval - quietSlack).count())
        return true;
    // A window that reset meanwhile has new readings whether the tool was used or not.
    for (const QuotaReading &reading : entry.snapshot.readings) {
        // Fetched at 12:00 with a reset at 12:02, a source is due at 12:03. A reset time at or
        // before the fetch does not count, or an outdated one would make the source due at every
        // tick.
        if (reading.resetsAt && *reading.resetsAt > *entry.fetchedAt && *reading.resetsAt <= now)
            return true;
    }
    if (m_onBattery)
        return false;
    const Account &account = entry.source->account();
    const ProviderDescriptor &descriptor = ProviderRegistry::descriptor(account.provider);
    // With no way to tell whether the tool is used, the source is fetched in every cycle, except
    // on battery.
    if (!descriptor.activity)
        return true;
    const QString folder =
        account.isDefault() ? AccountList::defaultFolder(account.provider) : account.folder;
    const std::optional<QDateTime> lastUse = entry.activity.lastUse(descriptor.activity(folder));
    // No sign of use means not due; the age limit above still brings the source round.
    return lastUse && *lastUse > *entry.fetchedAt;
}

// Does not take m_cycleRunning, so it works beside a cycle. Accounts of hidden providers are
// queued but then left out by mayFetch().
QCoro::Task<> UsageStore::fetchNow(QList<AccountId> accounts)
{
    QPointer<UsageStore> self = this;
    std::deque<std::weak_ptr<QuotaSource>> due;
    for (const AccountId &account : accounts) {
        if (Entry *entry = find(account); entry && !entry->source->isPassive() && !entry->fetching)
            due.push_back(entry->source);
    }
    if (due.empty())
        co_return;
    beginRefreshing();
    co_await fetchAll(std::move(due));
    if (self)
        endRefreshing();
}

// Runs the queue through at most four turns. With six sources, four start and whichever turn is
// free first takes the fifth.
QCoro::Task<> UsageStore::fetchAll(std::deque<std::weak_ptr<QuotaSource>> due)
{
    auto shared = std::make_shared<std::deque<std::weak_ptr<QuotaSource>>>(std::move(due));
    // All turns start before the first is awaited, so their fetches overlap.
    std::vector<QCoro::Task<>> turns(std::min(shared->size(), std::size_t(concurrentFetches)));
    for (QCoro::Task<> &turn : turns)
        turn = fetchInTurn(shared);
    for (QCoro::Task<> &turn : turns)
        co_await turn;
}

bool UsageStore::isQuietRefresh() const
{
    return m_settings.value(quietRefreshKey, true).toBool();
}

void UsageStore::setQuietRefresh(bool on)
{
    if (on == isQuietRefresh())
        return;
    m_settings.setValue(quietRefreshKey, on);
    // Cleared so that switching quiet refresh on again does not bring back marks from an earlier
    // cycle.
    if (!on) {
        for (Entry &entry : m_entries)
            entry.heldBack = false;
    }
    Q_EMIT changed();
    Q_EMIT quietRefreshChanged(on);
}

void UsageStore::setAway(bool away)
{
    if (away == m_away)
        return;
    // Stored even with quiet refresh off, so that switching it on during an absence takes effect
    // at once.
    m_away = away;
    Q_EMIT changed();
    if (away || !isQuietRefresh() || !m_refreshTimer)
        return;
    // Back: one cycle at once, the next a whole interval after it.
    m_refreshTimer->start();
    refreshDue();
}

void UsageStore::setOnBattery(bool onBattery)
{
    m_onBattery = onBattery;
}

bool UsageStore::isHeldBack(const AccountId &account) const
{
    const Entry *entry = find(account);
    return entry && isHeldBack(*entry);
}

bool UsageStore::isHeldBack(const Entry &entry) const
{
    return !entry.source->isPassive() && isQuietRefresh() && (entry.heldBack || m_away);
}

// One worker: it takes the next source off the shared queue until the queue is empty. The strong
// pointer keeps the source alive while the turn waits for room and fetches.
QCoro::Task<> UsageStore::fetchInTurn(std::shared_ptr<std::deque<std::weak_ptr<QuotaSource>>> due)
{
    QPointer<UsageStore> self = this;
    while (self && !due->empty()) {
        const std::shared_ptr<QuotaSource> source = due->front().lock();
        due->pop_front();
        if (!mayFetch(source))
            continue;
        // A loop, because all waiters are woken together and an earlier one may have taken the
        // place.
        while (!hasRoomToFetch())
            co_await untilFreed();
        // Asked again, since the wait may have been long enough for the account to go, be hidden
        // or be fetched by someone else.
        if (!mayFetch(source))
            continue;
        ++m_fetchesUnderWay;
        co_await fetchActive(source.get(), {});
        if (!self)
            co_return;
        --m_fetchesUnderWay;
        wakeWaiting();
    }
}

void UsageStore::wakeWaiting()
{
    // From the event loop and once for all: resumed in the middle of a child's release, a waiter
    // would start the next child there.
    if (m_waitingForRoom.empty() || m_wakePosted)
        return;
    m_wakePosted = true;
    QTimer::singleShot(0, this, [this] {
        m_wakePosted = false;
        // The list is emptied before the first waiter resumes: one that finds no room adds itself
        // again, which would disturb a loop over the live vector.
        for (const std::coroutine_handle<> waiting : std::exchange(m_waitingForRoom, {}))
            waiting.resume();
    });
}

bool UsageStore::mayFetch(const std::shared_ptr<QuotaSource> &source)
{
    // An account removed or a provider hidden while it waited is left out, and one fetched
    // meanwhile by itself.
    const Entry *entry = source ? find(source.get()) : nullptr;
    return entry && !entry->fetching && isVisible(source->provider());
}

bool UsageStore::hasRoomToFetch() const
{
    // A fetch's child is asked to stop before the fetch returns, so it counts until it has gone.
    const int taken = m_fetchesUnderWay + ChildProcess::stopping();
    // With 1 kept child, 2 taken places leave room (3 < 4) and 3 do not. When nothing is taken a
    // fetch may start whatever the number of kept children, as otherwise no ending fetch would
    // come to wake the waiter.
    return taken == 0 || taken + QuotaSources::keptChildren() < concurrentFetches;
}

// Expects a source that is in the store, as the entry is used unchecked until the fetch suspends.
QCoro::Task<> UsageStore::fetchActive(QuotaSource *source, QuotaSource::Request request)
{
    QPointer<UsageStore> self = this;
    Entry *entry = find(source);
    // Holding the source lets the fetch finish after its account is removed, and keeps its address
    // from being reused before the lookup that follows.
    const std::shared_ptr<QuotaSource> held = entry->source;
    entry->fetchedAt = m_clock.now();
    // Set before the suspension, so cycles and other turns leave this source alone until the
    // answer is in.
    entry->fetching = true;
    entry->heldBack = false;
    QElapsedTimer took;
    took.start();
    const Result<ProviderSnapshot> result = co_await held->fetch(request);
    entry = self ? find(source) : nullptr;
    if (!entry)
        co_return;
    entry->fetching = false;
    entry->lastFetchTook = std::chrono::nanoseconds(took.nsecsElapsed());
    if (source->canPrompt()) {
        entry->needsPermission = !result && result.error().kind == FetchError::Kind::needsPrompt;
        Q_EMIT changed();
    }
    apply(*entry, result);
}

// Occupies the cycle flag, so timer cycles are dropped while the prompt is open, and does nothing
// if a cycle is already running. The fetch bypasses the queue and does not wait for room.
QCoro::Task<> UsageStore::fetchWithPrompt(AccountId account)
{
    if (m_cycleRunning)
        co_return;
    QPointer<UsageStore> self = this;
    m_cycleRunning = true;
    beginRefreshing();
    if (Entry *entry = find(account); entry && isVisible(account.provider) && !entry->fetching)
        co_await fetchActive(entry->source.get(), QuotaSource::Request{.allowPrompt = true});
    if (!self)
        co_return;
    m_cycleRunning = false;
    endRefreshing();
}

void UsageStore::readPassiveSources()
{
    for (Entry &entry : m_entries) {
        if (entry.source->isPassive())
            readPassive(entry.source.get());
    }
}

// Runs to its end at once: a passive source reads a file and starts nothing.
QCoro::Task<> UsageStore::readPassive(QuotaSource *source)
{
    Entry *entry = find(source);
    if (!entry || !isVisible(source->provider()))
        co_return;
    // Taken before the read, so a snapshot replaced while it runs still counts as new.
    if (entry->watch)
        entry->watch->markSeen(source->watchedFile());
    QPointer<UsageStore> self = this;
    const Result<ProviderSnapshot> result = co_await source->fetch({});
    entry = self ? find(source) : nullptr;
    if (!entry)
        co_return;
    if (source->hasConnection())
        Q_EMIT changed();
    apply(*entry, result);
    updateWatch(*entry);
}

// Brings the watch in line with visibility and connection, so it must be called after either
// changes. Does nothing for entries without a watch.
void UsageStore::updateWatch(Entry &entry)
{
    if (!entry.watch)
        return;
    if (isVisible(entry.source->provider()) && entry.source->isConnected())
        entry.watch->watch(entry.source->watchedFile());
    else
        entry.watch->stop();
}

void UsageStore::connectSource(const AccountId &account)
{
    changeConnection(account, true);
}

void UsageStore::disconnectSource(const AccountId &account)
{
    changeConnection(account, false);
}

void UsageStore::changeConnection(const AccountId &account, bool connect)
{
    Entry *entry = find(account);
    if (!entry || !entry->source->hasConnection())
        return;
    const Result<void> result = connect ? entry->source->connect() : entry->source->disconnect();
    // A failed change leaves the snapshot and the watch as they were and only sets the notice.
    if (!result) {
        m_notice = description(result.error());
        Q_EMIT changed();
        return;
    }
    updateWatch(*entry);
    Q_EMIT changed();
    const QuotaSource::ConnectionTexts texts = entry->source->connectionTexts();
    // Neither line is a failure: one waits for the first snapshot, the other tells a source let go.
    entry->errorKind = connect ? std::nullopt : std::optional(FetchError::Kind::notConnected);
    // Connecting keeps earlier readings and shows the waiting line in the error field until the
    // next result. Disconnecting replaces the whole snapshot, so no old readings remain.
    if (connect)
        entry->snapshot.error = texts.connectedLine;
    else
        entry->snapshot = ProviderSnapshot::unavailable(texts.disconnectedLine);
    Q_EMIT changed();
    m_notice = connect ? texts.connectedNotice : texts.disconnectedNotice;
    Q_EMIT changed();
}
