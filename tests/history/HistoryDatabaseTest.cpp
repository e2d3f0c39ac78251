// SPDX-License-Identifier: MIT
#include "HistoryDatabase.h"
#include "HistoryTestSupport.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>

using namespace Qt::StringLiterals;
using namespace HistoryTestSupport;

// Exercises the quota history store on real SQLite files: what gets written, how old, newer,
// damaged and odd files are opened, and what pruning and clearing leave. Qt Test calls init()
// before each test and each data row, so every case starts in an empty temporary folder and shares
// nothing but the path. A typical case records readings through one connection, then checks the
// rows with a helper that takes the path, or looks at the file's bytes and neighbours. Inner
// scopes matter: they close a connection before the file is damaged, compared or opened again.
class HistoryDatabaseTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Points into a folder that does not exist yet. Cases that open the store first rely on it to
    // create that folder; cases that put a file there themselves must call mkpath() first.
    QString m_path;

private Q_SLOTS:
    // Replacing the pointer deletes the previous case's folder with all its files, so no
    // connection to them may outlive its test function.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_path = m_dir->filePath(u"Quotaglass/history.sqlite3"_s);
    }

    // The checks run while the connection is open, because SQLite normally deletes the -wal file
    // when the last connection closes. The record before them makes sure that something has been
    // written to the log.
    void fileIsPrivateAndInWalMode()
    {
        HistoryDatabase database = open(m_path);
        QCOMPARE(database.record(u"codex"_s, {reading(u"primary"_s, 40)}, start()), 1);
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(m_path).constData(), &status), 0);
        QCOMPARE(status.st_mode & 0777, 0600u);
        QCOMPARE(::stat(QFile::encodeName(m_path + u"-wal"_s).constData(), &status), 0);
        QCOMPARE(status.st_mode & 0777, 0600u);
        QCOMPARE(database.connection().text("PRAGMA journal_mode").value_or(QString()), u"wal"_s);
        // SQLite reports the synchronous setting as a number: 1 is NORMAL. The fallback of -1
        // makes a failed query fail the comparison too.
        QCOMPARE(database.connection().integer("PRAGMA synchronous").value_or(-1), 1);
        QCOMPARE(database.userVersion(), HistoryDatabase::schemaVersion);
    }

    // Each row gives a second reading, its delay after the first, and whether it must be stored.
    // The first is always 40 percent, resetting three hours after the start, with a 300 minute
    // window.
    void writeRule_data()
    {
        QTest::addColumn<QuotaReading>("next");
        QTest::addColumn<qint64>("laterSeconds");
        QTest::addColumn<bool>("written");

        const QDateTime reset = start().addSecs(3 * 3600);
        const QuotaReading same = reading(u"primary"_s, 40, reset, 300);
        QuotaReading amount = same;
        amount.remainingAmount = 12;
        // A reading that says nothing new is dropped. The rows below change one thing at a time,
        // so a failure names the part of the rule that moved.
        QTest::newRow("unchanged a minute later") << same << 60ll << false;
        QTest::newRow("value changed") << reading(u"primary"_s, 39.5, reset, 300) << 60ll << true;
        QTest::newRow("amount appeared") << amount << 60ll << true;
        // Reset times may wobble: a shift of 59 s either way counts as the same reset, while 61 s
        // either way makes a new row. The exact limit of 60 s is not pinned here.
        QTest::newRow("reset jittered 59 s later")
            << reading(u"primary"_s, 40, reset.addSecs(59), 300) << 60ll << false;
        QTest::newRow("reset jittered 59 s earlier")
            << reading(u"primary"_s, 40, reset.addSecs(-59), 300) << 60ll << false;
        QTest::newRow("reset moved 61 s")
            << reading(u"primary"_s, 40, reset.addSecs(61), 300) << 60ll << true;
        QTest::newRow("reset moved back 61 s")
            << reading(u"primary"_s, 40, reset.addSecs(-61), 300) << 60ll << true;
        QTest::newRow("reset gone") << reading(u"primary"_s, 40, std::nullopt, 300) << 60ll << true;
        // Even an unchanged reading is stored again after a while, so that a flat stretch still
        // has points. The limit lies between 29 and 31 minutes.
        QTest::newRow("unchanged for 29 minutes") << same << 29 * 60ll << false;
        QTest::newRow("unchanged for 31 minutes") << same << 31 * 60ll << true;
        QTest::newRow("another reading") << reading(u"secondary"_s, 40, reset, 300) << 60ll << true;
    }

    // Stores a first reading for one provider, then offers the second to another provider and to
    // the first. Only the last answer depends on the data row, since the other provider has no
    // earlier row to compare with.
    void writeRule()
    {
        QFETCH(QuotaReading, next);
        QFETCH(qint64, laterSeconds);
        QFETCH(bool, written);

        HistoryDatabase database = open(m_path);
        const QuotaReading first = reading(u"primary"_s, 40, start().addSecs(3 * 3600), 300);
        QCOMPARE(database.record(u"codex"_s, {first}, start()), 1);
        // The same reading of another provider is another reading.
        QCOMPARE(database.record(u"claude"_s, {next}, start().addSecs(laterSeconds)), 1);
        QCOMPARE(database.record(u"codex"_s, {next}, start().addSecs(laterSeconds)), written ? 1 : 0);
        const QList<HistoryRow> rows = allRows(m_path);
        // The first row and the other provider's row are always there, which makes two; a stored
        // second reading makes three.
        QCOMPARE(rows.size(), written ? 3 : 2);
        if (written) {
            // Both rows stored at the later time hold the same values, so these checks do not
            // depend on which of the two comes last.
            QCOMPARE(rows.last().id, next.id);
            QCOMPARE(rows.last().remainingPercent, next.remainingPercent);
            QCOMPARE(rows.last().remainingAmount, next.remainingAmount);
            QCOMPARE(rows.last().resetsAt, next.resetsAt);
            QCOMPARE(rows.last().observedAt, start().addSecs(laterSeconds));
        }
    }

    // Lists the values recorded at one and the same instant and the values that must remain. In
    // the last row 40, 39, 40 leaves 40 and 39: the third matches a row already kept, though not
    // the latest one.
    void fetchesAtOneMillisecond_data()
    {
        QTest::addColumn<QList<double>>("percents"); // each written by a connection of its own
        QTest::addColumn<QList<double>>("kept");     // the rows' values, one millisecond apart
        QTest::newRow("the same observation twice") << QList<double>{40, 40} << QList<double>{40};
        QTest::newRow("two fetches") << QList<double>{40, 39} << QList<double>{40, 39};
        QTest::newRow("three fetches") << QList<double>{40, 39, 38} << QList<double>{40, 39, 38};
        QTest::newRow("the third as the first") << QList<double>{40, 39, 40} << QList<double>{40, 39};
    }

    // Processes that fetched at the same instant each keep their reading.
    void fetchesAtOneMillisecond()
    {
        QFETCH(QList<double>, percents);
        QFETCH(QList<double>, kept);
        const QDateTime reset = start().addSecs(3 * 3600);
        // The connection closes at the end of each pass, so the next one can learn of earlier
        // readings only from the file, as a separate process would.
        for (const double percent : percents) {
            HistoryDatabase database = open(m_path);
            // Checks only that the call succeeded. A repeated observation stores no row, and that
            // is a success as well.
            QVERIFY(database.record(u"gemini"_s, {reading(u"pro"_s, percent, reset, 300)}, start()));
        }
        const QList<HistoryRow> rows = allRows(m_path);
        QCOMPARE(rows.size(), kept.size());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows[i].remainingPercent, std::optional(kept[i]));
            // A different reading at a taken instant moves to the next free millisecond: with 40,
            // 39, 38 the rows stand at 0, 1 and 2 ms after the start.
            QCOMPARE(rows[i].observedAt, start().addMSecs(i));
            QCOMPARE(rows[i].resetsAt, std::optional(reset));
        }
    }

    // Another process holds a new file's write lock for a moment as ours switches it to WAL: SQLite
    // refuses that switch at once, so the open must wait for the lock itself.
    void newFileWaitsForAnotherWriter()
    {
        // SQLite creates a missing file but not a missing folder, and here the plain connection
        // below comes before the store.
        QDir().mkpath(QFileInfo(m_path).path());
        sqlite3 *holder = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(m_path).constData(), &holder), SQLITE_OK);
        // BEGIN IMMEDIATE takes the write lock at once, without waiting for a first write, so the
        // lock is surely held before the store tries to open the file.
        QCOMPARE(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        // The lock is let go from a second thread because the open below blocks this one. The 200
        // ms leave it time to run into the lock.
        std::thread release([holder] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
        });
        SqliteResult<HistoryDatabase> database =
            HistoryDatabase::open(m_path, SqliteDatabase::Access::readWrite);
        // Join before closing the handle, which the thread still uses, and before the checks: a
        // failed check returns from the function, and destroying a thread not yet joined ends the
        // process.
        release.join();
        sqlite3_close(holder);
        QVERIFY2(database, qPrintable(database ? QString() : database.error().description()));
        QCOMPARE(database->connection().text("PRAGMA journal_mode").value_or(QString()), u"wal"_s);
        QCOMPARE(database->record(u"codex"_s, {reading(u"primary"_s, 40)}, start()), 1);
    }

    void rowsKeepWhatTheServerReported()
    {
        HistoryDatabase database = open(m_path);
        // One reading has all its fields and the other lacks what may be absent, so a missing
        // value must come back as missing and not as zero. 12.25 and 3.5 are exact in binary, so
        // comparing them for equality is sound.
        const QuotaReading full{u"weekly"_s, u"Týden, „vše“"_s, 12.25, 7, start().addDays(3), 10080};
        const QuotaReading bare{u"credits"_s, u"Kredity"_s, std::nullopt, 3.5, std::nullopt, std::nullopt};
        QCOMPARE(database.record(u"claude"_s, {full, bare}, start()), 2);
        const QList<HistoryRow> rows = database.rows(u"claude"_s, {}, start()).value();
        QCOMPARE(rows,
                 (QList<HistoryRow>{
                     {{full.id, full.name, 12.25, 7, start().addDays(3), 10080}, u"claude"_s, start(), {}},
                     {{bare.id, bare.name, std::nullopt, 3.5, std::nullopt, std::nullopt},
                      u"claude"_s,
                      start(),
                      {}}}));
        QVERIFY(database.rows(u"codex"_s, {}, start()).value().isEmpty());
        // The time is an inclusive lower bound: asking from the start finds the rows observed at
        // that instant, one second later finds none.
        QVERIFY(database.rows(u"claude"_s, {}, start().addSecs(1)).value().isEmpty());
    }

    void releasingMemoryFreesThePageCache()
    {
        // SQLite counts memory for the whole process, so the count is taken before the open and
        // the difference is what this connection added.
        const sqlite3_int64 before = sqlite3_memory_used();
        HistoryDatabase database = open(m_path);
        // Readings an hour apart whose values also differ from their neighbours, so the write rule
        // drops none and the history grows to 2000 rows.
        for (int i = 0; i < 2000; ++i)
            QCOMPARE(database.record(u"codex"_s, {reading(u"primary"_s, i % 100)}, start().addSecs(3600 * i)),
                     1);
        // Reading the whole history back fills the page cache, which gives the release below
        // something to free.
        QCOMPARE(database.rows(u"codex"_s, {}, start()).value().size(), 2000);
        database.releaseMemory();
        // Between writes the connection keeps its schema and its prepared statements. The pages it
        // read go back to the heap; no block of twenty pages (87 kB) stays with it from its first read.
        const sqlite3_int64 kept = sqlite3_memory_used() - before;
        // The limit of 65536 bytes is lower than the 87 kB block named above, so keeping even one
        // such block fails the test.
        QVERIFY2(kept < 64 * 1024, qPrintable(u"%1 bytes kept"_s.arg(kept)));
    }

    // Each row's value is its age in days, which shows which ones survived: 120 and 91 go, 89 and
    // 1 stay.
    void pruningKeepsNinetyDays()
    {
        HistoryDatabase database = open(m_path);
        const QDateTime now = start().addDays(200);
        // Goes from oldest to newest, so each record comes after the ones already stored.
        for (int days : {120, 91, 89, 1})
            QCOMPARE(database.record(u"gemini"_s, {reading(u"pro"_s, days)}, now.addDays(-days)), 1);
        QCOMPARE(database.prune(now), 2);
        const QList<HistoryRow> rows = allRows(m_path);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.first().remainingPercent, 89.0);
    }

    // Builds a version 1 file by hand and lets the store upgrade it on opening. The plain SQLite
    // wrapper is used for the first step because the store itself would create the current tables.
    void olderSchemaIsMigrated()
    {
        {
            SqliteDatabase old =
                SqliteDatabase::open(m_dir->filePath(u"old.sqlite3"_s), SqliteDatabase::Access::readWrite)
                    .value();
            QVERIFY(
                old.execute("CREATE TABLE readings (id INTEGER PRIMARY KEY, provider TEXT NOT NULL,"
                            " reading_id TEXT NOT NULL, name TEXT NOT NULL, observed_at INTEGER NOT NULL,"
                            " remaining_percent REAL, remaining_amount REAL, resets_at INTEGER,"
                            " duration_minutes INTEGER);"
                            " INSERT INTO readings VALUES (1, 'codex', 'primary', 'P', 1000, 55, NULL,"
                            " 90000000, 300), (2, 'codex', 'primary', 'Primary', 2000, 54, NULL, 90000000,"
                            " 300), (3, 'claude', 'primary', 'C', 1500, NULL, 7, NULL, NULL);"
                            " PRAGMA user_version = 1")
                    .has_value());
        }
        const QString path = m_dir->filePath(u"old.sqlite3"_s);
        // The upgrade happens inside this open; the scope above has already closed the connection
        // that wrote the old table.
        HistoryDatabase database = open(path);
        QCOMPARE(database.userVersion(), HistoryDatabase::schemaVersion);
        QVERIFY(!database.isNewer());
        // Asks the file itself as well, so that the new number is known to be stored and not only
        // held by the object.
        QCOMPARE(database.connection().integer("PRAGMA user_version").value(),
                 HistoryDatabase::schemaVersion);
        QCOMPARE(database.connection()
                     .integer("SELECT count(*) FROM sqlite_master WHERE name IN ('series', 'observations')")
                     .value(),
                 2);
        QCOMPARE(database.connection()
                     .integer("SELECT count(*) FROM sqlite_master WHERE name = 'readings'")
                     .value(),
                 0);
        // Every row kept; a reading's name is its latest.
        const auto at = [](qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC); };
        // Rows come back by time, not by their old ids: 1000, 1500, 2000 although 1500 was
        // inserted last. The codex row at 1000 was stored as P and now reads Primary, since the
        // name belongs to the series and not to the observation.
        QCOMPARE(
            allRows(path),
            (QList<HistoryRow>{
                {{u"primary"_s, u"Primary"_s, 55, std::nullopt, at(90000000), 300}, u"codex"_s, at(1000), {}},
                {{u"primary"_s, u"C"_s, std::nullopt, 7, std::nullopt, std::nullopt},
                 u"claude"_s,
                 at(1500),
                 {}},
                {{u"primary"_s, u"Primary"_s, 54, std::nullopt, at(90000000), 300},
                 u"codex"_s,
                 at(2000),
                 {}}}));
        // The write rule goes on from the migrated rows.
        QCOMPARE(database.record(u"codex"_s, {reading(u"primary"_s, 54, at(90000000), 300)}, at(62000)), 0);
        // Both calls come 60 s after the last codex row of 54 percent, with the same reset. 54
        // again is dropped and 53 is stored, so the migrated row serves as the one to compare
        // with.
        QCOMPARE(database.record(u"codex"_s, {reading(u"primary"_s, 53, at(90000000), 300)}, at(62000)), 1);
    }

    // A file with a higher version than the store knows must open for looking only: writes and
    // pruning fail, and its bytes stay as they were.
    void newerSchemaIsLeftUntouched()
    {
        const QString path = m_dir->filePath(u"newer.sqlite3"_s);
        {
            SqliteDatabase newer = SqliteDatabase::open(path, SqliteDatabase::Access::readWrite).value();
            QVERIFY(newer.execute("CREATE TABLE readings (x); PRAGMA user_version = 7").has_value());
        }
        // Taken once the writing connection is closed, so that the copy holds the finished file.
        const QByteArray before = TestSupport::readAll(path);
        {
            HistoryDatabase database = open(path);
            QVERIFY(database.isNewer());
            QCOMPARE(database.userVersion(), 7);
            // The same helper opens files for writing elsewhere in these tests; here the version
            // found in the file turns the connection into a read-only one.
            QVERIFY(database.connection().isReadOnly());
            QVERIFY(!database.record(u"codex"_s, {reading(u"primary"_s, 54)}, start()).has_value());
            QVERIFY(!database.prune(start()).has_value());
        }
        QCOMPARE(TestSupport::readAll(path), before);
        QVERIFY(!QFile::exists(path + u"-wal"_s));
    }

    // Pairs the bytes written over the file with the reason expected for setting it aside. Empty
    // damage and an empty reason stand for the case where the file must stay in place.
    void damagedFileIsSetAside_data()
    {
        QTest::addColumn<QByteArray>("damage");
        QTest::addColumn<QString>("reason"); // none: left where it is
        QTest::newRow("healthy") << QByteArray() << QString();
        QTest::newRow("not a database") << QByteArray("this is not a database, only text\n").repeated(200)
                                        << u"není to databáze SQLite"_s;
        QTest::newRow("damaged pages") << QByteArray(4096, '\x5a') << u"jeho stránky neprošly kontrolou"_s;
    }

    void damagedFileIsSetAside()
    {
        QFETCH(QByteArray, damage);
        QFETCH(QString, reason);
        {
            HistoryDatabase database = open(m_path);
            // Neighbouring values differ, as 99 is followed by 0, so all 400 are stored although
            // they are only a minute apart.
            for (int i = 0; i < 400; ++i)
                database.record(u"codex"_s, {reading(u"primary"_s, i % 100)}, start().addSecs(i * 60));
            // Moves everything from the log into the main file and empties the log. Otherwise good
            // pages in the log could hide the damage done to the main file.
            QVERIFY(database.connection().execute("PRAGMA wal_checkpoint(TRUNCATE)").has_value());
        }
        if (!damage.isEmpty()) {
            QFile file(m_path);
            // Opening for reading and writing keeps the content, which the damaged pages case
            // needs: it overwrites bytes 4096 to 8191 and leaves the rest, so the file still looks
            // like a database until its pages are checked.
            QVERIFY(file.open(QIODevice::ReadWrite));
            // Text replaces the whole file; pages replace the table's interior past the header page.
            if (damage.startsWith("this"))
                QVERIFY(file.resize(0));
            else
                QVERIFY(file.seek(4096));
            file.write(damage);
        }
        // A leftover companion file, placed here to see that it moves along with a damaged
        // database and does not stop a healthy one from being read.
        TestSupport::writeFile(m_path + u"-shm"_s, QByteArray(32768, '\0'));
        const QDateTime now(QDate(2026, 5, 1), QTime(8, 30, 15), Qt::UTC);
        const std::optional<HistoryDatabase::SetAside> aside =
            HistoryDatabase::setAsideIfDamaged(m_path, now);
        QCOMPARE(aside.has_value(), !reason.isEmpty());
        if (!aside) {
            QCOMPARE(allRows(m_path).size(), 400);
            return;
        }
        QCOMPARE(aside->reason, reason);
        const QString target = aside->path;
        // The name is built from the time passed in, in UTC: 1 May 2026, 08:30:15 becomes
        // 20260501T083015Z. A fixed time keeps the expected path exact.
        QCOMPARE(target, m_path + u".corrupt-20260501T083015Z"_s);
        QVERIFY(!QFile::exists(m_path));
        QVERIFY(!QFile::exists(m_path + u"-shm"_s));
        QVERIFY(QFile::exists(target));
        // The companion takes the new base name, so it still belongs to the moved file and cannot
        // be picked up by the fresh one.
        QVERIFY(QFile::exists(target + u"-shm"_s));
        QVERIFY(!QFile::exists(m_path + u"-wal"_s));
        // With the old name free, opening it starts an empty history, so the only row afterwards
        // is the one recorded here.
        HistoryDatabase fresh = open(m_path);
        QCOMPARE(fresh.record(u"codex"_s, {reading(u"primary"_s, 1)}, now), 1);
        QCOMPARE(allRows(m_path).size(), 1);
        QCOMPARE(integrity(m_path), u"ok"_s);
    }

    // Follows a version 2 file through three stages: read without migrating, upgraded by opening
    // for writing, then extended with a second account.
    void schemaTwoFileGetsAccountsWithoutLosingRows()
    {
        const QString fixture =
            qEnvironmentVariable("QUOTAGLASS_TEST_FIXTURES") + u"/history-schema2.sqlite3"_s;
        QDir().mkpath(QFileInfo(m_path).path());
        QVERIFY(QFile::copy(fixture, m_path));
        // A copy takes over the permissions of its source, which may be read-only, and the
        // migration has to write to it.
        QVERIFY(QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner));
        const char *observations = "SELECT * FROM observations ORDER BY series, observed_at";
        const QList<QStringList> before = rawTable(m_path, observations);
        // The columns are named one by one because the migration adds an account to this table;
        // selecting all of them would differ afterwards even with the old values intact.
        const QList<QStringList> seriesBefore =
            rawTable(m_path, "SELECT id, provider, reading_id, name FROM series");
        QCOMPARE(before.size(), 8);

        // Read as it is, before any migration: every row the default account's.
        {
            HistoryDatabase unmigrated =
                HistoryDatabase::open(m_path, SqliteDatabase::Access::readOnly).value();
            // Opening for reading leaves the version at 2, so the query has to work without the
            // account column. The empty account then matches all eight rows and a named one
            // matches none.
            QCOMPARE(unmigrated.userVersion(), 2);
            const QList<HistoryRow> rows = unmigrated.rows(HistoryQuery{{}, u""_s, {}, start()}).value();
            QCOMPARE(rows.size(), 8);
            QVERIFY(unmigrated.rows(HistoryQuery{{}, u"a1b2c3d4"_s, {}, start()}).value().isEmpty());
        }

        HistoryDatabase database = open(m_path);
        QCOMPARE(database.userVersion(), 3);
        QCOMPARE(rawTable(m_path, observations), before);
        QCOMPARE(rawTable(m_path, "SELECT id, provider, reading_id, name FROM series"), seriesBefore);
        QCOMPARE(database.connection().integer("SELECT count(*) FROM series WHERE account <> ''").value(), 0);
        const QList<HistoryRow> rows = allRows(m_path);
        QCOMPARE(rows.size(), 8);
        QCOMPARE(rows.first(),
                 (HistoryRow{{u"primary"_s, u"5h limit"_s, 80, std::nullopt, start().addSecs(5 * 3600), 300},
                             u"codex"_s,
                             start(),
                             u""_s}));

        // Two accounts of one provider keep two series of the same reading; the write rule goes on
        // from the default account's migrated rows.
        const QDateTime later = start().addSecs(1800);
        // The default account already has this value as its latest, so nothing is stored. The same
        // reading under the named account is stored, because that series has no row yet.
        QCOMPARE(
            database.record(u"codex"_s, {reading(u"primary"_s, 78, start().addSecs(5 * 3600), 300)}, later),
            0);
        QCOMPARE(database.record(u"codex"_s, {reading(u"primary"_s, 78, start().addSecs(5 * 3600), 300)},
                                 later, u"a1b2c3d4"_s),
                 1);
        QCOMPARE(database.rows(HistoryQuery{u"codex"_s, u"a1b2c3d4"_s, {}, start()}).value().size(), 1);
        // The default account's series still has its three rows, so the row of the other account
        // did not slip into it.
        QCOMPARE(database.seriesRows(u"codex"_s, u""_s, u"primary"_s, start()).value().size(), 3);
        QCOMPARE(
            database.seriesRows(u"codex"_s, u"a1b2c3d4"_s, u"primary"_s, start()).value().first().account,
            u"a1b2c3d4"_s);
        QCOMPARE(integrity(m_path), u"ok"_s);
    }

    void onlyARegularFileIsOpened_data()
    {
        QTest::addColumn<SqliteDatabase::Access>("access");
        QTest::newRow("read-write") << SqliteDatabase::Access::readWrite;
        QTest::newRow("read-only") << SqliteDatabase::Access::readOnly;
    }

    // Puts a named pipe where the database should be. Opening a pipe for reading can block until a
    // writer appears, so the store must look at the kind of file first. The refusal counts as
    // damage, which lets the pipe be set aside.
    void onlyARegularFileIsOpened()
    {
        QFETCH(SqliteDatabase::Access, access);
        QDir().mkpath(QFileInfo(m_path).path());
        QCOMPARE(::mkfifo(QFile::encodeName(m_path).constData(), 0600), 0);
        const SqliteResult<HistoryDatabase> opened = HistoryDatabase::open(m_path, access);
        QVERIFY(!opened);
        QVERIFY(opened.error().isDamage());
        QCOMPARE(opened.error().description(), u"not a regular file"_s);
        const std::optional<HistoryDatabase::SetAside> aside =
            HistoryDatabase::setAsideIfDamaged(m_path, start());
        QVERIFY(aside);
        // Something exists at the new path and it is not a regular file: the pipe itself was
        // moved, not copied or replaced.
        QVERIFY(QFileInfo(aside->path).exists() && !QFileInfo(aside->path).isFile());
        QCOMPARE(open(m_path).record(u"codex"_s, {reading(u"primary"_s, 1)}, start()), 1);
    }

    // A user version of 0 means that the file keeps the number the store gave it. The last column
    // says whether the rows are read back, which is left out for the newer files.
    void readingCreatesNothingBesideTheFile_data()
    {
        QTest::addColumn<int>("userVersion");
        QTest::addColumn<bool>("lockedFolder");
        QTest::addColumn<SqliteDatabase::Access>("access");
        QTest::addColumn<bool>("readable");
        QTest::newRow("newer file, for writing") << 9 << false << SqliteDatabase::Access::readWrite << false;
        QTest::newRow("newer file, for reading") << 9 << false << SqliteDatabase::Access::readOnly << false;
        QTest::newRow("read-only folder") << 0 << true << SqliteDatabase::Access::readOnly << true;
    }

    void readingCreatesNothingBesideTheFile()
    {
        QFETCH(int, userVersion);
        QFETCH(bool, lockedFolder);
        QFETCH(SqliteDatabase::Access, access);
        QFETCH(bool, readable);
        {
            HistoryDatabase database = open(m_path);
            QCOMPARE(database.record(u"codex"_s, {reading(u"primary"_s, 40)}, start()), 1);
            if (userVersion) {
                const QByteArray pragma = "PRAGMA user_version = " + QByteArray::number(userVersion);
                QVERIFY(database.connection().execute(pragma.constData()).has_value());
            }
        }
        const QString folder = QFileInfo(m_path).path();
        // Closing the last connection has removed the -wal and -shm files, so the folder starts
        // with the database alone and any extra name later comes from the open under test.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::System), QStringList{u"history.sqlite3"_s});
        const QByteArray before = TestSupport::readAll(m_path);
        // Left empty unless the row asks for a locked folder; declared out here so that the lock
        // outlasts the connection opened below.
        std::optional<LockedFolder> locked;
        if (lockedFolder) {
            locked.emplace(folder);
            if (!locked->isLocked())
                QSKIP("no private mount namespace here");
        }
        {
            SqliteResult<HistoryDatabase> database = HistoryDatabase::open(m_path, access);
            QVERIFY2(database, qPrintable(database ? QString() : database.error().description()));
            QCOMPARE(database->isNewer(), userVersion > HistoryDatabase::schemaVersion);
            if (readable)
                QCOMPARE(database->rows({}, {}, start()).value().size(), 1);
            // Must fail, not merely store nothing: a result of 0 rows would count as success. The
            // value also differs from the stored 40, so the write rule gives no reason to drop it.
            QVERIFY(!database->record(u"codex"_s, {reading(u"primary"_s, 30)}, start().addSecs(60)));
        }
        // Unlocked only after the connection has closed, so that closing is tried against the
        // read-only folder as well.
        if (locked)
            locked->unlock();
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::System), QStringList{u"history.sqlite3"_s});
        QCOMPARE(TestSupport::readAll(m_path), before);
    }

    // SQLite can leave deleted text in unused pages and in the log, where no query shows it. The
    // test therefore stores a name found nowhere else and searches the raw bytes for it.
    void clearingLeavesNothingBehind()
    {
        HistoryDatabase database = open(m_path);
        const QString marker = u"distinctive-reading-name"_s;
        for (int i = 0; i < 300; ++i)
            database.record(u"codex"_s, {QuotaReading{u"primary"_s, marker, double(i % 100), {}, {}, {}}},
                            start().addSecs(i * 60));
        QVERIFY(database.clear().has_value());
        QVERIFY(allRows(m_path).isEmpty());
        // The files are read while the connection is still open, since closing it could remove the
        // log before it is searched.
        for (const QString &file : {m_path, QString(m_path + u"-wal"_s)})
            QVERIFY2(!TestSupport::readAll(file).contains(marker.toUtf8()), qPrintable(file));
        // Clearing leaves a usable database: the same connection can record at once, and no
        // forgotten row makes the write rule refuse the reading.
        QCOMPARE(database.record(u"codex"_s, {reading(u"primary"_s, 5)}, start()), 1);
    }
};

// The moc include that follows is needed because a class with Q_OBJECT is defined in this source
// file and not in a header.
QUOTAGLASS_REGISTER_TEST(HistoryDatabaseTest)
#include "HistoryDatabaseTest.moc"
