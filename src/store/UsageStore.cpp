// SPDX-License-Identifier: MIT
#include "UsageStore.h"

#include <QPointer>

using namespace Qt::StringLiterals;

int UsageStore::refreshIntervalSeconds(int stored)
{
    return stored == 30 || stored == 60 || stored == 120 || stored == 300 ? stored : 60;
}

UsageStore::UsageStore(QSettings &settings, bool automaticallyRefresh, UsageSources sources, QObject *parent)
    : QObject(parent), m_settings(settings), m_sources(std::move(sources))
{
    if (!m_sources.fetchClaude)
        m_sources.fetchClaude = [this](bool allowPrompt) { return m_claudeClient.fetch(allowPrompt); };
    for (QuotaProvider provider : QuotaProviders::allCases()) {
        const QString key = QuotaProviders::preferenceKey(provider);
        if (!m_settings.contains(key) || m_settings.value(key).toBool())
            m_visibleProviders.append(provider);
    }
    m_antigravityHistory = new HistoryThrottle(
        antigravityHistoryInterval,
        [this](const QList<QuotaReading> &readings, const QDateTime &observedAt) {
            if (m_history)
                m_history->record(QuotaProvider::antigravity, readings, observedAt);
        },
        this);
    // A hidden provider's files are not read at all.
    if (isVisible(QuotaProvider::antigravity))
        m_isAntigravityConnected = m_sources.antigravityIsConnected();
    if (!automaticallyRefresh)
        return;

    configureTimer();
    m_antigravityWatch = new SnapshotFileWatch(antigravityPollSeconds, this);
    connect(m_antigravityWatch, &SnapshotFileWatch::changed, this, &UsageStore::refreshAntigravity);
    updateAntigravityWatch();
    QTimer::singleShot(0, this, [this] { refresh(); });
}

void UsageStore::configureTimer()
{
    delete m_refreshTimer;
    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setInterval(refreshIntervalSeconds(m_settings.value(u"refreshSeconds"_s).toInt()) * 1000);
    connect(m_refreshTimer, &QTimer::timeout, this, [this] { refresh(); });
    m_refreshTimer->start();
}

const ProviderSnapshot &UsageStore::snapshot(QuotaProvider provider) const
{
    return const_cast<UsageStore *>(this)->mutableSnapshot(provider);
}

ProviderSnapshot &UsageStore::mutableSnapshot(QuotaProvider provider)
{
    switch (provider) {
    case QuotaProvider::codex:
        return m_codex;
    case QuotaProvider::antigravity:
        return m_antigravity;
    case QuotaProvider::claude:
        return m_claude;
    case QuotaProvider::gemini:
        return m_gemini;
    }
    Q_UNREACHABLE();
    return m_codex;
}

void UsageStore::setSnapshot(QuotaProvider provider, ProviderSnapshot snapshot)
{
    mutableSnapshot(provider) = std::move(snapshot);
    Q_EMIT changed();
}

void UsageStore::setError(QuotaProvider provider, const QString &error)
{
    mutableSnapshot(provider).error = error;
    Q_EMIT changed();
}

void UsageStore::apply(QuotaProvider provider, const ReadingsResult &result)
{
    // Success replaces the snapshot; a failure only sets its error, so stale readings stay visible.
    if (result) {
        const QDateTime observedAt = QDateTime::currentDateTimeUtc();
        if (m_history)
            m_history->record(provider, *result, observedAt);
        setSnapshot(provider, ProviderSnapshot{*result, observedAt, std::nullopt, std::nullopt});
        Q_EMIT providerRefreshed(provider);
    } else {
        setError(provider, description(result.error()));
    }
}

void UsageStore::setIsRefreshing(bool value)
{
    m_isRefreshing = value;
    Q_EMIT changed();
}

void UsageStore::setVisible(QuotaProvider provider, bool visible)
{
    m_settings.setValue(QuotaProviders::preferenceKey(provider), visible);
    QList<QuotaProvider> updated;
    for (QuotaProvider candidate : QuotaProviders::allCases()) {
        if (candidate == provider ? visible : m_visibleProviders.contains(candidate))
            updated.append(candidate);
    }
    m_visibleProviders = updated;
    updateAntigravityWatch();
    Q_EMIT changed();
}

QList<StatusText::Section> UsageStore::shownSections() const
{
    QList<StatusText::Section> sections;
    for (QuotaProvider provider : m_visibleProviders)
        sections.append(StatusText::Section{provider, snapshot(provider)});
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
    const ProviderSnapshot &known = snapshot(provider);
    if (!known.observedAt)
        return std::nullopt;
    // The last hour of the stored window says more about the coming hours than the window's average.
    std::optional<double> rate;
    if (m_history && reading.remainingPercent) {
        const QList<HistoryPoint> window =
            HistorySeries::currentWindow(m_history->points(provider, reading.id), reading);
        rate = HistorySeries::recentRate(
            window, HistoryPoint{*known.observedAt, *reading.remainingPercent, reading.resetsAt});
    }
    return PaceRule::pace(reading, *known.observedAt, now, rate);
}

QCoro::Task<> UsageStore::refresh()
{
    if (m_isRefreshing)
        co_return;
    QPointer<UsageStore> self = this;
    setIsRefreshing(true);
    refreshAntigravity();
    // All three start before the first is awaited, so their fetches overlap.
    QCoro::Task<> codex = refreshCodex();
    QCoro::Task<> gemini = refreshGemini();
    QCoro::Task<> claude = refreshClaude(false);
    co_await codex;
    co_await gemini;
    co_await claude;
    if (self)
        setIsRefreshing(false);
}

QCoro::Task<> UsageStore::refreshCodex()
{
    return refreshTool(QuotaProvider::codex,
                       u"Codex CLI nebylo nalezeno. Nastav cestu k binárnímu souboru níže."_s);
}

QCoro::Task<> UsageStore::refreshGemini()
{
    return refreshTool(
        QuotaProvider::gemini,
        u"Gemini CLI nebylo nalezeno. Nainstaluj @google/gemini-cli nebo nastav cestu v Nastavení."_s);
}

QCoro::Task<> UsageStore::refreshTool(QuotaProvider provider, QString missingText)
{
    if (!isVisible(provider))
        co_return;
    const bool codex = provider == QuotaProvider::codex;
    const std::optional<QString> executable =
        (codex ? m_sources.findCodex : m_sources.findGemini)(m_settings);
    if (!executable) {
        setError(provider, missingText);
        co_return;
    }
    QPointer<UsageStore> self = this;
    const ReadingsResult result =
        co_await (codex ? m_sources.fetchCodex : m_sources.fetchGemini)(*executable);
    if (self)
        apply(provider, result);
}

QCoro::Task<> UsageStore::refreshClaude(bool allowKeychainPrompt)
{
    if (!isVisible(QuotaProvider::claude))
        co_return;
    QPointer<UsageStore> self = this;
    const ReadingsResult result = co_await m_sources.fetchClaude(allowKeychainPrompt);
    if (!self)
        co_return;
    const auto *claudeError = result ? nullptr : std::get_if<ClaudeClientError>(&result.error());
    m_claudeNeedsKeychainPermission =
        claudeError && *claudeError == ClaudeClientError::keychainPermissionRequired;
    Q_EMIT changed();
    apply(QuotaProvider::claude, result);
}

QCoro::Task<> UsageStore::authorizeClaudeKeychain()
{
    if (m_isRefreshing)
        co_return;
    QPointer<UsageStore> self = this;
    setIsRefreshing(true);
    co_await refreshClaude(true);
    if (self)
        setIsRefreshing(false);
}

void UsageStore::refreshAntigravity()
{
    if (!isVisible(QuotaProvider::antigravity))
        return;
    // Taken before the read, so a snapshot replaced while it runs still counts as new.
    if (m_antigravityWatch)
        m_antigravityWatch->markSeen(antigravitySnapshotPath());
    // The settings are read once per check; the snapshot only when they say it is connected.
    m_isAntigravityConnected = m_sources.antigravityIsConnected();
    Q_EMIT changed();
    const Result<ProviderSnapshot> result =
        m_isAntigravityConnected ? m_sources.fetchAntigravity()
                                 : Result<ProviderSnapshot>(std::unexpected(BridgeError::notConnected));
    if (result) {
        // The snapshot is read at every check; only one not seen before goes to the history, and
        // only so often.
        if (m_history && result->observedAt && result->observedAt != m_antigravity.observedAt)
            m_antigravityHistory->record(result->readings, *result->observedAt);
        setSnapshot(QuotaProvider::antigravity, *result);
        Q_EMIT providerRefreshed(QuotaProvider::antigravity);
    } else {
        setError(QuotaProvider::antigravity, description(result.error()));
    }
    updateAntigravityWatch();
}

QString UsageStore::antigravitySnapshotPath() const
{
    return m_sources.antigravitySnapshotPath ? m_sources.antigravitySnapshotPath() : QString();
}

void UsageStore::updateAntigravityWatch()
{
    if (!m_antigravityWatch)
        return;
    if (isVisible(QuotaProvider::antigravity) && m_isAntigravityConnected)
        m_antigravityWatch->watch(antigravitySnapshotPath());
    else
        m_antigravityWatch->stop();
}

void UsageStore::installAntigravity()
{
    const Result<void> result = m_sources.installAntigravity();
    if (!result) {
        m_notice = description(result.error());
        Q_EMIT changed();
        return;
    }
    m_isAntigravityConnected = true;
    updateAntigravityWatch();
    Q_EMIT changed();
    setError(QuotaProvider::antigravity, u"Propojeno. Restartuj Antigravity CLI a spusť jednu akci."_s);
    m_notice = u"Propojení nastaveno. Restartuj Antigravity CLI; data se objeví po další události."_s;
    Q_EMIT changed();
}

void UsageStore::disconnectAntigravity()
{
    const Result<void> result = m_sources.removeAntigravity();
    if (!result) {
        m_notice = description(result.error());
        Q_EMIT changed();
        return;
    }
    m_isAntigravityConnected = false;
    updateAntigravityWatch();
    Q_EMIT changed();
    setSnapshot(QuotaProvider::antigravity, ProviderSnapshot::unavailable(u"Propojení je vypnuto."_s));
    m_notice = u"Propojení Antigravity bylo vypnuto."_s;
    Q_EMIT changed();
}
