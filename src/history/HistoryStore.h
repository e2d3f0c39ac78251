// SPDX-License-Identifier: MIT
#pragma once

#include "Clock.h"
#include "HistoryDatabase.h"
#include "HistorySeries.h"
#include "QuotaProvider.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <memory>

// The history as the rest of the program sees it. Every file operation runs on one worker thread
// of its own, in order; results come back to the owner's thread. `changed` follows the state.
class HistoryStore : public QObject {
    Q_OBJECT

public:
    // The tray application checks the file at its start and prunes it daily; a command only writes.
    enum class Role { application, command };
    enum class State { writing, paused, newerVersion };

    static QString fileName();

    // Rows are judged against `clock`.
    HistoryStore(QString path, Role role, const Clock &clock = Clock::system(), QObject *parent = nullptr);
    // Waits for the queued work: a write in flight is finished, not torn.
    ~HistoryStore() override;

    const QString &path() const { return m_path; }
    State state() const { return m_state; }
    // Why writing stopped, while paused.
    const QString &pauseReason() const { return m_pauseReason; }
    // The status line the settings show for this state, if any.
    std::optional<QString> statusText() const;

    // Writes the readings of one successful refresh by the write rule, then refreshes their points.
    void record(QuotaProvider provider, const QList<QuotaReading> &readings, const QDateTime &observedAt);
    // The rows of one provider (all with nullopt) since `since`, oldest first; empty when unreadable.
    QFuture<QList<HistoryRow>> rows(std::optional<QuotaProvider> provider, const QDateTime &since);
    void clear();
    QFuture<int> prune();
    // Blocks until the queued work is done; for the command line, which exits right after.
    void waitForPendingWork();

    // The reading's stored shares since its sparkline start, as of its last write.
    QList<HistoryPoint> points(QuotaProvider provider, const QString &readingId) const;

Q_SIGNALS:
    void changed();

private:
    struct Written {
        std::optional<SqliteError> error;
        bool isNewer = false;
        QHash<QString, QList<HistoryPoint>> points;
    };

    // Worker thread only.
    HistoryDatabase *database();

    void apply(const Written &written);
    void setState(State state, const QString &reason = {});

    QString m_path;
    Role m_role;
    const Clock &m_clock;
    QThreadPool m_worker;
    QTimer m_dailyPrune;
    State m_state = State::writing;
    QString m_pauseReason;
    QHash<QString, QList<HistoryPoint>> m_points;

    // Owned by the worker thread's tasks.
    std::unique_ptr<HistoryDatabase> m_database;
    std::optional<SqliteError> m_openError;
};
