// SPDX-License-Identifier: MIT
#include "HistoryStore.h"
#include "HistoryTestSupport.h"
#include "SettableClock.h"
#include "TestSupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace HistoryTestSupport;

namespace {

// A folder nobody may write to: a read-only mount where we are root (who ignores modes), else mode 0500.
class LockedFolder {
public:
    explicit LockedFolder(const QString &path) : m_path(path)
    {
        QDir().mkpath(path);
        if (::geteuid() == 0) {
            m_mounted = ::unshare(CLONE_NEWNS) == 0 &&
                        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                        ::mount("tmpfs", name(), "tmpfs", MS_RDONLY, "mode=0700") == 0;
        } else {
            ::chmod(name(), 0500);
        }
    }
    ~LockedFolder()
    {
        if (m_mounted)
            ::umount(name());
    }
    bool isLocked() const { return m_mounted || ::geteuid() != 0; }
    void unlock()
    {
        if (m_mounted)
            QCOMPARE(::mount("tmpfs", name(), "tmpfs", MS_REMOUNT, "mode=0700"), 0);
        else
            ::chmod(name(), 0700);
    }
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

void settle(HistoryStore &store)
{
    store.waitForPendingWork();
    QCoreApplication::processEvents();
}

} // namespace

class HistoryStoreTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;

private Q_SLOTS:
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
        QVERIFY(store.points(QuotaProvider::claude, u"primary"_s).isEmpty());

        QFuture<QList<HistoryRow>> rows = store.rows(QuotaProvider::codex, now.addDays(-1));
        QCOMPARE(rows.result().size(), 5);
        QVERIFY(store.rows(QuotaProvider::gemini, now.addDays(-1)).result().isEmpty());

        QSignalSpy changed(&store, &HistoryStore::changed);
        store.clear();
        settle(store);
        QVERIFY(!changed.isEmpty());
        QVERIFY(store.points(QuotaProvider::codex, u"primary"_s).isEmpty());
        QVERIFY(allRows(m_path).isEmpty());
    }

    void applicationSetsADamagedFileAside()
    {
        TestSupport::writeFile(m_path, QByteArray("not a database at all\n").repeated(100));
        TestSupport::writeFile(m_path + u"-wal"_s, QByteArray("junk"));
        HistoryStore store(m_path, HistoryStore::Role::application);
        settle(store);
        const QStringList aside =
            QDir(QFileInfo(m_path).path()).entryList({u"history.sqlite3.corrupt-*"_s}, QDir::Files);
        QCOMPARE(aside.size(), 3);
        QVERIFY(aside.first().endsWith(u'Z'));
        QCOMPARE(aside[2], aside.first() + u"-wal"_s);
        QCOMPARE(TestSupport::readAll(QFileInfo(m_path).path() + u'/' + aside[2]), QByteArray("junk"));
        store.record(QuotaProvider::gemini, {reading(u"flash"_s, 10)}, QDateTime::currentDateTimeUtc());
        settle(store);
        QCOMPARE(store.state(), HistoryStore::State::writing);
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
        QCOMPARE(QDir(QFileInfo(m_path).path()).entryList(QDir::Files), QStringList{u"history.sqlite3"_s});
    }

    void newerFileIsShownAndNotWritten()
    {
        QDir().mkpath(QFileInfo(m_path).path());
        {
            SqliteDatabase newer = SqliteDatabase::open(m_path, SqliteDatabase::Access::readWrite).value();
            QVERIFY(newer.execute("CREATE TABLE readings (x); PRAGMA user_version = 9").has_value());
        }
        const QByteArray before = TestSupport::readAll(m_path);
        HistoryStore store(m_path, HistoryStore::Role::application);
        settle(store);
        QCOMPARE(store.state(), HistoryStore::State::newerVersion);
        QCOMPARE(store.statusText(), u"Historie se neukládá: soubor je z novější verze Quotaglass."_s);
        store.record(QuotaProvider::codex, {reading(u"primary"_s, 50)}, QDateTime::currentDateTimeUtc());
        store.clear();
        settle(store);
        QCOMPARE(store.state(), HistoryStore::State::newerVersion);
        QCOMPARE(TestSupport::readAll(m_path), before);
    }

    void readOnlyFolderPausesUntilAWriteSucceeds()
    {
        const QString folder = QFileInfo(m_path).path();
        LockedFolder locked(folder);
        if (!locked.isLocked())
            QSKIP("no private mount namespace here");
        HistoryStore store(m_path, HistoryStore::Role::application);
        settle(store);
        QCOMPARE(store.state(), HistoryStore::State::paused);
        const QString reason = QString::fromLocal8Bit(std::strerror(locked.expectedErrno()));
        QCOMPARE(store.statusText(), u"Historie se neukládá: "_s + reason);
        store.record(QuotaProvider::claude, {reading(u"session"_s, 80)}, QDateTime::currentDateTimeUtc());
        settle(store);
        QCOMPARE(store.state(), HistoryStore::State::paused);

        locked.unlock();
        store.record(QuotaProvider::claude, {reading(u"session"_s, 79)}, QDateTime::currentDateTimeUtc());
        settle(store);
        QCOMPARE(store.state(), HistoryStore::State::writing);
        QCOMPARE(store.statusText(), std::nullopt);
        QCOMPARE(allRows(m_path).size(), 1);
    }
};

QUOTAGLASS_REGISTER_TEST(HistoryStoreTest)
#include "HistoryStoreTest.moc"
