// SPDX-License-Identifier: MIT
#include "HistoryStore.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrentRun>

#include <cstdio>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

// The newlines keep the three parts apart: provider "p", the default account "" and reading "r"
// give "p\n\nr". The write task and `points` both build their keys here, so entries stored by one
// are found by the other.
QString key(const QString &provider, const QString &account, const QString &readingId)
{
    return provider + u'\n' + account + u'\n' + readingId;
}

} // namespace

// What the worker's tasks share. They hold it, not the store, so a task that ends after its store
// touches nothing freed.
struct HistoryStore::Worker {
    QString path;
    std::chrono::milliseconds busyWait;
    // Set once by `stop` and never cleared. The worker reads it while waiting for a lock during a
    // write and between the readings of a write task.
    std::atomic_bool stopping = false;
    // Guards the database's existence against `interrupt` from the owner's thread.
    std::mutex guard;
    std::unique_ptr<HistoryDatabase> database;
    // Kept from the last failed open and cleared by the next one that succeeds; `openForWriting`
    // copies it into the task's result.
    std::optional<SqliteError> openError;

    // Worker thread only.
    HistoryDatabase *open()
    {
        // Opened on first use. A failed open leaves `database` null, so the next task tries again.
        if (!database) {
            SqliteResult<HistoryDatabase> opened =
                HistoryDatabase::open(path, SqliteDatabase::Access::readWrite, busyWait, &stopping);
            if (!opened) {
                openError = opened.error();
                return nullptr;
            }
            openError.reset();
            // Taken only once the open is done: held during it, a wait for another process's lock
            // would block `stop` on the owner's thread as well.
            const std::lock_guard lock(guard);
            database = std::make_unique<HistoryDatabase>(std::move(*opened));
        }
        return database.get();
    }

    // Worker thread only: the database a write begins with, or nothing, the open's error then in
    // `written`; whether the file is of a newer version goes there too.
    HistoryDatabase *openForWriting(Written &written)
    {
        HistoryDatabase *db = open();
        if (!db)
            written.error = openError;
        else
            written.isNewer = db->isNewer();
        return db;
    }

    // Worker thread only: reopened at the next write, which may find the disk or the folder fixed.
    void close()
    {
        // Without the lock, `stop` could interrupt a connection that is just being destroyed.
        const std::lock_guard lock(guard);
        database.reset();
    }

    void stop()
    {
        // Set before the lock is taken, so an open still in progress sees it although there is no
        // database to interrupt yet.
        stopping = true;
        const std::lock_guard lock(guard);
        if (database)
            database->interrupt();
    }
};

HistoryStore::HistoryStore(QString path, Role role, const Clock &clock, QObject *parent)
    : QObject(parent), m_path(std::move(path)), m_role(role), m_clock(clock),
      m_shared(std::make_shared<Worker>()), m_worker(new QThreadPool)
{
    m_shared->path = m_path;
    m_shared->busyWait = role == Role::application ? applicationBusyWait : commandBusyWait;
    // A single thread runs the tasks one after another in the order they were queued, which is
    // what lets them use the worker's members without locking each read.
    m_worker->setMaxThreadCount(1);
    m_worker->setExpiryTimeout(-1);
    if (m_role != Role::application)
        return;
    const QDateTime now = m_clock.now();
    submit<Written>(
        [now](Worker &worker) {
            // This is the first task queued, so the check comes before the store's own first open.
            // After a damaged file was moved away, the open below creates a new one.
            if (const auto aside = HistoryDatabase::setAsideIfDamaged(worker.path, now))
                std::fprintf(
                    stderr, "%s\n",
                    qPrintable(u"quotaglass: soubor historie %1 je poškozený (%2): odložen jako %3, "
                               "začíná nová historie."_s.arg(worker.path, aside->reason, aside->path)));
            Written written;
            if (HistoryDatabase *db = worker.openForWriting(written)) {
                // A failed prune is dropped on purpose: `written.error` stays empty and the state
                // does not become paused.
                if (!written.isNewer)
                    (void)db->prune(now);
                db->releaseMemory();
            }
            return written;
        },
        [this](const Written &written) { apply(written); });
    m_dailyPrune.setInterval(24 * 3600 * 1000);
    connect(&m_dailyPrune, &QTimer::timeout, this, &HistoryStore::prune);
    m_dailyPrune.start();
}

HistoryStore::~HistoryStore()
{
    // Queued writes get a moment to land; then the worker is told to stop, and a worker stuck in
    // a system call is left behind: the process is ending, and its thread ends with it.
    const QDeadlineTimer deadline(stopWait);
    // Half of stopWait, 300 of its 600 ms, goes to letting queued work finish; what is left of the
    // deadline goes to the stopped worker.
    if (!m_worker->waitForDone(int(stopWait.count() / 2))) {
        // Drops the tasks not yet started, so only the running one has to be stopped.
        m_worker->clear();
        m_shared->stop();
        // The lower bound of 0 matters, since `waitForDone` takes a negative time as no limit.
        if (!m_worker->waitForDone(int(std::max<qint64>(deadline.remainingTime(), 0))))
            return;
    }
    // The pool's destructor waits for its threads without a limit, so it may run only after one of
    // the waits above succeeded.
    delete m_worker;
}

template <class T, class Task, class Apply> void HistoryStore::submit(Task task, Apply apply)
{
    ++m_pending;
    auto *watcher = new QFutureWatcher<T>(this);
    // Connected before `setFuture`, so a task that finishes at once is not missed.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, apply] {
        watcher->deleteLater();
        apply(watcher->result());
        // Counted down only after `apply`, so `idle` means that the results have arrived too, not
        // just that the worker is done.
        if (--m_pending == 0)
            Q_EMIT idle();
    });
    watcher->setFuture(QtConcurrent::run(m_worker, [worker = m_shared, task] { return task(*worker); }));
}

std::optional<QString> HistoryStore::notWrittenReason() const
{
    switch (m_state) {
    case State::writing:
        return std::nullopt;
    case State::paused:
        // SQLite's "database is locked" would tell a user nothing of who holds it.
        return m_pausedByLock ? u"soubor historie drží zamčený jiný proces."_s : m_pauseReason;
    case State::newerVersion:
        return u"soubor je z novější verze Quotaglass."_s;
    }
    return std::nullopt;
}

std::optional<QString> HistoryStore::statusText() const
{
    const std::optional<QString> reason = notWrittenReason();
    return reason ? std::optional(u"Historie se neukládá: "_s + *reason) : std::nullopt;
}

void HistoryStore::record(QuotaProvider provider, const QList<QuotaReading> &readings,
                          const QDateTime &observedAt, const QString &account)
{
    HistoryBatch batch{QuotaProviders::rawValue(provider), account, readings, observedAt};
    if (m_role == Role::command)
        m_collected.append(std::move(batch));
    else
        write({std::move(batch)});
}

void HistoryStore::write(QList<HistoryBatch> batches)
{
    // The time is read here on the owner's thread and passed by value; the task never touches
    // `m_clock`, which may not outlive it.
    const QDateTime now = m_clock.now();
    submit<Written>(
        [batches, now](Worker &worker) {
            Written written;
            HistoryDatabase *db = worker.openForWriting(written);
            if (!db)
                return written;
            // A file of a newer version skips only the recording; its rows are still read for the
            // points below.
            if (!written.isNewer) {
                if (const SqliteResult<int> done = db->record(batches); !done) {
                    written.error = done.error();
                    worker.close();
                    return written;
                }
            }
            for (const HistoryBatch &batch : batches) {
                for (const QuotaReading &reading : batch.readings) {
                    if (worker.stopping)
                        return written;
                    const SqliteResult<QList<HistoryRow>> rows =
                        db->seriesRows(batch.provider, batch.account, reading.id,
                                       HistorySeries::sparklineStart(reading, now));
                    // A failed read stores an empty list, which replaces the reading's earlier
                    // points in `apply`.
                    written.points.insert(key(batch.provider, batch.account, reading.id),
                                          rows ? HistorySeries::points(*rows) : QList<HistoryPoint>());
                }
            }
            db->releaseMemory();
            return written;
        },
        [this](const Written &written) { apply(written); });
}

// Merges by key, so readings outside this write keep their points. After a failed open or record
// there are none to merge and the old ones stay. The points go in before `setState` emits
// `changed`, so a receiver already reads the new ones.
void HistoryStore::apply(const Written &written)
{
    for (auto it = written.points.begin(); it != written.points.end(); ++it)
        m_points.insert(it.key(), it.value());
    if (written.error)
        setState(State::paused, written.error);
    else
        setState(written.isNewer ? State::newerVersion : State::writing);
}

void HistoryStore::setState(State state, const std::optional<SqliteError> &error)
{
    m_state = state;
    m_pauseReason = error ? error->description() : QString();
    m_pausedByLock = error && error->isBusy();
    Q_EMIT changed();
}

QFuture<QList<HistoryRow>> HistoryStore::rows(std::optional<QuotaProvider> provider, const QDateTime &since,
                                              const std::optional<QString> &account)
{
    const QString raw = provider ? QuotaProviders::rawValue(*provider) : QString();
    // Goes to the pool directly, not through `submit`, so `waitForPendingWork` does not count it
    // and an error does not change the state.
    return QtConcurrent::run(m_worker, [worker = m_shared, raw, since, account] {
        HistoryDatabase *db = worker->open();
        if (!db)
            return QList<HistoryRow>();
        return db->rows(HistoryQuery{raw, account, {}, since}).value_or(QList<HistoryRow>());
    });
}

void HistoryStore::clear()
{
    submit<std::optional<SqliteError>>(
        [](Worker &worker) -> std::optional<SqliteError> {
            Written opened;
            HistoryDatabase *db = worker.openForWriting(opened);
            if (!db || opened.isNewer)
                return opened.error;
            const SqliteResult<void> cleared = db->clear();
            return cleared ? std::nullopt : std::optional(cleared.error());
        },
        [this](const std::optional<SqliteError> &error) {
            m_points.clear();
            if (error)
                setState(State::paused, error);
            else
                Q_EMIT changed();
        });
}

QFuture<int> HistoryStore::prune()
{
    const QDateTime now = m_clock.now();
    return QtConcurrent::run(m_worker, [worker = m_shared, now] {
        HistoryDatabase *db = worker->open();
        // 0 stands alike for nothing to delete, a file that did not open, one of a newer version
        // and a failed prune.
        if (!db || db->isNewer())
            return 0;
        const int removed = db->prune(now).value_or(0);
        db->releaseMemory();
        return removed;
    });
}

void HistoryStore::writeCollected()
{
    // The exchange leaves the list empty, so a second call, such as the one in
    // `waitForPendingWork`, writes nothing twice.
    if (!m_collected.isEmpty())
        write(std::exchange(m_collected, {}));
}

bool HistoryStore::waitForPendingWork(QDeadlineTimer deadline)
{
    writeCollected();
    // With nothing pending no `idle` would come, and the loop would run until the timeout.
    if (m_pending == 0)
        return true;
    QEventLoop loop;
    connect(this, &HistoryStore::idle, &loop, &QEventLoop::quit);
    QTimer timeout;
    timeout.setSingleShot(true);
    connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    timeout.start(std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 0)));
    loop.exec();
    // Either signal may have ended the loop; the count tells whether the work was done.
    return m_pending == 0;
}

QList<HistoryPoint> HistoryStore::points(QuotaProvider provider, const QString &readingId,
                                         const QString &account) const
{
    // Reads only what the last writes left in memory, without touching the file; an unknown key
    // gives an empty list.
    return m_points.value(key(QuotaProviders::rawValue(provider), account, readingId));
}
