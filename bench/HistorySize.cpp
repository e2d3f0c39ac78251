// SPDX-License-Identifier: MIT
// The history file after 90 days of refreshes every 60 s of all four providers, written by the real
// write rule and pruned daily as the tray application does, under the reading ids the parsers give
// the real answers, so a panel fed this file draws its sparklines. Prints one JSON line.
// Usage: bench_history_size FOLDER
#include "HistoryDatabase.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cstdio>

namespace {

struct Window {
    QString id;
    qint64 minutes;   // 0: a reset but no duration, as Gemini's buckets have
    double drain;     // percentage points used per active minute
    bool wholeNumber; // the server reports whole percentages
    double remaining = 100;
    QDateTime resetsAt;
};

struct Provider {
    QString id;
    QList<Window> windows;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/history.sqlite3");
    SqliteResult<HistoryDatabase> database = HistoryDatabase::open(path, SqliteDatabase::Access::readWrite);
    if (!database)
        return 1;

    QList<Provider> providers{
        {QStringLiteral("codex"),
         {{QStringLiteral("codex-primary"), 300, 0.25, true},
          {QStringLiteral("codex-secondary"), 10080, 0.02, true}}},
        {QStringLiteral("claude"),
         {{QStringLiteral("five_hour"), 300, 0.3, true},
          {QStringLiteral("seven_day"), 10080, 0.015, true},
          {QStringLiteral("seven_day_opus"), 10080, 0.01, true}}},
        {QStringLiteral("gemini"),
         {{QStringLiteral("gemini-2.5-pro:REQUESTS"), 0, 0.08, false},
          {QStringLiteral("gemini-2.5-flash:REQUESTS"), 0, 0.04, false},
          {QStringLiteral("gemini-2.5-flash-lite:REQUESTS"), 0, 0.02, false}}},
        {QStringLiteral("antigravity"),
         {{QStringLiteral("gemini-3-pro"), 300, 0.2, true},
          {QStringLiteral("claude-sonnet-4-5"), 10080, 0.02, true}}},
    };
    QRandomGenerator random(90);
    const QDateTime start(QDate(2026, 1, 5), QTime(0, 0), Qt::UTC);
    for (Provider &provider : providers) {
        for (Window &window : provider.windows)
            window.resetsAt = start.addSecs(window.minutes ? window.minutes * 60 : 24 * 3600);
    }
    qint64 refreshes = 0;
    for (qint64 minute = 0; minute < 90 * 24 * 60; ++minute) {
        const QDateTime now = start.addSecs(minute * 60);
        // Working hours on working days, and an assistant in use a third of those minutes.
        const bool workday = now.date().dayOfWeek() <= 5;
        const int hour = now.time().hour();
        for (Provider &provider : providers) {
            const bool active = workday && hour >= 9 && hour < 18 && random.bounded(3) == 0;
            QList<QuotaReading> readings;
            for (Window &window : provider.windows) {
                if (now >= window.resetsAt) {
                    window.remaining = 100;
                    window.resetsAt = now.addSecs(window.minutes ? window.minutes * 60 : 24 * 3600);
                }
                if (active)
                    window.remaining =
                        std::max(0.0, window.remaining - window.drain * random.generateDouble() * 2);
                const double shown = window.wholeNumber ? std::round(window.remaining) : window.remaining;
                // Reset times come back with a second or two of jitter, as the servers compute them.
                const QDateTime reset = window.resetsAt.addSecs(random.bounded(3) - 1);
                readings.append(QuotaReading{window.id, window.id, shown, std::nullopt, reset,
                                             window.minutes ? std::optional(window.minutes) : std::nullopt});
            }
            if (!database->record(provider.id, readings, now))
                return 1;
            ++refreshes;
        }
        if (minute % (24 * 60) == 0)
            (void)database->prune(now);
    }
    const qint64 rows = database->connection().integer("SELECT count(*) FROM observations").value_or(-1);
    (void)database->connection().execute("PRAGMA wal_checkpoint(TRUNCATE)");
    const qint64 bytes = QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size();
    std::printf("{\"refreshes\": %lld, \"rows\": %lld, \"bytes\": %lld}\n", refreshes, rows, bytes);
    return 0;
}
