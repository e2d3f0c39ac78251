// SPDX-License-Identifier: MIT
#include "SqliteError.h"

#include <sqlite3.h>

#include <cstring>

// Turns SQLite result codes and failed system calls into one error value, and sorts those values
// by primary code. A null handle counts as out of memory, because SQLite leaves no connection to
// ask when it cannot allocate one.
SqliteError SqliteError::last(sqlite3 *database)
{
    if (!database)
        return SqliteError{SQLITE_NOMEM, 0, QString::fromUtf8(sqlite3_errstr(SQLITE_NOMEM))};
    const int code = sqlite3_extended_errcode(database);
    // The errno stays from the last failed system call, so it only explains I/O failures.
    const int primary = code & 0xff;
    // The low byte of an extended code is its primary code: SQLITE_IOERR_READ is 266, and 266 &
    // 0xff gives 10, SQLITE_IOERR.
    const bool systemFailure = primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN ||
                               primary == SQLITE_READONLY || primary == SQLITE_FULL;
    return SqliteError{code, systemFailure ? sqlite3_system_errno(database) : 0,
                       QString::fromUtf8(sqlite3_errmsg(database))};
}

SqliteError SqliteError::system(int errnoValue)
{
    return SqliteError{SQLITE_CANTOPEN, errnoValue, QString::fromLocal8Bit(std::strerror(errnoValue))};
}

SqliteError SqliteError::notRegularFile()
{
    return SqliteError{SQLITE_NOTADB, 0, QStringLiteral("not a regular file")};
}

bool SqliteError::isDamage() const
{
    return (code & 0xff) == SQLITE_NOTADB || (code & 0xff) == SQLITE_CORRUPT;
}

bool SqliteError::isBusy() const
{
    return (code & 0xff) == SQLITE_BUSY;
}
