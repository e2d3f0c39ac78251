// SPDX-License-Identifier: MIT
#include "HistoryDatabase.h"

#include "PrivateFolders.h"

#include "SqliteTransaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Step n takes the schema from version n to n + 1. Never edit a step once released: add one.
constexpr const char *migrations[] = {
    "CREATE TABLE readings ("
    " id INTEGER PRIMARY KEY,"
    " provider TEXT NOT NULL,"
    " reading_id TEXT NOT NULL,"
    " name TEXT NOT NULL,"
    " observed_at INTEGER NOT NULL,"
    " remaining_percent REAL,"
    " remaining_amount REAL,"
    " resets_at INTEGER,"
    " duration_minutes INTEGER)",
    // Each reading's names once, and its rows keyed by reading and time with no separate index:
    // 90 days of rows take a third of the space.
    "CREATE TABLE series ("
    " id INTEGER PRIMARY KEY,"
    " provider TEXT NOT NULL,"
    " reading_id TEXT NOT NULL,"
    " name TEXT NOT NULL,"
    " UNIQUE (provider, reading_id));"
    "CREATE TABLE observations ("
    " series INTEGER NOT NULL REFERENCES series (id),"
    " observed_at INTEGER NOT NULL,"
    " remaining_percent REAL,"
    " remaining_amount REAL,"
    " resets_at INTEGER,"
    " duration_minutes INTEGER,"
    " PRIMARY KEY (series, observed_at)) WITHOUT ROWID;"
    "INSERT INTO series (provider, reading_id, name)"
    " SELECT provider, reading_id, name FROM readings AS r WHERE observed_at ="
    " (SELECT max(observed_at) FROM readings WHERE provider = r.provider AND reading_id = r.reading_id)"
    " GROUP BY provider, reading_id;"
    "INSERT OR IGNORE INTO observations"
    " SELECT s.id, r.observed_at, r.remaining_percent, r.remaining_amount, r.resets_at, r.duration_minutes"
    " FROM readings AS r JOIN series AS s USING (provider, reading_id);"
    "DROP TABLE readings",
};
static_assert(std::size(migrations) == HistoryDatabase::schemaVersion);

std::optional<qint64> milliseconds(const std::optional<QDateTime> &time)
{
    return time ? std::optional(time->toMSecsSinceEpoch()) : std::nullopt;
}

std::optional<QDateTime> dateTime(std::optional<qint64> milliseconds)
{
    return milliseconds ? std::optional(QDateTime::fromMSecsSinceEpoch(*milliseconds, Qt::UTC))
                        : std::nullopt;
}

std::optional<double> finite(std::optional<double> value)
{
    return value && std::isfinite(*value) ? value : std::nullopt;
}

// The file exists with owner-only access before SQLite opens it; its -wal and -shm take its mode.
SqliteResult<void> createPrivately(const QString &path)
{
    // A folder that cannot be made shows in the open's own errno, which names the cause.
    (void)PrivateFolders::make(QFileInfo(path).absolutePath());
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return std::unexpected(SqliteError::system(errno));
    ::close(descriptor);
    return {};
}

struct LastRow {
    qint64 observedAt;
    std::optional<double> remainingPercent;
    std::optional<double> remainingAmount;
    std::optional<qint64> resetsAt;
};

bool needsRow(const std::optional<LastRow> &last, const QuotaReading &reading, qint64 observedAt)
{
    if (!last)
        return true;
    if (last->remainingPercent != finite(reading.remainingPercent) ||
        last->remainingAmount != finite(reading.remainingAmount))
        return true;
    const std::optional<qint64> resetsAt = milliseconds(reading.resetsAt);
    if (resetsAt.has_value() != last->resetsAt.has_value())
        return true;
    if (resetsAt && std::abs(*resetsAt - *last->resetsAt) > HistoryDatabase::resetToleranceSeconds * 1000)
        return true;
    return observedAt - last->observedAt > HistoryDatabase::unchangedRowSeconds * 1000;
}

} // namespace

SqliteResult<HistoryDatabase> HistoryDatabase::open(const QString &path, SqliteDatabase::Access access)
{
    if (access == SqliteDatabase::Access::readWrite) {
        if (const SqliteResult<void> created = createPrivately(path); !created)
            return std::unexpected(created.error());
    }
    SqliteResult<SqliteDatabase> connection = SqliteDatabase::open(path, access);
    if (!connection)
        return std::unexpected(connection.error());
    sqlite3_busy_timeout(connection->handle(), 5000);
    HistoryDatabase database(std::move(*connection));
    SqliteDatabase &db = *database.m_database;
    // A page cache of 256 KiB: the queries touch a few pages each.
    if (const auto pragmas = db.execute("PRAGMA cache_size = -256; PRAGMA synchronous = NORMAL"); !pragmas)
        return std::unexpected(pragmas.error());
    const SqliteResult<qint64> version = db.integer("PRAGMA user_version");
    if (!version)
        return std::unexpected(version.error());
    database.m_userVersion = int(*version);
    database.m_isNewer = *version > schemaVersion;
    if (access == SqliteDatabase::Access::readOnly)
        return database;
    // Not even a journal mode change or a checkpoint may touch a newer file.
    if (database.m_isNewer)
        return open(path, SqliteDatabase::Access::readOnly);
    if (const SqliteResult<QString> mode = db.text("PRAGMA journal_mode = WAL"); !mode)
        return std::unexpected(mode.error());
    if (const SqliteResult<void> migrated = database.migrate(); !migrated)
        return std::unexpected(migrated.error());
    return database;
}

SqliteResult<void> HistoryDatabase::migrate()
{
    SqliteDatabase &db = *m_database;
    SqliteResult<qint64> version = db.integer("PRAGMA user_version");
    if (!version)
        return std::unexpected(version.error());
    if (*version < schemaVersion) {
        // Under the write lock, so a second process starting at the same time migrates nothing twice.
        SqliteResult<SqliteTransaction> transaction = SqliteTransaction::beginImmediate(db);
        if (!transaction)
            return std::unexpected(transaction.error());
        version = db.integer("PRAGMA user_version");
        if (!version)
            return std::unexpected(version.error());
        for (qint64 step = *version; step < schemaVersion; ++step) {
            if (const SqliteResult<void> done = db.execute(migrations[step]); !done)
                return std::unexpected(done.error());
        }
        if (*version < schemaVersion) {
            const QByteArray setVersion = "PRAGMA user_version = " + QByteArray::number(schemaVersion);
            if (const SqliteResult<void> done = db.execute(setVersion.constData()); !done)
                return std::unexpected(done.error());
        }
        if (const SqliteResult<void> committed = transaction->commit(); !committed)
            return std::unexpected(committed.error());
        version = std::max<qint64>(*version, schemaVersion);
    }
    m_userVersion = int(*version);
    m_isNewer = *version > schemaVersion;
    return {};
}

std::optional<QString> HistoryDatabase::setAsideIfDamaged(const QString &path, const QDateTime &now)
{
    if (!QFileInfo::exists(path))
        return std::nullopt;
    bool damaged = false;
    {
        // Read-only, so closing it leaves the -wal and -shm as they were, for a person to look at.
        SqliteResult<SqliteDatabase> connection =
            SqliteDatabase::open(path, SqliteDatabase::Access::readOnly);
        if (!connection) {
            damaged = connection.error().isDamage();
        } else {
            sqlite3_busy_timeout(connection->handle(), 5000);
            const SqliteResult<QString> check = connection->text("PRAGMA quick_check");
            damaged = check ? *check != u"ok"_s : check.error().isDamage();
        }
    }
    if (!damaged)
        return std::nullopt;
    const QString target = path + u".corrupt-"_s + now.toUTC().toString(u"yyyyMMdd'T'HHmmss'Z'"_s);
    if (!QFile::rename(path, target))
        return std::nullopt;
    for (const QString &suffix : {u"-wal"_s, u"-shm"_s}) {
        if (QFileInfo::exists(path + suffix))
            QFile::rename(path + suffix, target + suffix);
    }
    return target;
}

SqliteResult<int> HistoryDatabase::record(const QString &provider, const QList<QuotaReading> &readings,
                                          const QDateTime &observedAt)
{
    SqliteDatabase &db = *m_database;
    SqliteResult<SqliteTransaction> transaction = SqliteTransaction::beginImmediate(db);
    if (!transaction)
        return std::unexpected(transaction.error());
    // The reading's series, made at its first row; its name follows the server's latest.
    SqliteResult<SqliteStatement> series =
        db.prepare("INSERT INTO series (provider, reading_id, name) VALUES (?1, ?2, ?3)"
                   " ON CONFLICT (provider, reading_id) DO UPDATE SET name = excluded.name"
                   " WHERE name <> excluded.name");
    SqliteResult<SqliteStatement> seriesId =
        db.prepare("SELECT id FROM series WHERE provider = ?1 AND reading_id = ?2");
    SqliteResult<SqliteStatement> last =
        db.prepare("SELECT observed_at, remaining_percent, remaining_amount, resets_at FROM observations"
                   " WHERE series = ?1 ORDER BY observed_at DESC LIMIT 1");
    // Two rows of one reading at the same millisecond are the same observation.
    SqliteResult<SqliteStatement> insert =
        db.prepare("INSERT OR IGNORE INTO observations (series, observed_at, remaining_percent,"
                   " remaining_amount, resets_at, duration_minutes) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    for (const auto *statement : {&series, &seriesId, &last, &insert}) {
        if (!*statement)
            return std::unexpected(statement->error());
    }

    const qint64 at = observedAt.toMSecsSinceEpoch();
    int written = 0;
    for (const QuotaReading &reading : readings) {
        series->bind(1, provider);
        series->bind(2, reading.id);
        series->bind(3, reading.name);
        if (const SqliteResult<void> done = series->run(); !done)
            return std::unexpected(done.error());
        seriesId->bind(1, provider);
        seriesId->bind(2, reading.id);
        const SqliteResult<bool> known = seriesId->step();
        if (!known || !*known)
            return std::unexpected(known ? SqliteError::last(db.handle()) : known.error());
        const qint64 id = seriesId->integer(0);
        seriesId->reset();

        last->bind(1, id);
        const SqliteResult<bool> found = last->step();
        if (!found)
            return std::unexpected(found.error());
        std::optional<LastRow> previous;
        if (*found)
            previous = LastRow{last->integer(0), last->optionalReal(1), last->optionalReal(2),
                               last->optionalInteger(3)};
        last->reset();
        if (!needsRow(previous, reading, at))
            continue;
        insert->bind(1, id);
        insert->bind(2, at);
        insert->bind(3, reading.remainingPercent);
        insert->bind(4, reading.remainingAmount);
        insert->bind(5, milliseconds(reading.resetsAt));
        insert->bind(6, reading.durationMinutes);
        if (const SqliteResult<void> inserted = insert->run(); !inserted)
            return std::unexpected(inserted.error());
        ++written;
    }
    if (const SqliteResult<void> committed = transaction->commit(); !committed)
        return std::unexpected(committed.error());
    return written;
}

SqliteResult<QList<HistoryRow>> HistoryDatabase::rows(const QString &provider, const QString &id,
                                                      const QDateTime &since) const
{
    // One reading's rows are read through the key (series, time): after each refresh every reading's
    // are, and a scan of all rows per reading would grow with the square of the readings.
    SqliteResult<SqliteStatement> query = m_database->prepare(
        !provider.isEmpty() && !id.isEmpty()
            ? "SELECT s.provider, s.reading_id, s.name, o.observed_at, o.remaining_percent, "
              "o.remaining_amount,"
              " o.resets_at, o.duration_minutes FROM series AS s JOIN observations AS o ON o.series = s.id"
              " WHERE s.provider = ?2 AND s.reading_id = ?3 AND o.observed_at >= ?1 ORDER BY o.observed_at"
            : "SELECT s.provider, s.reading_id, s.name, o.observed_at, o.remaining_percent, "
              "o.remaining_amount,"
              " o.resets_at, o.duration_minutes FROM observations AS o JOIN series AS s ON s.id = o.series"
              " WHERE o.observed_at >= ?1 AND (?2 = '' OR s.provider = ?2) AND (?3 = '' OR s.reading_id = ?3)"
              " ORDER BY o.observed_at, s.id");
    if (!query)
        return std::unexpected(query.error());
    query->bind(1, since.toMSecsSinceEpoch());
    query->bind(2, provider);
    query->bind(3, id);
    QList<HistoryRow> result;
    for (;;) {
        const SqliteResult<bool> row = query->step();
        if (!row)
            return std::unexpected(row.error());
        if (!*row)
            break;
        result.append(HistoryRow{query->text(0), query->text(1), query->text(2),
                                 QDateTime::fromMSecsSinceEpoch(query->integer(3), Qt::UTC),
                                 query->optionalReal(4), query->optionalReal(5),
                                 dateTime(query->optionalInteger(6)), query->optionalInteger(7)});
    }
    return result;
}

SqliteResult<int> HistoryDatabase::prune(const QDateTime &now)
{
    SqliteResult<SqliteStatement> remove =
        m_database->prepare("DELETE FROM observations WHERE observed_at < ?1");
    if (!remove)
        return std::unexpected(remove.error());
    remove->bind(1, now.addDays(-keptDays).toMSecsSinceEpoch());
    if (const SqliteResult<void> done = remove->run(); !done)
        return std::unexpected(done.error());
    const int removed = sqlite3_changes(m_database->handle());
    if (const SqliteResult<void> done = m_database->execute(
            "DELETE FROM series WHERE NOT EXISTS (SELECT 1 FROM observations WHERE series = series.id)");
        !done)
        return std::unexpected(done.error());
    return removed;
}

SqliteResult<void> HistoryDatabase::clear()
{
    SqliteDatabase &db = *m_database;
    if (const SqliteResult<void> done = db.execute("DELETE FROM observations; DELETE FROM series"); !done)
        return done;
    if (const SqliteResult<void> done = db.execute("VACUUM"); !done)
        return done;
    return db.execute("PRAGMA wal_checkpoint(TRUNCATE)");
}
