// SPDX-License-Identifier: MIT
#pragma once

#include "SqliteError.h"
#include "SqliteStatement.h"

#include <QString>

struct sqlite3;

// One connection to a database file, closed with its owner. Used by one thread at a time.
class SqliteDatabase {
public:
    // readWrite creates a missing file; readOnly never does; immutable also takes no lock and opens
    // no -wal or -shm, for a file nobody can be writing (its folder is read-only).
    enum class Access { readWrite, readOnly, immutable };

    static SqliteResult<SqliteDatabase> open(const QString &path, Access access);

    SqliteDatabase(SqliteDatabase &&other) noexcept;
    SqliteDatabase &operator=(SqliteDatabase &&other) noexcept;
    SqliteDatabase(const SqliteDatabase &) = delete;
    SqliteDatabase &operator=(const SqliteDatabase &) = delete;
    ~SqliteDatabase();

    SqliteResult<SqliteStatement> prepare(const char *sql);
    // Runs statements that return nothing worth reading.
    SqliteResult<void> execute(const char *sql);
    // The first column of the first row of `sql`.
    SqliteResult<qint64> integer(const char *sql);
    SqliteResult<QString> text(const char *sql);

    bool isReadOnly() const;
    sqlite3 *handle() const { return m_database; }

private:
    explicit SqliteDatabase(sqlite3 *database) : m_database(database) {}

    sqlite3 *m_database;
};
