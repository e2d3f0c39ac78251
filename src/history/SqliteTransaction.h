// SPDX-License-Identifier: MIT
#pragma once

#include "SqliteDatabase.h"

// A write transaction that takes the write lock at its start, so two writers never both read,
// decide and then collide. Rolled back unless committed.
class SqliteTransaction {
public:
    static SqliteResult<SqliteTransaction> beginImmediate(SqliteDatabase &database);

    SqliteTransaction(SqliteTransaction &&other) noexcept;
    SqliteTransaction &operator=(SqliteTransaction &&) = delete;
    SqliteTransaction(const SqliteTransaction &) = delete;
    SqliteTransaction &operator=(const SqliteTransaction &) = delete;
    ~SqliteTransaction();

    SqliteResult<void> commit();

private:
    explicit SqliteTransaction(SqliteDatabase &database) : m_database(&database) {}

    SqliteDatabase *m_database;
};
