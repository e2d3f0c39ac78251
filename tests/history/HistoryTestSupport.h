// SPDX-License-Identifier: MIT
#pragma once

#include "HistoryDatabase.h"

#include <QTest>

// Readings and file checks the history tests share.
namespace HistoryTestSupport {

inline const QDateTime &start()
{
    static const QDateTime time(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);
    return time;
}

inline QuotaReading reading(const QString &id, std::optional<double> percent,
                            std::optional<QDateTime> resetsAt = std::nullopt,
                            std::optional<qint64> durationMinutes = std::nullopt)
{
    return QuotaReading{id, id.toUpper(), percent, std::nullopt, resetsAt, durationMinutes};
}

inline HistoryDatabase open(const QString &path)
{
    SqliteResult<HistoryDatabase> database = HistoryDatabase::open(path, SqliteDatabase::Access::readWrite);
    if (!database)
        qFatal("cannot open %s: %s", qPrintable(path), qPrintable(database.error().description()));
    return std::move(*database);
}

inline QList<HistoryRow> allRows(const QString &path)
{
    SqliteResult<HistoryDatabase> database = HistoryDatabase::open(path, SqliteDatabase::Access::readOnly);
    if (!database)
        return {};
    return database->rows({}, {}, QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)).value_or(QList<HistoryRow>());
}

inline QString integrity(const QString &path)
{
    SqliteResult<SqliteDatabase> database = SqliteDatabase::open(path, SqliteDatabase::Access::readOnly);
    if (!database)
        return database.error().description();
    const SqliteResult<QString> check = database->text("PRAGMA integrity_check");
    return check ? *check : check.error().description();
}

} // namespace HistoryTestSupport
