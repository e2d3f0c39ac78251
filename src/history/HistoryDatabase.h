// SPDX-License-Identifier: MIT
#pragma once

#include "HistoryRow.h"
#include "QuotaReading.h"
#include "SqliteDatabase.h"

#include <QList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

// Which rows a query reads: an empty provider or id matches all, no account all accounts.
struct HistoryQuery {
    QString provider;
    std::optional<QString> account;
    QString id;
    QDateTime since;
};

// The readings of one successful refresh of one account.
struct HistoryBatch {
    QString provider;
    QString account;
    QList<QuotaReading> readings;
    QDateTime observedAt;
};

// The history file: its schema and migrations, the write rule, pruning and queries. Synchronous;
// one thread at a time, except `interrupt`.
class HistoryDatabase {
public:
    static constexpr int schemaVersion = 3;
    static constexpr qint64 keptDays = 90;
    // A reading is written again after this long even when nothing changed.
    static constexpr qint64 unchangedRowSeconds = 30 * 60;
    // Reset times that move by no more than this are the same reset seen with jitter.
    static constexpr qint64 resetToleranceSeconds = 60;
    static constexpr std::chrono::milliseconds defaultBusyWait{5000};

    // Only a regular file is opened, checked without blocking (a FIFO would block every open).
    // readWrite creates the file (mode 0600) and its folder, tightens an existing file and its -wal
    // and -shm to 0600, and migrates an older schema; a file written by a newer version is opened
    // read-only instead; one whose schema is not ours fails as damaged, neither migrated nor
    // written. readOnly never creates anything, and reads a file in a folder nobody may write to as
    // immutable. A write waits up to `busyWait` for another writer's lock, less when `stop` is set
    // meanwhile.
    static SqliteResult<HistoryDatabase> open(const QString &path, SqliteDatabase::Access access,
                                              std::chrono::milliseconds busyWait = defaultBusyWait,
                                              const std::atomic_bool *stop = nullptr);

    // A file moved out of the way: its new name, and why it was.
    struct SetAside {
        QString path;
        QString reason;
    };

    // Moves a file that is no database, fails its quick check, is no regular file, or holds a schema
    // that is not ours (a trigger, or a table of ours in another shape) aside, with its -wal and
    // -shm, as `<path>.corrupt-<UTC time>`.
    static std::optional<SetAside> setAsideIfDamaged(const QString &path, const QDateTime &now);

    HistoryDatabase(HistoryDatabase &&) noexcept;
    HistoryDatabase &operator=(HistoryDatabase &&) noexcept;
    ~HistoryDatabase();

    // True when the file comes from a newer version: nothing is written to it.
    bool isNewer() const { return m_isNewer; }
    int userVersion() const { return m_userVersion; }

    // One transaction: for each reading, a row when it differs from the reading's last row or that
    // row is old. Returns how many rows were written.
    SqliteResult<int> record(const QList<HistoryBatch> &batches);
    SqliteResult<int> record(const QString &provider, const QList<QuotaReading> &readings,
                             const QDateTime &observedAt, const QString &account = {});
    // Oldest first, each row handed over as it is read, so no query holds the rows in memory.
    SqliteResult<void> forEachRow(const HistoryQuery &query,
                                  const std::function<void(const HistoryRow &)> &use);
    SqliteResult<QList<HistoryRow>> rows(const HistoryQuery &query);
    // All accounts; an empty provider or id matches all.
    SqliteResult<QList<HistoryRow>> rows(const QString &provider, const QString &id, const QDateTime &since);
    // One account's reading, through a statement prepared once: a refresh reads every reading's rows.
    SqliteResult<QList<HistoryRow>> seriesRows(const QString &provider, const QString &account,
                                               const QString &id, const QDateTime &since);
    // Deletes the rows older than the kept days; returns how many.
    SqliteResult<int> prune(const QDateTime &now);
    // Deletes every row and leaves nothing of them in free pages or the journal.
    SqliteResult<void> clear();
    // Hands the page cache's memory back; the tray app keeps the file open between refreshes.
    void releaseMemory();
    // From any thread while the database is open: the running statement ends with an error.
    void interrupt();

    SqliteDatabase &connection() { return *m_database; }

private:
    struct BusyWait;

    // Prepared at the first write and kept: the tray writes after every refresh.
    struct RecordStatements {
        SqliteStatement series, seriesId, last, insert, atTime;
        static SqliteResult<RecordStatements> prepare(SqliteDatabase &db);
    };

    HistoryDatabase(SqliteDatabase database, std::unique_ptr<BusyWait> busy);
    SqliteResult<void> migrate();

    // Declared first so it outlives the connection whose busy handler reads it.
    std::unique_ptr<BusyWait> m_busy;
    std::unique_ptr<SqliteDatabase> m_database;
    std::optional<SqliteStatement> m_seriesRows;
    std::optional<RecordStatements> m_record;
    bool m_isNewer = false;
    int m_userVersion = 0;
};
