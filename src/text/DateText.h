// SPDX-License-Identifier: MIT
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

// Czech dates, times, weekdays, relative times and day counts, whatever the system locale: every
// text around them is Czech. Instants are shown in local time.
namespace DateText {

// "9:00", "17:01".
QString timeOfDay(const QDateTime &instant);
// "3. 1.", with the year ("3. 1. 2027") only when it is not `today`'s year.
QString shortDate(QDate date, QDate today);
// "20. 12. 2026".
QString fullDate(QDate date);
// "po", "út", … "ne" for Qt's 1 (Monday) to 7.
QString weekday(int dayOfWeek);

// A moment ahead, as a reset is read: "dnes 17:01", "zítra 9:00", within six days "út 22:01",
// later "3. 1. 22:01" (with the year when it is not this year); "včera 14:02" for one just past.
QString moment(const QDateTime &instant, const QDateTime &now);
// How long ago, short: "před 22 s", "před 5 min", after an hour the time "14:02", then
// "včera 14:02" and "3. 1. 14:02".
QString shortAgo(const QDateTime &instant, const QDateTime &now);
// How long ago in full words: "před 5 minutami", "před 2 hodinami".
QString ago(qint64 seconds);

// "1 den", "2 dny", "5 dní".
QString days(qint64 count);

} // namespace DateText
