// SPDX-License-Identifier: MIT
#include "SqliteTransaction.h"

#include <sqlite3.h>

#include <utility>

// Opens a write transaction and ties its end to an object: commit() makes it final, and the
// destructor rolls back one that is still open. A non-null database pointer marks the object
// responsible for that; a move or a successful commit clears it. The database must stay at its
// address meanwhile.
SqliteResult<SqliteTransaction> SqliteTransaction::beginImmediate(SqliteDatabase &database)
{
    if (const SqliteResult<void> begun = database.execute("BEGIN IMMEDIATE"); !begun)
        return std::unexpected(begun.error());
    return SqliteTransaction(database);
}

SqliteTransaction::SqliteTransaction(SqliteTransaction &&other) noexcept
    : m_database(std::exchange(other.m_database, nullptr))
{
}

SqliteTransaction::~SqliteTransaction()
{
    // A failed statement may already have ended the transaction; then there is nothing to undo.
    if (m_database && !sqlite3_get_autocommit(m_database->handle()))
        sqlite3_exec(m_database->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

SqliteResult<void> SqliteTransaction::commit()
{
    // A COMMIT that fails, for example as busy, can leave the transaction open, so the pointer is
    // kept for the destructor's rollback.
    const SqliteResult<void> committed = m_database->execute("COMMIT");
    if (committed)
        m_database = nullptr;
    return committed;
}
