// SPDX-License-Identifier: MIT
#pragma once

#include "ClaudeClient.h"
#include "HistoryStore.h"
#include "HistoryThrottle.h"
#include "Pace.h"
#include "ProviderSnapshot.h"
#include "QuotaProvider.h"
#include "SnapshotFileWatch.h"
#include "StatusText.h"
#include "UsageSources.h"

#include <QCoroTask>
#include <QObject>
#include <QSettings>
#include <QTimer>

// The one observable state of all providers and the refresh cycle that keeps it current.
// Main thread only; `changed` is emitted on every assignment of a published field.
class UsageStore : public QObject {
    Q_OBJECT

public:
    static constexpr int antigravityPollSeconds = 2;
    // Antigravity may rewrite its snapshot many times a second; its history needs a row a minute.
    static constexpr std::chrono::minutes antigravityHistoryInterval{1};
    static int refreshIntervalSeconds(int stored);

    UsageStore(QSettings &settings, bool automaticallyRefresh = true,
               UsageSources sources = UsageSources::real(), QObject *parent = nullptr);

    const ProviderSnapshot &snapshot(QuotaProvider provider) const;
    const ProviderSnapshot &codex() const { return m_codex; }
    const ProviderSnapshot &antigravity() const { return m_antigravity; }
    const ProviderSnapshot &claude() const { return m_claude; }
    const ProviderSnapshot &gemini() const { return m_gemini; }
    bool isRefreshing() const { return m_isRefreshing; }
    bool isAntigravityConnected() const { return m_isAntigravityConnected; }
    bool claudeNeedsKeychainPermission() const { return m_claudeNeedsKeychainPermission; }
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

    QCoro::Task<> refresh();
    void configureTimer();
    int refreshTimerInterval() const { return m_refreshTimer ? m_refreshTimer->interval() : 0; }
    bool hasTimers() const { return m_refreshTimer || m_antigravityWatch; }
    // How a new Antigravity snapshot is noticed: told by the file system, or looked for every
    // antigravityPollSeconds where that cannot be set up; neither while hidden or not connected.
    bool isAntigravityWatched() const { return m_antigravityWatch && m_antigravityWatch->isWatching(); }
    bool isAntigravityPolled() const { return m_antigravityWatch && m_antigravityWatch->isPolling(); }

    void refreshAntigravity();
    QCoro::Task<> authorizeClaudeKeychain();
    void installAntigravity();
    void disconnectAntigravity();

    // Where each successful refresh is kept; none by default.
    void setHistory(HistoryStore *history) { m_history = history; }
    HistoryStore *history() const { return m_history; }

Q_SIGNALS:
    void changed();
    // A fetch of the provider succeeded and its snapshot holds the new readings.
    void providerRefreshed(QuotaProvider provider);

private:
    QCoro::Task<> refreshCodex();
    QCoro::Task<> refreshGemini();
    QCoro::Task<> refreshClaude(bool allowKeychainPrompt);
    QCoro::Task<> refreshTool(QuotaProvider provider, QString missingText);

    ProviderSnapshot &mutableSnapshot(QuotaProvider provider);
    void setSnapshot(QuotaProvider provider, ProviderSnapshot snapshot);
    void setError(QuotaProvider provider, const QString &error);
    void apply(QuotaProvider provider, const ReadingsResult &result);
    void setIsRefreshing(bool value);
    QString antigravitySnapshotPath() const;
    void updateAntigravityWatch();

    QSettings &m_settings;
    UsageSources m_sources;
    ClaudeClient m_claudeClient;
    ProviderSnapshot m_codex, m_antigravity, m_claude, m_gemini;
    bool m_isRefreshing = false;
    bool m_isAntigravityConnected = false;
    bool m_claudeNeedsKeychainPermission = false;
    QList<QuotaProvider> m_visibleProviders;
    std::optional<QString> m_notice;
    QTimer *m_refreshTimer = nullptr;
    SnapshotFileWatch *m_antigravityWatch = nullptr;
    HistoryStore *m_history = nullptr;
    HistoryThrottle *m_antigravityHistory = nullptr;
};
