// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <expected>

struct sqlite3;

// A failed SQLite call (its extended result code and SQLite's text, the errno behind an I/O failure
// kept beside it), or a failed system call of ours on the file (its errno and the system's text).
struct SqliteError {
    int code = 0;
    int systemErrno = 0;
    QString message;

    // What went wrong after the last call on `database`.
    static SqliteError last(sqlite3 *database);
    // A failed system call of ours on the file.
    static SqliteError system(int errnoValue);
    // Something that is no regular file stands where the database should be.
    static SqliteError notRegularFile();

    // SQLite's own message for SQLite's failures, the system's for ours: the errno SQLite keeps
    // may come from a side file it tried and not from the cause.
    QString description() const { return message; }
    // The file is not a database, or its pages are damaged.
    bool isDamage() const;
    // Another connection held the lock longer than the busy wait.
    bool isBusy() const;

    friend bool operator==(const SqliteError &, const SqliteError &) = default;
};

template <class T> using SqliteResult = std::expected<T, SqliteError>;
