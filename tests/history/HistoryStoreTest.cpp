// SPDX-License-Identifier: MIT
#include "HistoryStore.h"
#include "HistoryTestSupport.h"
#include "SettableClock.h"
#include "TestSupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstring>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace HistoryTestSupport;

namespace {

// Waits for the store's work, then runs the events queued for the test's thread, so results posted
// back to it are in place before a test compares state or points. A QVERIFY that fails here
// returns from this helper alone; the calling test goes on with its next line.
void settle(HistoryStore &store)
{
    QVERIFY(store.waitForPendingWork());
    QCoreApplication::processEvents();
}

// Keeps the permission bits and drops the file type from st_mode. A file that can't be read with
// stat gives 0, so comparing with 0600 also fails when the file is missing.
uint mode(const QString &file)
{
    struct stat status {};
    return ::stat(QFile::encodeName(file).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// How many transactions the -wal holds: a frame that ends one records the database's size.
int committedTransactions(const QString &path)
{
    const QByteArray wal = TestSupport::readAll(path + u"-wal"_s);
    // The -wal starts with a 32-byte header, whose big-endian page size is at offset 8. Anything
    // shorter holds no frame to count, and reading the size from it would run past the data.
    if (wal.size() < 32)
        return 0;
    const qsizetype pageSize = qFromBigEndian<quint32>(wal.constData() + 8);
    int commits = 0;
    // Each frame is a 24-byte header and one page. With 4096-byte pages a frame takes 4120 bytes,
    // so a file of 8272 bytes has frames at 32 and 4152. The condition leaves out a last frame
    // that is cut short. The field at offset 4 is zero in frames that don't end a transaction.
    for (qsizetype frame = 32; frame + 24 + pageSize <= wal.size(); frame += 24 + pageSize)
        commits += qFromBigEndian<quint32>(wal.constData() + frame + 4) != 0 ? 1 : 0;
    return commits;
}

} // namespace

// Each test builds a HistoryStore on m_path, records readings, calls settle and then checks two
// sides: what the store reports (state, points, texts) and what the file holds, read by path apart
// from the store. The role decides much of the outcome: an application store replaces a damaged
// file, while a command store leaves it as it is and pauses.
class HistoryStoreTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // The Quotaglass folder in this path is not made by init. Tests that create the file with
    // mkfifo, raw SQLite or a copied fixture call mkpath first, since none of these creates a
    // parent folder.
    QString m_path;

private Q_SLOTS:
    // Qt Test calls this before each test function and each of its data rows. Assigning the new
    // directory destroys the previous QTemporaryDir, which removes its files, so no history
    // carries over from one run to the next.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_path = m_dir->filePath(u"Quotaglass/history.sqlite3"_s);
    }

    void writesOnItsWorkerAndKeepsPoints()
    {
        SettableClock clock(QDateTime::currentDateTimeUtc());
        HistoryStore store(m_path, HistoryStore::Role::command, clock);
        QDateTime now = clock.now();
        const QDateTime reset = now.addSecs(3600);
        // Five readings one minute apart, 90 down to 86 percent, share one reset time. The clock
        // moves along with them, so each reading is recorded at the store's current time.
        for (int minute = 0; minute < 5; ++minute) {
            now = now.addSecs(60);
            clock.set(now);
            store.record(QuotaProvider::codex, {reading(u"primary"_s, 90 - minute, reset, 300)}, now);
        }
        settle(store);
        QCOMPARE(store.state(), HistoryStore::State::writing);
        QCOMPARE(store.statusText(), std::nullopt);
        const QList<HistoryPoint> points = store.points(QuotaProvider::codex, u"primary"_s);
        QCOMPARE(points.size(), 5);
        QCOMPARE(points.first().remainingPercent, 90.0);
        QCOMPARE(points.last().remainingPercent, 86.0);
        // Same series name under another provider: points must be looked up by provider as well as
        // by name.
        QVERIFY(store.points(QuotaProvider::claude, u"primary"_s).isEmpty());

        QFuture<QList<HistoryRow>> rows = store.rows(QuotaProvider::codex, now.addDays(-1));
        // result() blocks until the future has finished, so rows need no settle before the
        // comparison.
        QCOMPARE(rows.result().size(), 5);
        QVERIFY(store.rows(QuotaProvider::gemini, now.addDays(-1)).result().isEmpty());

        // The spy is created after the recorded readings have settled, so the signals it counts
        // come from clear.
        QSignalSpy changed(&store, &HistoryStore::changed);
        store.clear();
        settle(store);
        QVERIFY(!changed.isEmpty());
        QVERIFY(store.points(QuotaProvider::codex, u"primary"_s).isEmpty());
        QVERIFY(allRows(m_path).isEmpty());
    }

    void applicationSetsADamagedFileAside()
    {
        // The text has no SQLite header, so SQLite can't take the file for a database. The junk
        // -wal beside it must move too: left in place, it would sit next to the new database under
        // the name SQLite expects for its log.
        TestSupport::writeFile(m_path, QByteArray("not a database at all\n").repeated(100));
        TestSupport::writeFile(m_path + u"-wal"_s, QByteArray("junk"));
        HistoryStore store(m_path, HistoryStore::Role::application);
        settle(store);
        const QStringList aside =
            QDir(QFileInfo(m_path).path()).entryList({u"history.sqlite3.corrupt-*"_s}, QDir::Files);
        // Entries are sorted by name, and a bare name sorts before names that extend it. So the
        // first is the database itself and the third its -wal; the one between them is just
        // counted.
        QCOMPARE(aside.size(), 3);
        QVERIFY(aside.first().endsWith(u'Z'));
        QCOMPARE(aside[2], aside.first() + u"-wal"_s);
        QCOMPARE(TestSupport::readAll(QFileInfo(m_path).path() + u'/' + aside[2]), QByteArray("junk"));
        store.record(QuotaProvider::gemini, {reading(u"flash"_s, 10)}, QDateTime::currentDateTimeUtc());
        settle(store);
        QCOMPARE(store.state(), HistoryStore::State::writing);
        // A single row shows that the reading went into a new database at the old path, after the
        // damaged one had been moved.
        QCOMPARE(allRows(m_path).size(), 1);
    }

    void commandNeverSetsAside()
    {
        const QByteArray junk = QByteArray("not a database at all\n").repeated(100);
        TestSupport::writeFile(m_path, junk);
        HistoryStore store(m_path, HistoryStore::Role::command);
        store.record(QuotaProvider::gemini, {reading(u"flash"_s, 10)}, QDateTime::currentDateTimeUtc());
        settle(store);
        QCOMPARE(TestSupport::readAll(m_path), junk);
        // The folder must hold the one original file: no set-aside copy and no -wal or -shm left
        // by an attempt to open it.
        QCOMPARE(QDir(QFileInfo(m_path).path()).entryList(QDir::Files), QStringList{u"history.sqlite3"_s});
    }

    // Both journal modes are tried because a database marked for write-ahead logging makes an
    // ordinary connection create -wal and -shm files, even for reading. The test expects neither.
    void newerFileIsShownAndNotWritten_data()
    {
        QTest::addColumn<QByteArray>("journalMode");
        QTest::newRow("rollback journal") << QByteArray("DELETE");
        QTest::newRow("write-ahead log") << QByteArray("WAL");
    }

    void newerFileIsShownAndNotWritten()
    {
        QFETCH(QByteArray, journalMode);
        // SQLite creates a missing file but not a missing folder.
        QDir().mkpath(QFileInfo(m_path).path());
        {
            // The block ends this connection before the bytes are read below. On the last close in
            // WAL mode SQLite copies the log into the main file and deletes it, so the saved bytes
            // are the whole database.
            SqliteDatabase newer = SqliteDatabase::open(m_path, SqliteDatabase::Access::readWrite).value();
            // Version 9 is above the store's own schema 3, and the table has a shape the store
            // doesn't use. The version has to decide the outcome, so the file is not treated as
            // damaged.
            const QByteArray sql = "PRAGMA journal_mode = " + journalMode +
                                   "; CREATE TABLE readings (x); PRAGMA user_version = 9";
            QVERIFY(newer.execute(sql.constData()).has_value());
        }
        const QByteArray before = TestSupport::readAll(m_path);
        HistoryStore store(m_path, HistoryStore::Role::application);
        settle(store);
        QCOMPARE(store.state(), HistoryStore::State::newerVersion);
        QCOMPARE(store.statusText(), u"Historie se neukládá: soubor je z novější verze Quotaglass."_s);
        // Recording and clearing are the two calls that would change the file. Both must leave the
        // state, the bytes and the folder's contents as they were.
        store.record(QuotaProvider::codex, {reading(u"primary"_s, 50)}, QDateTime::currentDateTimeUtc());
        store.clear();
        settle(store);
        QCOMPARE(store.state(), HistoryStore::State::newerVersion);
        QCOMPARE(TestSupport::readAll(m_path), before);
        QCOMPARE(QDir(QFileInfo(m_path).path()).entryList(QDir::Files), QStringList{u"history.sqlite3"_s});
    }

    void aFifoIsNoHistory_data()
    {
        QTest::addColumn<HistoryStore::Role>("role");
        QTest::addColumn<bool>("setAside");
        QTest::newRow("application") << HistoryStore::Role::application << true;
        QTest::newRow("command") << HistoryStore::Role::command << false;
    }

    // Opening a FIFO for reading normally blocks until someone opens it for writing, which nobody
    // does here. The store has to finish its work all the same, and each role then follows its
    // usual rule for a file that is no history.
    void aFifoIsNoHistory()
    {
        QFETCH(HistoryStore::Role, role);
        QFETCH(bool, setAside);
        QDir().mkpath(QFileInfo(m_path).path());
        QCOMPARE(::mkfifo(QFile::encodeName(m_path).constData(), 0600), 0);
        HistoryStore store(m_path, role);
        store.record(QuotaProvider::codex, {reading(u"primary"_s, 50)}, QDateTime::currentDateTimeUtc());
        settle(store);
        // QDir::Files lists regular files, so the moved FIFO shows up only with QDir::System.
        const QStringList aside =
            QDir(QFileInfo(m_path).path()).entryList({u"history.sqlite3.corrupt-*"_s}, QDir::System);
        if (setAside) {
            QCOMPARE(store.state(), HistoryStore::State::writing);
            QCOMPARE(aside.size(), 1);
            QCOMPARE(allRows(m_path).size(), 1);
        } else {
            QCOMPARE(store.state(), HistoryStore::State::paused);
            QCOMPARE(store.pauseReason(), u"not a regular file"_s);
            QVERIFY(aside.isEmpty());
            // The path still exists and is still no regular file, so the command neither replaced
            // nor removed the FIFO.
            QVERIFY(QFileInfo::exists(m_path) && !QFileInfo(m_path).isFile());
        }
    }

    // Each row takes a valid file of the given version, runs the SQL in change on it and names the
    // damage text expected in the store's message. Rows with an empty text are changes a user may
    // make, which must survive.
    void aSchemaNotOursIsDamage_data()
    {
        QTest::addColumn<HistoryStore::Role>("role");
        QTest::addColumn<int>("version"); // 2: the file an earlier version wrote; 3: ours, 300 rows
        QTest::addColumn<QByteArray>("change");
        QTest::addColumn<QString>("damage"); // none: the file is ours and written on
        const auto application = HistoryStore::Role::application;
        // With this trigger an insert succeeds and the rows are gone straight after, so a store
        // that looked just at the result of its write would report success while keeping nothing.
        const QByteArray emptying =
            "CREATE TRIGGER t AFTER INSERT ON observations BEGIN DELETE FROM observations; END";
        const QString trigger = u"soubor obsahuje trigger"_s;
        const auto shape = [](const char *table) {
            return u"tabulka %1 nemá tvar, jaký jí dává Quotaglass"_s.arg(QLatin1StringView(table));
        };
        QTest::newRow("a trigger that empties the history") << application << 3 << emptying << trigger;
        QTest::newRow("a trigger in a schema 2 file")
            << application << 2
            << QByteArray("CREATE TRIGGER t AFTER INSERT ON series BEGIN DELETE FROM observations; END")
            << trigger;
        QTest::newRow("the migration's table made by hand")
            << application << 2 << QByteArray("CREATE TABLE series_by_account (x)")
            << shape("series_by_account");
        // SQLite compares names without regard to case, and tables and views share one set of
        // names. The view would therefore collide with the migration's table, and the message
        // gives the name in lower case.
        QTest::newRow("its name taken by a view, in capitals")
            << application << 2 << QByteArray("CREATE VIEW SERIES_BY_ACCOUNT AS SELECT 1")
            << shape("series_by_account");
        QTest::newRow("schema 2 without its rows")
            << application << 2 << QByteArray("DROP TABLE observations") << shape("observations");
        QTest::newRow("a column more in a table of ours")
            << application << 3 << QByteArray("ALTER TABLE series ADD COLUMN note TEXT") << shape("series");
        QTest::newRow("a negative schema version")
            << application << 3 << QByteArray("PRAGMA user_version = -1")
            << u"soubor má zápornou verzi schématu"_s;
        // A view and an index add no step to an insert that could change the stored rows, so they
        // don't count as damage, unlike a trigger.
        QTest::newRow("the user's view and index")
            << application << 3
            << QByteArray("CREATE VIEW readings AS SELECT name, observed_at FROM series"
                          " JOIN observations ON series.id = observations.series;"
                          " CREATE INDEX by_time ON observations (observed_at)")
            << QString();
        QTest::newRow("the user's view of schema 2's series, migrated")
            << application << 2
            << QByteArray("CREATE VIEW readings AS SELECT provider, name FROM series;"
                          " CREATE INDEX by_time ON observations (observed_at)")
            << QString();
        QTest::newRow("a command and a trigger") << HistoryStore::Role::command << 3 << emptying << trigger;
    }

    void aSchemaNotOursIsDamage()
    {
        QFETCH(HistoryStore::Role, role);
        QFETCH(int, version);
        QFETCH(QByteArray, change);
        QFETCH(QString, damage);
        if (version == 2) {
            QDir().mkpath(QFileInfo(m_path).path());
            QVERIFY(QFile::copy(
                qEnvironmentVariable("QUOTAGLASS_TEST_FIXTURES") + u"/history-schema2.sqlite3"_s, m_path));
            // QFile::copy also copies permissions, so a read-only fixture would give a file the
            // test couldn't change.
            QVERIFY(QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner));
        } else {
            // The readings are one minute apart, and i % 100 keeps the percentages from 0 to 99.
            // This connection ends with the block, before the file is changed.
            HistoryDatabase database = open(m_path);
            for (int i = 0; i < 300; ++i)
                database.record(u"codex"_s, {reading(u"primary"_s, i % 100)}, start().addSecs(i * 60));
        }
        // Counted before the change is made, because one of the changes drops the observations
        // table.
        const qsizetype rows = allRows(m_path).size();
        {
            // A raw connection makes the change, so it passes no check of HistoryDatabase. It
            // closes before the bytes are saved, which makes them the state the store will find.
            SqliteDatabase raw = SqliteDatabase::open(m_path, SqliteDatabase::Access::readWrite).value();
            QVERIFY(raw.execute(change.constData()).has_value());
        }
        const QByteArray before = TestSupport::readAll(m_path);

        // The last of the 300 readings is 299 minutes after start(), so a clock one day on puts
        // the new reading later than those.
        SettableClock clock(start().addDays(1));
        StandardErrorCapture errors;
        {
            HistoryStore store(m_path, role, clock);
            store.record(QuotaProvider::gemini, {reading(u"flash"_s, 10)}, clock.now());
            settle(store);
            // Only a command facing damage pauses. An application store ends up writing either
            // way, to the same file or to a new one, so the checks after the block tell those
            // cases apart.
            const bool refused = role == HistoryStore::Role::command && !damage.isEmpty();
            QCOMPARE(store.state(), refused ? HistoryStore::State::paused : HistoryStore::State::writing);
            if (refused)
                QCOMPARE(store.pauseReason(), damage);
        }
        const QString said = QString::fromUtf8(errors.text());
        const QString folder = QFileInfo(m_path).path();
        const QStringList aside = QDir(folder).entryList({u"history.sqlite3.corrupt-*"_s}, QDir::Files);
        if (damage.isEmpty()) {
            QVERIFY(aside.isEmpty());
            QCOMPARE(said, QString());
            // The old rows are kept, through a migration where the file was schema 2, and the one
            // new reading is added.
            QCOMPARE(allRows(m_path).size(), rows + 1);
            HistoryDatabase database = open(m_path);
            QCOMPARE(database.connection()
                         .integer("SELECT count(*) FROM sqlite_master WHERE name IN ('readings', 'by_time')")
                         .value(),
                     2);
            // The view must still give rows, not merely exist: it reads tables that a migration
            // may have rebuilt.
            QVERIFY(database.connection().integer("SELECT count(*) FROM readings").value() > 0);
        } else if (role == HistoryStore::Role::command) {
            // A command never moves the file; it writes nothing to it either.
            QVERIFY(aside.isEmpty());
            QCOMPARE(TestSupport::readAll(m_path), before);
        } else {
            QVERIFY(!aside.isEmpty());
            const QString target = folder + u'/' + aside.first();
            // The damaged file is kept byte for byte under its new name, change included, so
            // nothing was written to it before it was moved.
            QCOMPARE(TestSupport::readAll(target), before);
            QCOMPARE(allRows(m_path).size(), 1);
            QCOMPARE(
                said,
                u"quotaglass: soubor historie %1 je poškozený (%2): odložen jako %3, začíná nová historie.\n"_s
                    .arg(m_path, damage, target));
        }
    }

    void writersTightenAnOpenFile_data()
    {
        QTest::addColumn<HistoryStore::Role>("role");
        QTest::newRow("application") << HistoryStore::Role::application;
        QTest::newRow("command") << HistoryStore::Role::command;
    }

    void writersTightenAnOpenFile()
    {
        QFETCH(HistoryStore::Role, role);
        // Another connection keeps the -wal and -shm in place while the store opens the file.
        HistoryDatabase other = open(m_path);
        // A first write makes sure the -wal exists, so that chmod below has three files to work
        // on.
        QCOMPARE(other.record(u"gemini"_s, {reading(u"pro"_s, 10)}, start()), 1);
        for (const QString &file : QStringList{m_path, m_path + u"-wal"_s, m_path + u"-shm"_s})
            QCOMPARE(::chmod(QFile::encodeName(file).constData(), 0644), 0);
        HistoryStore store(m_path, role);
        store.record(QuotaProvider::codex, {reading(u"primary"_s, 50)}, QDateTime::currentDateTimeUtc());
        settle(store);
        QCOMPARE(store.state(), HistoryStore::State::writing);
        // A new database would get its mode on creation; here three existing files, two of them
        // held by another connection, must go from 0644 to 0600.
        for (const QString &file : QStringList{m_path, m_path + u"-wal"_s, m_path + u"-shm"_s})
            QCOMPARE(mode(file), 0600u);
    }

    void commandWritesOnceAndGivesUpOnALock()
    {
        // This connection stays open to the end of the test. Without it, the store's close would
        // be the last one, SQLite would delete the -wal, and the second count of transactions
        // would find nothing.
        HistoryDatabase other = open(m_path);
        QCOMPARE(other.record(u"gemini"_s, {reading(u"pro"_s, 10)}, start()), 1);
        const int before = committedTransactions(m_path);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        {
            HistoryStore store(m_path, HistoryStore::Role::command);
            store.record(QuotaProvider::codex, {reading(u"primary"_s, 50)}, now);
            store.record(QuotaProvider::claude, {reading(u"session"_s, 40)}, now.addMSecs(5));
            store.record(QuotaProvider::gemini, {reading(u"flash"_s, 30)}, now.addMSecs(9));
            settle(store);
            QCOMPARE(store.state(), HistoryStore::State::writing);
            QCOMPARE(store.points(QuotaProvider::claude, u"session"_s).size(), 1);
        }
        // Three readings for different providers, recorded within 9 milliseconds, must end in a
        // single commit. The four rows are these three and the one from the other connection.
        QCOMPARE(committedTransactions(m_path), before + 1);
        QCOMPARE(allRows(m_path).size(), 4);

        // BEGIN IMMEDIATE takes the write lock at once, without a write. The store's own attempt
        // then fails, and the pause reason is SQLite's own text for a busy database.
        QVERIFY(other.connection().execute("BEGIN IMMEDIATE").has_value());
        HistoryStore store(m_path, HistoryStore::Role::command);
        store.record(QuotaProvider::codex, {reading(u"primary"_s, 49)}, now.addSecs(60));
        settle(store);
        QCOMPARE(store.state(), HistoryStore::State::paused);
        QCOMPARE(store.pauseReason(), u"database is locked"_s);
        QVERIFY(other.connection().execute("COMMIT").has_value());
        // The lock is free again, yet the count stays at four: the reading the store gave up on
        // has not been written.
        QCOMPARE(allRows(m_path).size(), 4);
    }

    void aStoppedStoreGetsNoLateResults()
    {
        // The worker waits for a lock the test holds when its store ends: it is told to stop, and
        // what it finishes afterwards reaches no store.
        HistoryDatabase other = open(m_path);
        QVERIFY(other.connection().execute("BEGIN IMMEDIATE").has_value());
        for (int round = 0; round < 5; ++round) {
            auto store = std::make_unique<HistoryStore>(m_path, HistoryStore::Role::application);
            QSignalSpy changed(store.get(), &HistoryStore::changed);
            store->record(QuotaProvider::codex, {reading(u"primary"_s, round)}, start().addSecs(round));
            store.reset();
            QVERIFY(changed.isEmpty());
            // Runs the event loop once after the store is gone, so a result posted late would be
            // delivered now and show up as a fault in this round.
            QTest::qWait(0);
        }
        QVERIFY(other.connection().execute("COMMIT").has_value());
        // The lock was held through the five rounds, so none of their readings could be committed,
        // and none may follow once it is released.
        QVERIFY(allRows(m_path).isEmpty());
    }

    // Two readings share provider and series name and differ in the account. Leaving out the
    // account means different things in the two queries: points then gives the series recorded
    // without one, 70 percent, while rows gives both accounts' rows.
    void accountsKeepTheirOwnPoints()
    {
        HistoryStore store(m_path, HistoryStore::Role::application);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        store.record(QuotaProvider::codex, {reading(u"primary"_s, 70)}, now.addSecs(-120));
        store.record(QuotaProvider::codex, {reading(u"primary"_s, 20)}, now.addSecs(-60), u"a1b2c3d4"_s);
        settle(store);
        QCOMPARE(store.points(QuotaProvider::codex, u"primary"_s).size(), 1);
        QCOMPARE(store.points(QuotaProvider::codex, u"primary"_s).first().remainingPercent, 70.0);
        QCOMPARE(store.points(QuotaProvider::codex, u"primary"_s, u"a1b2c3d4"_s).first().remainingPercent,
                 20.0);
        QCOMPARE(store.rows(QuotaProvider::codex, now.addDays(-1)).result().size(), 2);
        const QList<HistoryRow> work =
            store.rows(QuotaProvider::codex, now.addDays(-1), u"a1b2c3d4"_s).result();
        QCOMPARE(work.size(), 1);
        QCOMPARE(work.first().account, u"a1b2c3d4"_s);
    }

    void readOnlyFolderPausesUntilAWriteSucceeds()
    {
        const QString folder = QFileInfo(m_path).path();
        LockedFolder locked(folder);
        // Where the folder can't be locked, the writes would succeed and the checks below would
        // fail for no reason in the store, so the test is skipped.
        if (!locked.isLocked())
            QSKIP("no private mount namespace here");
        HistoryStore store(m_path, HistoryStore::Role::application);
        settle(store);
        // Nothing has been recorded yet: the store finds out that it can't write when it opens the
        // file.
        QCOMPARE(store.state(), HistoryStore::State::paused);
        // The expected text comes from the error number this way of locking produces, in the
        // system's own wording, so the test isn't tied to one error.
        const QString reason = QString::fromLocal8Bit(std::strerror(locked.expectedErrno()));
        QCOMPARE(store.statusText(), u"Historie se neukládá: "_s + reason);
        store.record(QuotaProvider::claude, {reading(u"session"_s, 80)}, QDateTime::currentDateTimeUtc());
        settle(store);
        QCOMPARE(store.state(), HistoryStore::State::paused);

        locked.unlock();
        // Unlocking alone tells the store nothing; the next record makes it try again and leave
        // the paused state.
        store.record(QuotaProvider::claude, {reading(u"session"_s, 79)}, QDateTime::currentDateTimeUtc());
        settle(store);
        QCOMPARE(store.state(), HistoryStore::State::writing);
        QCOMPARE(store.statusText(), std::nullopt);
        // One row remains of the two readings: the 80 percent recorded during the pause is not
        // kept for later, and the 79 percent is what gets written.
        QCOMPARE(allRows(m_path).size(), 1);
    }
};

// The .moc include after this line is needed because the class with Q_OBJECT is defined in a
// source file, so its generated code must be compiled where the class is visible.
QUOTAGLASS_REGISTER_TEST(HistoryStoreTest)
#include "HistoryStoreTest.moc"
