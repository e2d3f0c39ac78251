// SPDX-License-Identifier: MIT
#pragma once

#include "HistoryRow.h"
#include "QuotaReading.h"
#include "SqliteDatabase.h"

#include <QList>

// The history file: its schema and migrations, the write rule, pruning and queries. Synchronous;
// one thread at a time.
class HistoryDatabase {
public:
    static constexpr int schemaVersion = 2;
    static constexpr qint64 keptDays = 90;
    // A reading is written again after this long even when nothing changed.
    static constexpr qint64 unchangedRowSeconds = 30 * 60;
    // Reset times that move by no more than this are the same reset seen with jitter.
    static constexpr qint64 resetToleranceSeconds = 60;

    // readWrite creates the file (mode 0600) and its folder, and migrates an older schema; a file
    // written by a newer version is opened read-only instead. readOnly never creates anything.
    static SqliteResult<HistoryDatabase> open(const QString &path, SqliteDatabase::Access access);

    // Moves a file that is no database or fails its quick check aside, with its -wal and -shm, as
    // `<path>.corrupt-<UTC time>`. Returns the new name when it did.
    static std::optional<QString> setAsideIfDamaged(const QString &path, const QDateTime &now);

    // True when the file comes from a newer version: nothing is written to it.
    bool isNewer() const { return m_isNewer; }
    int userVersion() const { return m_userVersion; }

    // One transaction: for each reading, a row when it differs from the reading's last row or that
    // row is old. Returns how many rows were written.
    SqliteResult<int> record(const QString &provider, const QList<QuotaReading> &readings,
                             const QDateTime &observedAt);
    // Oldest first; an empty provider or id matches all.
    SqliteResult<QList<HistoryRow>> rows(const QString &provider, const QString &id,
                                         const QDateTime &since) const;
    // Deletes the rows older than the kept days; returns how many.
    SqliteResult<int> prune(const QDateTime &now);
    // Deletes every row and leaves nothing of them in free pages or the journal.
    SqliteResult<void> clear();

    SqliteDatabase &connection() { return *m_database; }

private:
    explicit HistoryDatabase(SqliteDatabase database)
        : m_database(std::make_unique<SqliteDatabase>(std::move(database)))
    {
    }
    SqliteResult<void> migrate();

    std::unique_ptr<SqliteDatabase> m_database;
    bool m_isNewer = false;
    int m_userVersion = 0;
};
