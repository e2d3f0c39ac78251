// SPDX-License-Identifier: MIT
#include "SqliteDatabase.h"

#include <sqlite3.h>

#include <utility>

namespace {

// A URI names the file with every byte outside the unreserved set escaped, so no `?`, `#` or `%`
// of the path is read as a parameter.
QByteArray immutableUri(const QString &path)
{
    return "file:" + path.toUtf8().toPercentEncoding("/") + "?immutable=1";
}

// Before the library's first use, once per process: each connection's page cache then takes its
// pages from the heap one by one, so that releasing the cache's memory really frees it. By default
// a connection allocates twenty pages in one block at its first read and keeps that block until it
// closes.
void configureOnce()
{
    [[maybe_unused]] static const int configured = sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
}

} // namespace

SqliteResult<SqliteDatabase> SqliteDatabase::open(const QString &path, Access access)
{
    configureOnce();
    sqlite3 *database = nullptr;
    int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    QByteArray name;
    switch (access) {
    case Access::readWrite:
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        name = path.toUtf8();
        break;
    case Access::readOnly:
        flags |= SQLITE_OPEN_READONLY;
        name = path.toUtf8();
        break;
    case Access::immutable:
        flags |= SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
        name = immutableUri(path);
        break;
    }
    const int result = sqlite3_open_v2(name.constData(), &database, flags, nullptr);
    if (result != SQLITE_OK) {
        SqliteError error = SqliteError::last(database);
        sqlite3_close_v2(database);
        return std::unexpected(error);
    }
    return SqliteDatabase(database);
}

SqliteDatabase::SqliteDatabase(SqliteDatabase &&other) noexcept
    : m_database(std::exchange(other.m_database, nullptr))
{
}

SqliteDatabase &SqliteDatabase::operator=(SqliteDatabase &&other) noexcept
{
    if (this != &other) {
        sqlite3_close_v2(m_database);
        m_database = std::exchange(other.m_database, nullptr);
    }
    return *this;
}

SqliteDatabase::~SqliteDatabase()
{
    sqlite3_close_v2(m_database);
}

SqliteResult<SqliteStatement> SqliteDatabase::prepare(const char *sql)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(m_database, sql, -1, &statement, nullptr) != SQLITE_OK)
        return std::unexpected(SqliteError::last(m_database));
    return SqliteStatement(m_database, statement);
}

SqliteResult<void> SqliteDatabase::execute(const char *sql)
{
    if (sqlite3_exec(m_database, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        return std::unexpected(SqliteError::last(m_database));
    return {};
}

namespace {

// The first column of the first row, or `empty` when there is no row.
template <class T, class Read>
SqliteResult<T> firstValue(SqliteResult<SqliteStatement> statement, T empty, Read read)
{
    if (!statement)
        return std::unexpected(statement.error());
    const SqliteResult<bool> row = statement->step();
    if (!row)
        return std::unexpected(row.error());
    return *row ? read(*statement) : empty;
}

} // namespace

SqliteResult<qint64> SqliteDatabase::integer(const char *sql)
{
    return firstValue(prepare(sql), qint64(0),
                      [](SqliteStatement &statement) { return statement.integer(0); });
}

SqliteResult<QString> SqliteDatabase::text(const char *sql)
{
    return firstValue(prepare(sql), QString(), [](SqliteStatement &statement) { return statement.text(0); });
}

bool SqliteDatabase::isReadOnly() const
{
    return sqlite3_db_readonly(m_database, "main") == 1;
}
