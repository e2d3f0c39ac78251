// SPDX-License-Identifier: MIT
#pragma once

#include "Clock.h"
#include "HistoryDatabase.h"
#include "HistorySeries.h"
#include "QuotaProvider.h"

#include <QDeadlineTimer>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QTimer>

#include <memory>

class QThreadPool;

// The history as the rest of the program sees it. Every file operation runs on one worker thread
// of its own, in order; results come back to the owner's thread. `changed` follows the state.
class HistoryStore : public QObject {
    Q_OBJECT

public:
    // The tray application checks the file at its start, prunes it daily and writes each refresh
    // as it comes; a command writes what it collected once, at the end.
    enum class Role { application, command };
    enum class State { writing, paused, newerVersion };

    // How long a write waits for another process's lock: the tray's worker blocks nobody, a
    // command's user waits for it.
    static constexpr std::chrono::milliseconds applicationBusyWait{5000};
    static constexpr std::chrono::milliseconds commandBusyWait{1000};
    // How long the store's end waits for its worker, told to stop, before leaving it behind.
    static constexpr std::chrono::milliseconds stopWait{600};

    // Rows are judged against `clock`.
    HistoryStore(QString path, Role role, const Clock &clock = Clock::system(), QObject *parent = nullptr);
    // Lets queued work finish for a moment, then stops the worker; never waits longer than stopWait.
    ~HistoryStore() override;

    const QString &path() const { return m_path; }
    State state() const { return m_state; }
    // Why writing stopped, while paused.
    const QString &pauseReason() const { return m_pauseReason; }
    // Why what was last written was not kept, in a few words; none while writing.
    std::optional<QString> notWrittenReason() const;
    // The status line the settings show for this state, if any.
    std::optional<QString> statusText() const;

    // Writes the readings of one successful refresh of one account ("" the provider's default) by
    // the write rule, then refreshes their points. A command only collects them.
    void record(QuotaProvider provider, const QList<QuotaReading> &readings, const QDateTime &observedAt,
                const QString &account = {});
    // The rows of one provider (all with nullopt) and account (all with nullopt) since `since`,
    // oldest first; empty when unreadable.
    QFuture<QList<HistoryRow>> rows(std::optional<QuotaProvider> provider, const QDateTime &since,
                                    const std::optional<QString> &account = std::nullopt);
    void clear();
    QFuture<int> prune();
    // Hands a command's collected readings to the worker, to be written in one transaction.
    void writeCollected();
    // Writes what a command collected; then waits, with the event loop running (a signal still ends
    // the process), until the queued work is done and its results are applied, or the deadline.
    // True when everything was done.
    bool waitForPendingWork(QDeadlineTimer deadline = QDeadlineTimer(std::chrono::seconds(30)));

    // The reading's stored shares since its sparkline start, as of its last write.
    QList<HistoryPoint> points(QuotaProvider provider, const QString &readingId,
                               const QString &account = {}) const;

Q_SIGNALS:
    void changed();
    void idle();

private:
    struct Worker;
    struct Written {
        std::optional<SqliteError> error;
        bool isNewer = false;
        QHash<QString, QList<HistoryPoint>> points;
    };

    // Runs `task` on the worker and hands its result to `apply` on this thread, unless this store is
    // gone by then: the watcher that delivers it is this store's child.
    template <class T, class Task, class Apply> void submit(Task task, Apply apply);
    void write(QList<HistoryBatch> batches);
    void apply(const Written &written);
    void setState(State state, const std::optional<SqliteError> &error = std::nullopt);

    QString m_path;
    Role m_role;
    const Clock &m_clock;
    std::shared_ptr<Worker> m_shared;
    QThreadPool *m_worker;
    int m_pending = 0;
    QList<HistoryBatch> m_collected;
    QTimer m_dailyPrune;
    State m_state = State::writing;
    QString m_pauseReason;
    bool m_pausedByLock = false;
    QHash<QString, QList<HistoryPoint>> m_points;
};
