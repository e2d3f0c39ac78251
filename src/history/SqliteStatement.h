// SPDX-License-Identifier: MIT
#pragma once

#include "SqliteError.h"

#include <QString>

#include <optional>

struct sqlite3;
struct sqlite3_stmt;

// One prepared statement, finalized with its owner. Parameters are numbered from 1, columns from 0.
class SqliteStatement {
public:
    SqliteStatement(sqlite3 *database, sqlite3_stmt *statement) : m_database(database), m_statement(statement)
    {
    }
    SqliteStatement(SqliteStatement &&other) noexcept;
    SqliteStatement &operator=(SqliteStatement &&other) noexcept;
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;
    ~SqliteStatement();

    void bind(int index, const QString &value);
    void bind(int index, qint64 value);
    void bind(int index, std::optional<double> value);
    void bind(int index, std::optional<qint64> value);

    // true while a row is there to read, false when the statement is done.
    SqliteResult<bool> step();
    // Runs the statement to its end and makes it ready to run again.
    SqliteResult<void> run();
    void reset();

    bool isNull(int column) const;
    qint64 integer(int column) const;
    double real(int column) const;
    QString text(int column) const;
    std::optional<qint64> optionalInteger(int column) const;
    std::optional<double> optionalReal(int column) const;

private:
    sqlite3 *m_database;
    sqlite3_stmt *m_statement;
};
