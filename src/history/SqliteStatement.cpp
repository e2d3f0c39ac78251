// SPDX-License-Identifier: MIT
#include "SqliteStatement.h"

#include <sqlite3.h>

#include <cmath>
#include <utility>

// Takes a prepared statement through its cycle: parameters are bound, step() moves to a row, the
// column readers take values from that row, and reset() or run() readies it for new parameters.
// Columns may be read only after a step() that returned true and before the next step or reset.
// The statement is owned, and a move leaves null behind, which sqlite3_finalize accepts. The
// connection is only borrowed, to fetch the error of a failed step.
SqliteStatement::SqliteStatement(SqliteStatement &&other) noexcept
    : m_database(other.m_database), m_statement(std::exchange(other.m_statement, nullptr))
{
}

SqliteStatement &SqliteStatement::operator=(SqliteStatement &&other) noexcept
{
    // Without this check a self-move would finalize the statement and then keep the dead pointer.
    if (this != &other) {
        sqlite3_finalize(m_statement);
        m_database = other.m_database;
        m_statement = std::exchange(other.m_statement, nullptr);
    }
    return *this;
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_statement);
}

void SqliteStatement::bind(int index, const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, since utf8 is destroyed when
    // this function returns.
    sqlite3_bind_text(m_statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

void SqliteStatement::bind(int index, qint64 value)
{
    sqlite3_bind_int64(m_statement, index, value);
}

void SqliteStatement::bind(int index, std::optional<double> value)
{
    // SQLite stores NaN as NULL anyway; infinities mean nothing here either.
    if (value && std::isfinite(*value))
        sqlite3_bind_double(m_statement, index, *value);
    else
        sqlite3_bind_null(m_statement, index);
}

void SqliteStatement::bind(int index, std::optional<qint64> value)
{
    if (value)
        sqlite3_bind_int64(m_statement, index, *value);
    else
        sqlite3_bind_null(m_statement, index);
}

SqliteResult<bool> SqliteStatement::step()
{
    const int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW)
        return true;
    if (result == SQLITE_DONE)
        return false;
    // The error is taken first: sqlite3_reset is itself a call on this connection, and last()
    // describes the latest one.
    SqliteError error = SqliteError::last(m_database);
    sqlite3_reset(m_statement);
    return std::unexpected(error);
}

// Rows are stepped over unread. Success clears the bindings, so every parameter must be bound
// again before the next run; after a failure step() has reset the statement but its bindings
// remain.
SqliteResult<void> SqliteStatement::run()
{
    for (;;) {
        const SqliteResult<bool> row = step();
        if (!row)
            return std::unexpected(row.error());
        if (!*row)
            break;
    }
    reset();
    return {};
}

void SqliteStatement::reset()
{
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
}

bool SqliteStatement::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

qint64 SqliteStatement::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

double SqliteStatement::real(int column) const
{
    return sqlite3_column_double(m_statement, column);
}

QString SqliteStatement::text(int column) const
{
    // The text is fetched before its size because fetching may convert the value to UTF-8, and the
    // size must be that of the converted bytes. A NULL column gives an empty string.
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    return QString::fromUtf8(bytes, sqlite3_column_bytes(m_statement, column));
}

// SQLite reads NULL as 0 through integer(), so the column's type is checked first to keep the two
// apart.
std::optional<qint64> SqliteStatement::optionalInteger(int column) const
{
    return isNull(column) ? std::nullopt : std::optional(integer(column));
}

std::optional<double> SqliteStatement::optionalReal(int column) const
{
    return isNull(column) ? std::nullopt : std::optional(real(column));
}
