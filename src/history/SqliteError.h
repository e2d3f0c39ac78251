// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <expected>

struct sqlite3;

// A failed SQLite call: its extended result code, the errno behind an I/O failure, and SQLite's text.
struct SqliteError {
    int code = 0;
    int systemErrno = 0;
    QString message;

    // What went wrong after the last call on `database`.
    static SqliteError last(sqlite3 *database);
    // A failed system call of ours on the file.
    static SqliteError system(int errnoValue);

    // The system's description of the errno where there is one, SQLite's message otherwise.
    QString description() const;
    // The file is not a database, or its pages are damaged.
    bool isDamage() const;

    friend bool operator==(const SqliteError &, const SqliteError &) = default;
};

template <class T> using SqliteResult = std::expected<T, SqliteError>;
