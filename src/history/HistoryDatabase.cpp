// SPDX-License-Identifier: MIT
#include "HistoryDatabase.h"

#include "PrivateFolders.h"

#include "SqliteTransaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <sqlite3.h>

#include <QScopeGuard>
#include <QtEndian>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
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
    // Each series belongs to an account; the rows that came before accounts are the default
    // account's. The series keep their ids, so no observation is touched.
    "CREATE TABLE series_by_account ("
    " id INTEGER PRIMARY KEY,"
    " provider TEXT NOT NULL,"
    " account TEXT NOT NULL DEFAULT '',"
    " reading_id TEXT NOT NULL,"
    " name TEXT NOT NULL,"
    " UNIQUE (provider, account, reading_id));"
    "INSERT INTO series_by_account (id, provider, account, reading_id, name)"
    " SELECT id, provider, '', reading_id, name FROM series;"
    "DROP TABLE series;"
    "ALTER TABLE series_by_account RENAME TO series",
};
// Ties the steps to the version number: a file at version n runs migrations[n] up to
// migrations[schemaVersion - 1], so adding a step without raising the version, or the reverse,
// does not compile.
static_assert(std::size(migrations) == HistoryDatabase::schemaVersion);

// The steps from version `from` to `to`. A rename checks every view of the schema, and would fail at
// a user's view of a table that the step has just dropped and is about to replace.
SqliteResult<void> runSteps(SqliteDatabase &db, qint64 from, qint64 to)
{
    if (const SqliteResult<void> legacy = db.execute("PRAGMA legacy_alter_table = ON"); !legacy)
        return legacy;
    const auto restore = qScopeGuard([&db] { (void)db.execute("PRAGMA legacy_alter_table = OFF"); });
    for (qint64 step = from; step < to; ++step) {
        if (const SqliteResult<void> done = db.execute(migrations[step]); !done)
            return done;
    }
    return {};
}

// One object of a schema: its kind and its definition after its name, which a rename rewrites.
struct SchemaEntry {
    QString type;
    QString definition;
    friend bool operator==(const SchemaEntry &, const SchemaEntry &) = default;
};

// By name in lower case: SQLite's names ignore ASCII case.
using SchemaEntries = QHash<QString, SchemaEntry>;

struct Schema {
    qint64 version = 0;
    SchemaEntries entries;
    bool hasTrigger = false;
};

// A definition as the same text however it is spaced, cased or quoted.
QString normalized(const QString &sql)
{
    static const QRegularExpression aroundPunctuation(u"\\s*([(),])\\s*"_s);
    QString text = sql.mid(std::max<qsizetype>(sql.indexOf(u'('), 0)).toLower();
    text.remove(u'"');
    return text.simplified().replace(aroundPunctuation, u"\\1"_s);
}

// The version and the objects in one statement, so that both come from the same moment.
SqliteResult<Schema> schemaOf(SqliteDatabase &db)
{
    SqliteResult<SqliteStatement> query =
        db.prepare("SELECT v.user_version, m.type, lower(m.name), m.sql FROM pragma_user_version AS v"
                   " LEFT JOIN main.sqlite_master AS m");
    if (!query)
        return std::unexpected(query.error());
    Schema schema;
    for (;;) {
        const SqliteResult<bool> row = query->step();
        if (!row)
            return std::unexpected(row.error());
        if (!*row)
            return schema;
        schema.version = query->integer(0);
        if (query->isNull(1))
            continue;
        const QString type = query->text(1);
        const QString name = query->text(2);
        schema.hasTrigger = schema.hasTrigger || type == u"trigger"_s;
        // SQLite's own, as a table's automatic index, follow from the definitions compared.
        if (!name.startsWith(u"sqlite_"_s))
            schema.entries.insert(name, SchemaEntry{type, normalized(query->text(3))});
    }
}

int noteCreatedTable(void *created, int action, const char *table, const char *, const char *, const char *)
{
    if (action == SQLITE_CREATE_TABLE && table)
        static_cast<QSet<QString> *>(created)->insert(QString::fromUtf8(table).toLower());
    return SQLITE_OK;
}

// What each version holds as the steps make it, and the tables each step creates (some only for
// the moment), from the steps themselves, run in memory for each check: a file is checked once per
// open, and a reference kept would stay in the tray's heap for its whole life.
struct Reference {
    QList<SchemaEntries> versions;
    QList<QSet<QString>> created;
};

std::optional<Reference> reference()
{
    SqliteResult<SqliteDatabase> db = SqliteDatabase::open(u":memory:"_s, SqliteDatabase::Access::readWrite);
    if (!db)
        return std::nullopt;
    Reference reference;
    for (qint64 step = 0;; ++step) {
        const SqliteResult<Schema> schema = schemaOf(*db);
        if (!schema)
            return std::nullopt;
        reference.versions.append(schema->entries);
        if (step == HistoryDatabase::schemaVersion)
            return reference;
        QSet<QString> created;
        sqlite3_set_authorizer(db->handle(), &noteCreatedTable, &created);
        const SqliteResult<void> done = runSteps(*db, step, step + 1);
        sqlite3_set_authorizer(db->handle(), nullptr, nullptr);
        if (!done)
            return std::nullopt;
        reference.created.append(created);
    }
}

// Why a file's schema is not ours, if it is not. Ours holds what the steps made up to its version,
// in their shape, and nothing where the steps still to run put a table; a user's own views, indexes
// and tables of other names do not count. A trigger does: it runs statements of its own on our
// writes, and one can empty the history.
std::optional<QString> foreignSchema(const Schema &file)
{
    if (file.version > HistoryDatabase::schemaVersion)
        return std::nullopt;
    if (file.hasTrigger)
        return u"soubor obsahuje trigger"_s;
    if (file.version < 0)
        return u"soubor má zápornou verzi schématu"_s;
    const std::optional<Reference> ours = reference();
    if (!ours)
        return std::nullopt;
    const SchemaEntries &expected = ours->versions[file.version];
    QSet<QString> names(expected.keyBegin(), expected.keyEnd());
    for (qint64 step = file.version; step < HistoryDatabase::schemaVersion; ++step)
        names.unite(ours->created[step]);
    QStringList sorted = names.values();
    sorted.sort();
    for (const QString &name : std::as_const(sorted)) {
        if (file.entries.value(name) != expected.value(name))
            return u"tabulka %1 nemá tvar, jaký jí dává Quotaglass"_s.arg(name);
    }
    return std::nullopt;
}

// A missing time stays missing, so it is stored as NULL and not as the epoch.
std::optional<qint64> milliseconds(const std::optional<QDateTime> &time)
{
    return time ? std::optional(time->toMSecsSinceEpoch()) : std::nullopt;
}

// The inverse of milliseconds(), in UTC so that the result does not depend on the local time zone.
std::optional<QDateTime> dateTime(std::optional<qint64> milliseconds)
{
    return milliseconds ? std::optional(QDateTime::fromMSecsSinceEpoch(*milliseconds, Qt::UTC))
                        : std::nullopt;
}

// SQLite stores a NaN as NULL, and a NaN equals nothing, not even itself. Taken as missing, it
// matches the NULL read back; otherwise it would look like a change at each refresh.
std::optional<double> finite(std::optional<double> value)
{
    return value && std::isfinite(*value) ? value : std::nullopt;
}

// What the file's first page says, read before SQLite opens it.
struct FileFacts {
    // Stays 0 when there is no complete SQLite header, as in a file just created, so such a file
    // is never taken for a newer one.
    qint64 userVersion = 0;
    bool walMode = false;
};

// Opened without blocking, so that no FIFO or device reaches SQLite's own opens, which would block.
// `create` makes a missing file with owner-only access, so its -wal and -shm take that mode too;
// `tighten` takes an existing file's access for others away.
SqliteResult<FileFacts> inspect(const QString &path, bool create, bool tighten)
{
    const int descriptor =
        ::open(QFile::encodeName(path).constData(),
               O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
    if (descriptor < 0)
        return std::unexpected(SqliteError::system(errno));
    const auto closing = qScopeGuard([descriptor] { ::close(descriptor); });
    struct stat status = {};
    if (::fstat(descriptor, &status) != 0)
        return std::unexpected(SqliteError::system(errno));
    if (!S_ISREG(status.st_mode))
        return std::unexpected(SqliteError::notRegularFile());
    if (tighten && (status.st_mode & 077) && ::fchmod(descriptor, 0600) != 0)
        return std::unexpected(SqliteError::system(errno));
    FileFacts facts;
    unsigned char header[100];
    if (::pread(descriptor, header, sizeof header, 0) == ssize_t(sizeof header) &&
        std::memcmp(header, "SQLite format 3", 16) == 0) {
        facts.userVersion = qFromBigEndian<qint32>(header + 60);
        facts.walMode = header[18] == 2 && header[19] == 2;
    }
    return facts;
}

// SQLite gives an existing -wal or -shm no mode of its own.
void tightenSideFile(const QString &path)
{
    // O_NOFOLLOW keeps the mode change from reaching the target of a symbolic link. A side file
    // that does not exist is the ordinary case and ends quietly.
    const int descriptor = ::open(QFile::encodeName(path).constData(),
                                  O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return;
    struct stat status = {};
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && (status.st_mode & 077))
        (void)::fchmod(descriptor, 0600);
    ::close(descriptor);
}

// Reading a file in WAL mode can mean creating a -shm beside it, so it is the folder's access that
// open() asks about, not the file's.
bool folderIsWritable(const QString &path)
{
    return ::access(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), W_OK) == 0;
}

// The newest stored row of a series, in the form needsRow() compares; times are milliseconds since
// the epoch, as in the table.
struct LastRow {
    qint64 observedAt;
    std::optional<double> remainingPercent;
    std::optional<double> remainingAmount;
    std::optional<qint64> resetsAt;
};

// The row a query of LastRow's columns finds, if any; the query is reset.
SqliteResult<std::optional<LastRow>> lastRowOf(SqliteStatement &query)
{
    const SqliteResult<bool> found = query.step();
    if (!found) {
        query.reset();
        return std::unexpected(found.error());
    }
    std::optional<LastRow> row;
    if (*found)
        row =
            LastRow{query.integer(0), query.optionalReal(1), query.optionalReal(2), query.optionalInteger(3)};
    query.reset();
    return row;
}

// Keeps the history sparse. A row is due for the first reading of a series, a changed value, a
// reset time that appears, vanishes or moves, or when the last row has grown too old. A changed
// name or duration alone brings no row.
bool needsRow(const std::optional<LastRow> &last, const QuotaReading &reading, qint64 observedAt)
{
    if (!last)
        return true;
    // std::optional compares presence before value, so going from 40 to missing is a change, while
    // two missing values are equal.
    if (last->remainingPercent != finite(reading.remainingPercent) ||
        last->remainingAmount != finite(reading.remainingAmount))
        return true;
    const std::optional<qint64> resetsAt = milliseconds(reading.resetsAt);
    if (resetsAt.has_value() != last->resetsAt.has_value())
        return true;
    // The tolerance is in seconds and the times are in milliseconds: with a tolerance of 60, a
    // shift of 60000 is still the same reset and 60001 is a new one. The comparison is with the
    // last stored row, so small shifts add up until one is written.
    if (resetsAt && std::abs(*resetsAt - *last->resetsAt) > HistoryDatabase::resetToleranceSeconds * 1000)
        return true;
    // Strictly greater, so an unchanged reading exactly at the interval is still skipped. An
    // observation older than the last row gives a negative difference and is skipped too.
    return observedAt - last->observedAt > HistoryDatabase::unchangedRowSeconds * 1000;
}

} // namespace

struct HistoryDatabase::BusyWait {
    std::chrono::milliseconds limit;
    // May be null, when nobody can ask for a stop. The flag is not owned, so it has to outlive the
    // connection that uses it.
    const std::atomic_bool *stop;
    std::chrono::steady_clock::time_point began;

    // Called by SQLite while another connection holds the lock: true waits on.
    static int wait(void *data, int count)
    {
        auto *busy = static_cast<BusyWait *>(data);
        if (count == 0)
            busy->began = std::chrono::steady_clock::now();
        return busy->pause(busy->began) ? 1 : 0;
    }

    // Sleeps a moment unless the wait that began at `since` is over or stopped; true when it slept.
    bool pause(std::chrono::steady_clock::time_point since) const
    {
        const auto left = limit - (std::chrono::steady_clock::now() - since);
        if ((stop && stop->load()) || left <= std::chrono::steady_clock::duration::zero())
            return false;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(10)));
        return true;
    }
};

HistoryDatabase::HistoryDatabase(SqliteDatabase database, std::unique_ptr<BusyWait> busy)
    : m_busy(std::move(busy)), m_database(std::make_unique<SqliteDatabase>(std::move(database)))
{
    sqlite3_busy_handler(m_database->handle(), &BusyWait::wait, m_busy.get());
}

// These are defaulted here and not in the header because destroying the unique_ptr needs BusyWait
// as a complete type.
HistoryDatabase::HistoryDatabase(HistoryDatabase &&) noexcept = default;
HistoryDatabase &HistoryDatabase::operator=(HistoryDatabase &&) noexcept = default;
HistoryDatabase::~HistoryDatabase() = default;

SqliteResult<HistoryDatabase> HistoryDatabase::open(const QString &path, SqliteDatabase::Access access,
                                                    std::chrono::milliseconds busyWait,
                                                    const std::atomic_bool *stop)
{
    const bool writing = access == SqliteDatabase::Access::readWrite;
    // A folder that cannot be made shows in the open's own errno, which names the cause.
    if (writing)
        (void)PrivateFolders::make(QFileInfo(path).absolutePath());
    const SqliteResult<FileFacts> facts = inspect(path, writing, writing);
    if (!facts)
        return std::unexpected(facts.error());
    if (writing) {
        for (const QString &suffix : {u"-wal"_s, u"-shm"_s})
            tightenSideFile(path + suffix);
    }
    const bool newer = facts->userVersion > schemaVersion;
    SqliteDatabase::Access opening = writing && !newer ? access : SqliteDatabase::Access::readOnly;
    // Even a read-only open makes a -wal and a -shm for a file in WAL mode. With no -wal beside it no
    // connection is open on it; a newer file we never write, so it is read as it stands.
    if (opening == SqliteDatabase::Access::readOnly &&
        (!folderIsWritable(path) || (newer && facts->walMode && !QFileInfo::exists(path + u"-wal"_s))))
        opening = SqliteDatabase::Access::immutable;
    if (access == SqliteDatabase::Access::immutable)
        opening = access;

    SqliteResult<SqliteDatabase> connection = SqliteDatabase::open(path, opening);
    if (!connection)
        return std::unexpected(connection.error());
    HistoryDatabase database(std::move(*connection), std::make_unique<BusyWait>(busyWait, stop));
    SqliteDatabase &db = *database.m_database;
    // A page cache of 256 KiB: the queries touch a few pages each, and a long sort spills to a file.
    if (const auto pragmas = db.execute("PRAGMA cache_size = -256; PRAGMA synchronous = NORMAL"); !pragmas)
        return std::unexpected(pragmas.error());
    const SqliteResult<qint64> version = db.integer("PRAGMA user_version");
    if (!version)
        return std::unexpected(version.error());
    database.m_userVersion = int(*version);
    database.m_isNewer = *version > schemaVersion;
    if (opening != SqliteDatabase::Access::readWrite) {
        // A file the tray app has not migrated yet reads as the default account's, through a view in
        // the connection's own temporary schema: the file stays as it is.
        if (*version == 2) {
            if (const auto view = db.execute("CREATE TEMP VIEW series AS SELECT id, provider, '' AS account,"
                                             " reading_id, name FROM main.series");
                !view)
                return std::unexpected(view.error());
        }
        // A file another process has only begun to make holds no rows yet, nor the tables to say so.
        if (*version == 0) {
            if (const auto empty = db.execute(
                    "CREATE TEMP TABLE series (id INTEGER PRIMARY KEY, provider TEXT, account TEXT,"
                    " reading_id TEXT, name TEXT);"
                    "CREATE TEMP TABLE observations (series INTEGER, observed_at INTEGER,"
                    " remaining_percent REAL, remaining_amount REAL, resets_at INTEGER,"
                    " duration_minutes INTEGER)");
                !empty)
                return std::unexpected(empty.error());
        }
        return database;
    }
    // Not even a journal mode change or a checkpoint may touch a newer file.
    if (database.m_isNewer)
        return open(path, SqliteDatabase::Access::readOnly, busyWait, stop);
    const SqliteResult<Schema> schema = schemaOf(db);
    if (!schema)
        return std::unexpected(schema.error());
    if (const std::optional<QString> foreign = foreignSchema(*schema))
        return std::unexpected(SqliteError{SQLITE_CORRUPT, 0, *foreign});
    // A new file's switch to WAL needs its exclusive lock, which SQLite refuses at once, without
    // the busy handler, while another process reads the file to switch it too: ours waits instead.
    SqliteResult<QString> mode = db.text("PRAGMA journal_mode = WAL");
    for (const auto since = std::chrono::steady_clock::now();
         !mode && mode.error().isBusy() && database.m_busy->pause(since);)
        mode = db.text("PRAGMA journal_mode = WAL");
    if (!mode)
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
        if (const SqliteResult<void> done = runSteps(db, *version, schemaVersion); !done)
            return std::unexpected(done.error());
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

std::optional<HistoryDatabase::SetAside> HistoryDatabase::setAsideIfDamaged(const QString &path,
                                                                            const QDateTime &now)
{
    const QFileInfo file(path);
    if (!file.exists() && !file.isSymLink())
        return std::nullopt;
    const auto described = [](const SqliteError &error) -> std::optional<QString> {
        if (!error.isDamage())
            return std::nullopt;
        return error == SqliteError::notRegularFile() ? u"není to obyčejný soubor"_s
                                                      : u"není to databáze SQLite"_s;
    };
    std::optional<QString> damage;
    if (const SqliteResult<FileFacts> facts = inspect(path, false, false); !facts) {
        damage = described(facts.error());
    } else if (facts->userVersion > schemaVersion) {
        // A newer version's file is its business; even a check would leave a -wal and -shm.
        return std::nullopt;
    } else {
        // Read-only, so closing it leaves the -wal and -shm as they were, for a person to look at.
        SqliteResult<SqliteDatabase> connection =
            SqliteDatabase::open(path, SqliteDatabase::Access::readOnly);
        if (!connection) {
            damage = described(connection.error());
        } else {
            sqlite3_busy_timeout(connection->handle(), 5000);
            const SqliteResult<QString> check = connection->text("PRAGMA quick_check");
            if (!check) {
                damage = described(check.error());
            } else if (*check != u"ok"_s) {
                damage = u"jeho stránky neprošly kontrolou"_s;
            } else {
                const SqliteResult<Schema> schema = schemaOf(*connection);
                damage = schema ? foreignSchema(*schema) : described(schema.error());
            }
        }
    }
    if (!damage)
        return std::nullopt;
    const QString target = path + u".corrupt-"_s + now.toUTC().toString(u"yyyyMMdd'T'HHmmss'Z'"_s);
    if (!QFile::rename(path, target))
        return std::nullopt;
    for (const QString &suffix : {u"-wal"_s, u"-shm"_s}) {
        if (QFileInfo::exists(path + suffix))
            QFile::rename(path + suffix, target + suffix);
    }
    return SetAside{target, *damage};
}

// One batch, in a transaction of its own. Several batches belong in one call of the list form,
// which stores them with a single commit.
SqliteResult<int> HistoryDatabase::record(const QString &provider, const QList<QuotaReading> &readings,
                                          const QDateTime &observedAt, const QString &account)
{
    return record({HistoryBatch{provider, account, readings, observedAt}});
}

SqliteResult<HistoryDatabase::RecordStatements> HistoryDatabase::RecordStatements::prepare(SqliteDatabase &db)
{
    // The reading's series, made at its first row; its name follows the server's latest.
    SqliteResult<SqliteStatement> series =
        db.prepare("INSERT INTO series (provider, account, reading_id, name) VALUES (?1, ?4, ?2, ?3)"
                   " ON CONFLICT (provider, account, reading_id) DO UPDATE SET name = excluded.name"
                   " WHERE name <> excluded.name");
    SqliteResult<SqliteStatement> seriesId =
        db.prepare("SELECT id FROM series WHERE provider = ?1 AND account = ?3 AND reading_id = ?2");
    SqliteResult<SqliteStatement> last =
        db.prepare("SELECT observed_at, remaining_percent, remaining_amount, resets_at FROM observations"
                   " WHERE series = ?1 ORDER BY observed_at DESC LIMIT 1");
    SqliteResult<SqliteStatement> insert =
        db.prepare("INSERT OR IGNORE INTO observations (series, observed_at, remaining_percent,"
                   " remaining_amount, resets_at, duration_minutes) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    SqliteResult<SqliteStatement> atTime =
        db.prepare("SELECT observed_at, remaining_percent, remaining_amount, resets_at FROM observations"
                   " WHERE series = ?1 AND observed_at = ?2");
    for (const auto *statement : {&series, &seriesId, &last, &insert, &atTime}) {
        if (!*statement)
            return std::unexpected(statement->error());
    }
    return RecordStatements{std::move(*series), std::move(*seriesId), std::move(*last), std::move(*insert),
                            std::move(*atTime)};
}

SqliteResult<int> HistoryDatabase::record(const QList<HistoryBatch> &batches)
{
    SqliteDatabase &db = *m_database;
    SqliteResult<SqliteTransaction> transaction = SqliteTransaction::beginImmediate(db);
    if (!transaction)
        return std::unexpected(transaction.error());
    if (!m_record) {
        SqliteResult<RecordStatements> prepared = RecordStatements::prepare(db);
        if (!prepared)
            return std::unexpected(prepared.error());
        m_record = std::move(*prepared);
    }
    // Each ends reset, whichever way this returns: a statement left mid-step would hold the file.
    const auto resetAll = qScopeGuard([this] {
        for (SqliteStatement *statement :
             {&m_record->series, &m_record->seriesId, &m_record->last, &m_record->insert, &m_record->atTime})
            statement->reset();
    });
    SqliteStatement *series = &m_record->series;
    SqliteStatement *seriesId = &m_record->seriesId;
    SqliteStatement *last = &m_record->last;
    SqliteStatement *insert = &m_record->insert;
    SqliteStatement *atTime = &m_record->atTime;

    int written = 0;
    for (const HistoryBatch &batch : batches) {
        const qint64 at = batch.observedAt.toMSecsSinceEpoch();
        for (const QuotaReading &reading : batch.readings) {
            series->bind(1, batch.provider);
            series->bind(2, reading.id);
            series->bind(3, reading.name);
            series->bind(4, batch.account);
            if (const SqliteResult<void> done = series->run(); !done)
                return std::unexpected(done.error());
            seriesId->bind(1, batch.provider);
            seriesId->bind(2, reading.id);
            seriesId->bind(3, batch.account);
            const SqliteResult<bool> known = seriesId->step();
            if (!known || !*known)
                return std::unexpected(known ? SqliteError::last(db.handle()) : known.error());
            const qint64 id = seriesId->integer(0);
            seriesId->reset();

            last->bind(1, id);
            const SqliteResult<std::optional<LastRow>> previous = lastRowOf(*last);
            if (!previous)
                return std::unexpected(previous.error());
            if (!needsRow(*previous, reading, at))
                continue;
            // A row already at that millisecond with the same values is this observation, written by
            // another process that read the same snapshot; one with other values is another process's
            // fetch at the same instant, and this one takes the next free millisecond beside it.
            for (qint64 time = at;; ++time) {
                insert->bind(1, id);
                insert->bind(2, time);
                insert->bind(3, reading.remainingPercent);
                insert->bind(4, reading.remainingAmount);
                insert->bind(5, milliseconds(reading.resetsAt));
                insert->bind(6, reading.durationMinutes);
                if (const SqliteResult<void> inserted = insert->run(); !inserted)
                    return std::unexpected(inserted.error());
                if (sqlite3_changes(db.handle()) > 0) {
                    ++written;
                    break;
                }
                atTime->bind(1, id);
                atTime->bind(2, time);
                const SqliteResult<std::optional<LastRow>> there = lastRowOf(*atTime);
                if (!there)
                    return std::unexpected(there.error());
                if (!needsRow(*there, reading, time))
                    break;
            }
        }
    }
    if (const SqliteResult<void> committed = transaction->commit(); !committed)
        return std::unexpected(committed.error());
    return written;
}

namespace {

// The column order is the index order in rowOf(), so change both together. Each query that
// continues this text has to name its tables s and o.
constexpr const char *rowColumns =
    "SELECT s.provider, s.reading_id, s.name, o.observed_at, o.remaining_percent, o.remaining_amount,"
    " o.resets_at, o.duration_minutes, s.account";

HistoryRow rowOf(const SqliteStatement &query)
{
    return HistoryRow{{query.text(1), query.text(2), query.optionalReal(4), query.optionalReal(5),
                       dateTime(query.optionalInteger(6)), query.optionalInteger(7)},
                      query.text(0),
                      QDateTime::fromMSecsSinceEpoch(query.integer(3), Qt::UTC),
                      query.text(8)};
}

// `use` runs while the query stands on a row, so it must not step or reset the same statement.
// Both ways out reset it, since an unfinished read would keep its transaction open.
SqliteResult<void> eachRow(SqliteStatement &query, const std::function<void(const HistoryRow &)> &use)
{
    for (;;) {
        const SqliteResult<bool> row = query.step();
        if (!row) {
            query.reset();
            return std::unexpected(row.error());
        }
        if (!*row)
            break;
        use(rowOf(query));
    }
    query.reset();
    return {};
}

} // namespace

// A filter that names provider, account and id goes through the kept statement of seriesRows(),
// and its rows are collected before the first is handed out. Any other filter streams row by row,
// which spares memory, but `use` may then have seen some rows before an error is returned.
SqliteResult<void> HistoryDatabase::forEachRow(const HistoryQuery &filter,
                                               const std::function<void(const HistoryRow &)> &use)
{
    if (!filter.provider.isEmpty() && !filter.id.isEmpty() && filter.account) {
        const SqliteResult<QList<HistoryRow>> rows =
            seriesRows(filter.provider, *filter.account, filter.id, filter.since);
        if (!rows)
            return std::unexpected(rows.error());
        for (const HistoryRow &row : *rows)
            use(row);
        return {};
    }
    // One statement serves every combination of filters. Rows of different series come mixed in
    // order of time, and those of the same millisecond in order of series id, which keeps the
    // output stable.
    const QByteArray sql = QByteArray(rowColumns) +
                           " FROM observations AS o JOIN series AS s ON s.id = o.series"
                           " WHERE o.observed_at >= ?1 AND (?2 = '' OR s.provider = ?2)"
                           " AND (?3 = '' OR s.reading_id = ?3) AND (?4 IS NULL OR s.account = ?4)"
                           " ORDER BY o.observed_at, s.id";
    SqliteResult<SqliteStatement> query = m_database->prepare(sql.constData());
    if (!query)
        return std::unexpected(query.error());
    query->bind(1, filter.since.toMSecsSinceEpoch());
    query->bind(2, filter.provider);
    query->bind(3, filter.id);
    // Left unbound, the parameter is NULL to SQLite, and the IS NULL test then lets every account
    // through.
    if (filter.account)
        query->bind(4, *filter.account);
    return eachRow(*query, use);
}

// Holds the whole result in memory. After an error the rows read so far are dropped, so a caller
// never takes a part for the whole.
SqliteResult<QList<HistoryRow>> HistoryDatabase::rows(const HistoryQuery &filter)
{
    QList<HistoryRow> result;
    if (const SqliteResult<void> done =
            forEachRow(filter, [&result](const HistoryRow &row) { result.append(row); });
        !done)
        return std::unexpected(done.error());
    return result;
}

// Without an account the rows of all accounts come back together, so this form takes the general
// query and not the kept statement of seriesRows().
SqliteResult<QList<HistoryRow>> HistoryDatabase::rows(const QString &provider, const QString &id,
                                                      const QDateTime &since)
{
    return rows(HistoryQuery{provider, std::nullopt, id, since});
}

SqliteResult<QList<HistoryRow>> HistoryDatabase::seriesRows(const QString &provider, const QString &account,
                                                            const QString &id, const QDateTime &since)
{
    // Read through the key (series, time): after each refresh every reading's rows are, and a scan
    // of all rows per reading would grow with the square of the readings.
    if (!m_seriesRows) {
        // The parameters ?1 to ?4 mean the same as in forEachRow(): time, provider, id and
        // account.
        const QByteArray sql = QByteArray(rowColumns) +
                               " FROM series AS s JOIN observations AS o ON o.series = s.id"
                               " WHERE s.provider = ?2 AND s.account = ?4 AND s.reading_id = ?3"
                               " AND o.observed_at >= ?1 ORDER BY o.observed_at";
        SqliteResult<SqliteStatement> prepared = m_database->prepare(sql.constData());
        if (!prepared)
            return std::unexpected(prepared.error());
        m_seriesRows = std::move(*prepared);
    }
    // All four are bound anew at each call, because a reset keeps the earlier values and the last
    // caller's would otherwise remain.
    m_seriesRows->bind(1, since.toMSecsSinceEpoch());
    m_seriesRows->bind(2, provider);
    m_seriesRows->bind(3, id);
    m_seriesRows->bind(4, account);
    QList<HistoryRow> result;
    if (const SqliteResult<void> done =
            eachRow(*m_seriesRows, [&result](const HistoryRow &row) { result.append(row); });
        !done)
        return std::unexpected(done.error());
    return result;
}

// Deletes observations older than keptDays and then the series left without any. The result counts
// observations only, and a row exactly keptDays old stays, because the comparison is strict.
SqliteResult<int> HistoryDatabase::prune(const QDateTime &now)
{
    SqliteResult<SqliteStatement> remove =
        m_database->prepare("DELETE FROM observations WHERE observed_at < ?1");
    if (!remove)
        return std::unexpected(remove.error());
    remove->bind(1, now.addDays(-keptDays).toMSecsSinceEpoch());
    if (const SqliteResult<void> done = remove->run(); !done)
        return std::unexpected(done.error());
    // Read before the next DELETE, which would replace the count with its own.
    const int removed = sqlite3_changes(m_database->handle());
    // Runs second, so that it also catches a series whose last observation has just gone. If such
    // a reading returns, record() makes its series again.
    if (const SqliteResult<void> done = m_database->execute(
            "DELETE FROM series WHERE NOT EXISTS (SELECT 1 FROM observations WHERE series = series.id)");
        !done)
        return std::unexpected(done.error());
    return removed;
}

// Deleting only marks pages as free, so VACUUM then rewrites the file without them, and the
// truncating checkpoint moves the -wal into the main file and cuts it to zero length. The
// observations go first because they refer to the series.
SqliteResult<void> HistoryDatabase::clear()
{
    SqliteDatabase &db = *m_database;
    if (const SqliteResult<void> done = db.execute("DELETE FROM observations; DELETE FROM series"); !done)
        return done;
    // SQLite refuses to VACUUM inside a transaction or while another statement of this connection
    // is in progress, so the kept statements have to be reset by now.
    if (const SqliteResult<void> done = db.execute("VACUUM"); !done)
        return done;
    return db.execute("PRAGMA wal_checkpoint(TRUNCATE)");
}

// Gives back what the connection's page cache can spare; the connection and its prepared
// statements stay usable.
void HistoryDatabase::releaseMemory()
{
    sqlite3_db_release_memory(m_database->handle());
}

// SQLite allows this call from another thread as long as the connection stays open. The running
// statement ends with SQLITE_INTERRUPT, and with nothing running the call has no effect. A wait in
// BusyWait watches its stop flag instead.
void HistoryDatabase::interrupt()
{
    sqlite3_interrupt(m_database->handle());
}
