// SPDX-License-Identifier: MIT
#pragma once

#include "HistoryDatabase.h"

#include <QDir>
#include <QTemporaryFile>
#include <QTest>

#include <cerrno>
#include <cstdio>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

// Readings and file checks the history tests share.
namespace HistoryTestSupport {

inline const QDateTime &start()
{
    static const QDateTime time(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);
    return time;
}

// The title is the id in upper case, so "five_hour" gives "FIVE_HOUR". The amount stays empty, and
// a reset or length left out is empty as well, not zero.
inline QuotaReading reading(const QString &id, std::optional<double> percent,
                            std::optional<QDateTime> resetsAt = std::nullopt,
                            std::optional<qint64> durationMinutes = std::nullopt)
{
    return QuotaReading{id, id.toUpper(), percent, std::nullopt, resetsAt, durationMinutes};
}

inline HistoryDatabase open(const QString &path)
{
    SqliteResult<HistoryDatabase> database = HistoryDatabase::open(path, SqliteDatabase::Access::readWrite);
    // qFatal ends the whole test program, so the dereference below is reached only with an open
    // database.
    if (!database)
        qFatal("cannot open %s: %s", qPrintable(path), qPrintable(database.error().description()));
    return std::move(*database);
}

// A database that cannot be opened or read gives an empty list, just as one without rows does. A
// test that expects no rows needs another check to tell these apart.
inline QList<HistoryRow> allRows(const QString &path)
{
    SqliteResult<HistoryDatabase> database = HistoryDatabase::open(path, SqliteDatabase::Access::readOnly);
    if (!database)
        return {};
    return database->rows({}, {}, QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)).value_or(QList<HistoryRow>());
}

// SQLite answers "ok" for a sound file. Failures to open or to query come back as their
// description in the same string, so comparing with "ok" covers them all and shows the reason.
inline QString integrity(const QString &path)
{
    SqliteResult<SqliteDatabase> database = SqliteDatabase::open(path, SqliteDatabase::Access::readOnly);
    if (!database)
        return database.error().description();
    const SqliteResult<QString> check = database->text("PRAGMA integrity_check");
    return check ? *check : check.error().description();
}

// A folder nobody may write to, its files kept: a read-only bind mount of itself where we are root (who
// ignores modes), else mode 0500.
class LockedFolder {
public:
    explicit LockedFolder(const QString &path) : m_path(path)
    {
        QDir().mkpath(path);
        if (::geteuid() == 0) {
            // The order matters: the process first gets its own mount namespace, and making it
            // recursively private keeps the later mounts from spreading outside it. Read-only
            // comes as a separate remount because the kernel ignores that flag while a bind is
            // being made. The first step to fail stops the chain and leaves m_mounted false.
            m_mounted = ::unshare(CLONE_NEWNS) == 0 &&
                        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                        ::mount(name(), name(), nullptr, MS_BIND, nullptr) == 0 &&
                        ::mount(nullptr, name(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
        } else {
            ::chmod(name(), 0500);
        }
    }
    // Only the mount is undone here; a mode set by chmod stays until unlock() changes it.
    ~LockedFolder()
    {
        if (m_mounted)
            ::umount(name());
    }
    // False only for root without the mount, where mode bits would not stop a write.
    bool isLocked() const { return m_mounted || ::geteuid() != 0; }
    void unlock()
    {
        // Remounting without MS_RDONLY makes the folder writable but keeps the mount, so m_mounted
        // stays true and the destructor still unmounts.
        if (m_mounted)
            QCOMPARE(::mount(nullptr, name(), nullptr, MS_REMOUNT | MS_BIND, nullptr), 0);
        else
            ::chmod(name(), 0700);
    }
    // A write fails differently by method: a read-only mount gives EROFS, missing permission
    // EACCES.
    int expectedErrno() const { return m_mounted ? EROFS : EACCES; }

private:
    const char *name()
    {
        m_encoded = QFile::encodeName(m_path);
        return m_encoded.constData();
    }

    QString m_path;
    QByteArray m_encoded;
    bool m_mounted = false;
};

// What this process writes to its standard error while it lives, kept in a temporary file.
class StandardErrorCapture {
public:
    StandardErrorCapture() : m_saved(::dup(STDERR_FILENO))
    {
        QVERIFY(m_file.open());
        // Text still buffered from before the capture must go to the real standard error, not into
        // the file.
        std::fflush(stderr);
        ::dup2(m_file.handle(), STDERR_FILENO);
    }
    ~StandardErrorCapture() { restore(); }
    // Asking for the text ends the capture, so later output goes to the real standard error again.
    // A second call reads the same text.
    QByteArray text()
    {
        restore();
        m_file.seek(0);
        return m_file.readAll();
    }

private:
    void restore()
    {
        // A negative m_saved means already restored, which makes the destructor harmless after
        // text().
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }

    QTemporaryFile m_file;
    int m_saved;
};

// Bytes of the kept rows and their series, read without touching the file.
inline QList<QStringList> rawTable(const QString &path, const char *sql)
{
    SqliteResult<SqliteDatabase> database = SqliteDatabase::open(path, SqliteDatabase::Access::immutable);
    if (!database)
        return {};
    SqliteResult<SqliteStatement> query = database->prepare(sql);
    QList<QStringList> table;
    // A failed step ends the loop like the last row does, and the rows read so far are returned.
    while (query && query->step().value_or(false)) {
        QStringList row;
        // Six columns are read whatever the query selects, so the statement has to match that
        // width.
        for (int column = 0; column < 6; ++column)
            row << (query->isNull(column) ? u"NULL"_qs : query->text(column));
        table << row;
    }
    return table;
}

} // namespace HistoryTestSupport
