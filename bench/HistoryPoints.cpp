// SPDX-License-Identifier: MIT
// The history's part of one refresh of ten thousand pools: the write, then every reading's rows for
// its points, with the rows query prepared once against prepared per reading.
//
// Usage: bench_history_points FOLDER [READINGS]
#include "HistoryDatabase.h"
#include "HistorySeries.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

// Fills a history database with five refreshes of made-up readings, then times two ways of
// fetching each reading's rows and turning them into points. The measure helper runs the same loop
// over the readings for both, and only the row-reading callable differs. The first prepares a
// statement per reading on the database's connection, the second goes through seriesRows. The
// writes are done before either timer starts. Both point totals are printed, so the two passes can
// be compared for equal work.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [READINGS]\n", argv[0]);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/history.sqlite3");
    // atoi turns text that is not a number into 0, which leaves no readings to write or read.
    const int count = argc > 2 ? std::atoi(argv[2]) : 10000;
    SqliteResult<HistoryDatabase> database = HistoryDatabase::open(path, SqliteDatabase::Access::readWrite);
    if (!database)
        return 1;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<QuotaReading> readings;
    for (int i = 0; i < count; ++i)
        readings.append(QuotaReading{QStringLiteral("pool-%1").arg(i), QStringLiteral("Pool %1").arg(i), 50.0,
                                     std::nullopt, now.addSecs(3600), 300});
    // A few refreshes of history first, so each reading has rows to read.
    for (int refresh = 0; refresh < 5; ++refresh) {
        // Lowers the value by one each time, 50 to 46, recorded at 300, 240, 180, 120 and 60
        // seconds before now, so successive observations of a reading differ.
        for (QuotaReading &reading : readings)
            reading.remainingPercent = 50.0 - refresh;
        (void)database->record(QStringLiteral("codex"), readings, now.addSecs(-300 + refresh * 60));
    }

    // Returns the milliseconds with the number of points; the time covers building the points as
    // well as reading the rows, in both passes alike.
    const auto measure = [&](auto readRows) {
        QElapsedTimer timer;
        timer.start();
        qsizetype points = 0;
        for (const QuotaReading &reading : std::as_const(readings))
            points += HistorySeries::points(readRows(reading)).size();
        return std::pair(timer.nsecsElapsed() / 1e6, points);
    };
    // The same query as the store's, prepared again for each reading.
    const auto [preparedEach, pointsEach] = measure([&](const QuotaReading &reading) {
        SqliteResult<SqliteStatement> query = database->connection().prepare(
            "SELECT s.provider, s.reading_id, s.name, o.observed_at, o.remaining_percent, o.remaining_amount,"
            " o.resets_at, o.duration_minutes, s.account FROM series AS s JOIN observations AS o ON o.series "
            "= s.id"
            " WHERE s.provider = ?2 AND s.account = ?4 AND s.reading_id = ?3 AND o.observed_at >= ?1"
            " ORDER BY o.observed_at");
        QList<HistoryRow> rows;
        if (!query)
            return rows;
        // Parameters are bound by their number, not by their place in the text: ?1 is the start
        // time in milliseconds, though it stands last in the query.
        query->bind(1, HistorySeries::sparklineStart(reading, now).toMSecsSinceEpoch());
        query->bind(2, QStringLiteral("codex"));
        query->bind(3, reading.id);
        query->bind(4, QString());
        // A failed step counts as false and ends the loop just as the last row does. Columns count
        // from 0 while parameters count from 1, so text(1) is reading_id and integer(3) is
        // observed_at.
        while (query->step().value_or(false))
            rows.append(HistoryRow{
                {query->text(1), query->text(2), query->optionalReal(4), query->optionalReal(5),
                 QDateTime::fromMSecsSinceEpoch(query->integer(6), Qt::UTC), query->optionalInteger(7)},
                query->text(0),
                QDateTime::fromMSecsSinceEpoch(query->integer(3), Qt::UTC),
                query->text(8)});
        return rows;
    });
    const auto [preparedOnce, pointsOnce] = measure([&](const QuotaReading &reading) {
        return database
            ->seriesRows(QStringLiteral("codex"), QString(), reading.id,
                         HistorySeries::sparklineStart(reading, now))
            .value_or(QList<HistoryRow>());
    });
    std::printf("readings %d, points %lld / %lld\n", count, qlonglong(pointsEach), qlonglong(pointsOnce));
    std::printf("rows query prepared per reading: %.1f ms\n", preparedEach);
    std::printf("rows query prepared once:        %.1f ms\n", preparedOnce);
    return 0;
}
