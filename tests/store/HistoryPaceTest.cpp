// SPDX-License-Identifier: MIT
// The pace the store computes with the rate its history learned, over a real history file.
#include "UsageStore.h"

#include "ScriptedSources.h"

#include "TestSupport.h"

#include <QTemporaryDir>
#include <QTest>

// Writes backdated rows into a real SQLite history file, then runs a UsageStore over that file and
// checks the pace it computes for one scripted Claude reading. The data rows go in through
// HistoryDatabase, a HistoryStore opens the same path, and a single refresh adds the current
// reading. The order matters: the rows must be on disk before the HistoryStore is opened, and the
// history must have points before the pace is asked for.
class HistoryPaceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void recentRate_data()
    {
        QTest::addColumn<qint64>("durationMinutes"); // 0: a reset but no duration
        QTest::addColumn<int>("resetInMinutes");
        QTest::addColumn<QList<int>>("minutesAgo");
        QTest::addColumn<QList<double>>("stored");
        QTest::addColumn<double>("current");
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("exhaustedInMinutes"); // -1: none

        // Average 15 %/h lasts the two hours left; the last hour's 35 %/h does not.
        QTest::newRow("bursty last hour, calm window")
            << 300ll << 120 << QList<int>{180, 120, 60, 30} << QList<double>{100, 95, 90, 75} << 55.0
            << u"runsOut"_s << 94;
        // Average 30 %/h runs out; the last hour's 2 %/h lasts.
        QTest::newRow("calm last hour, bursty start")
            << 300ll << 180 << QList<int>{120, 90, 60, 30} << QList<double>{100, 60, 42, 41} << 40.0
            << u"lasts"_s << -1;
        // Ten minutes of history say 60 %/h; too short, so the window's average holds and lasts.
        QTest::newRow("history spans under a quarter hour")
            << 300ll << 180 << QList<int>{10} << QList<double>{70} << 60.0 << u"lasts"_s << -1;
        // From 80 % to 70 % within the hour is 10 %/h, so the 70 % left lasts 7 hours, 420
        // minutes, and ends before the reset at 600.
        QTest::newRow("no duration, an hour at 10 %/h")
            << 0ll << 600 << QList<int>{60, 30} << QList<double>{80, 75} << 70.0 << u"runsOut"_s << 420;
        // In seconds this duration would be 6e19, beyond the range of qint64 (about 9.2e18). The
        // expected result is that of the row above.
        QTest::newRow("a window of 1e18 minutes counts as no duration")
            << 1'000'000'000'000'000'000ll << 600 << QList<int>{60, 30} << QList<double>{80, 75} << 70.0
            << u"runsOut"_s << 420;
        QTest::newRow("no duration, no history")
            << 0ll << 600 << QList<int>{} << QList<double>{} << 70.0 << u"none"_s << -1;
        // Rows before the last reset belong to another window.
        QTest::newRow("no duration, rows of the previous reset only")
            << 0ll << -1 << QList<int>{90, 60} << QList<double>{100, 20} << 70.0 << u"none"_s << -1;
    }

    // Exhaustion is checked as minutes after the reading, so the result does not depend on when
    // the test runs.
    void recentRate()
    {
        QFETCH(qint64, durationMinutes);
        QFETCH(int, resetInMinutes);
        QFETCH(QList<int>, minutesAgo);
        QFETCH(QList<double>, stored);
        QFETCH(double, current);
        QFETCH(QString, state);
        QFETCH(int, exhaustedInMinutes);

        QTemporaryDir dir;
        const QString path = dir.filePath(u"history.sqlite3"_s);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Zero in the table becomes an absent duration, for the stored rows and the current
        // reading alike.
        const std::optional<qint64> duration =
            durationMinutes ? std::optional(durationMinutes) : std::nullopt;
        // A negative reset: the stored rows show an earlier reset than the current reading's.
        const QDateTime resetsAt = now.addSecs(std::abs(resetInMinutes) * 60);
        // Half an hour ago lies after both stored rows, taken 90 and 60 minutes ago, so they
        // belong to a window already over.
        const QDateTime storedReset = resetInMinutes < 0 ? now.addSecs(-30 * 60) : resetsAt;
        {
            // The enclosing block closes this handle before the HistoryStore opens the same path.
            SqliteResult<HistoryDatabase> database =
                HistoryDatabase::open(path, SqliteDatabase::Access::readWrite);
            QVERIFY(database);
            for (qsizetype i = 0; i < stored.size(); ++i)
                QVERIFY(database->record(u"claude"_s,
                                         {{u"r"_s, u"R"_s, stored[i], {}, storedReset, duration}},
                                         now.addSecs(-minutesAgo[i] * 60)));
        }
        HistoryStore history(path, HistoryStore::Role::command);
        QSettings settings(dir.filePath(u"Quotaglass.conf"_s), QSettings::IniFormat);
        Script script;
        const QuotaReading reading{u"r"_s, u"R"_s, current, std::nullopt, resetsAt, duration};
        script[QuotaProvider::claude].answer = QList<QuotaReading>{reading};
        UsageStore store(settings, false, script.sources());
        store.setHistory(&history);
        QCoro::waitFor(store.refresh());
        history.waitForPendingWork();
        // Passes for the row without stored history too, because the refresh records the current
        // reading.
        QTRY_VERIFY(!history.points(QuotaProvider::claude, u"r"_s).isEmpty());

        // The store stamps the reading a little after `now` was taken, so the pace is measured
        // from this time.
        const QDateTime observedAt = *store.snapshot(QuotaProvider::claude).observedAt;
        const std::optional<Pace> pace = store.pace(QuotaProvider::claude, reading, observedAt);
        if (state == u"none") {
            QCOMPARE(pace, std::nullopt);
            return;
        }
        QVERIFY(pace);
        QCOMPARE(pace->state, state == u"lasts" ? Pace::State::lasts : Pace::State::runsOut);
        QCOMPARE(pace->projectedExhaustionAt.has_value(), exhaustedInMinutes >= 0);
        if (exhaustedInMinutes >= 0) {
            // Integer division drops the seconds, so 419 min 59 s gives 419; hence the tolerance
            // of one minute.
            const qint64 minutes = observedAt.secsTo(*pace->projectedExhaustionAt) / 60;
            QVERIFY2(std::abs(minutes - exhaustedInMinutes) <= 1, qPrintable(QString::number(minutes)));
        }
    }
};

QUOTAGLASS_REGISTER_TEST(HistoryPaceTest)
#include "HistoryPaceTest.moc"
