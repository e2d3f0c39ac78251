// SPDX-License-Identifier: MIT
#pragma once

#include "Pace.h"
#include "QuotaProvider.h"
#include "QuotaReading.h"

#include <QDateTime>
#include <QString>

#include <optional>

// The texts a quota row shows, shared by the dashboard and the command line.
namespace ReadingText {

// "%.0f": no decimals, no grouping, whatever the locale.
QString number(double value);

// The Czech form that agrees with a count: `one` for 1, `few` for 2 to 4, `many` for any other
// ("1 den", "2 dny", "5 dní", "0 dní", "-1 dní").
QStringView plural(qint64 count, QStringView one, QStringView few, QStringView many);
// "1 další limit", "3 další limity", "5 dalších limitů": the readings a text counts beside one it names.
QString otherLimits(qint64 count);

// "42 % zbývá", or "250 zbývá" for an amount alone, or nothing.
std::optional<QString> value(const QuotaReading &reading);
// "Zbývá 1 jednotka", "Zbývají 3 jednotky", "Zbývá 17 jednotek" under the bar, when a reading has both a
// percentage and an amount.
std::optional<QString> amountLine(const QuotaReading &reading);
// "Obnovení: dnes 17:01", "Obnovení: út 22:01", "Obnovení: 3. 1. 22:01": short, read against `now`, so
// a view that shows it redraws at midnight.
std::optional<QString> resetLine(const QuotaReading &reading, const QDateTime &now);

enum class Level { critical, warning, normal };
// Red at 10 or less, orange at 25 or less, else green; the unrounded value decides.
Level level(double percent);

// A span ahead in whole minutes, rounded down: "méně než minutu", "45 min", "2 h 5 min", "3 d 4 h".
QString duration(qint64 seconds);

enum class Tone { critical, warning, secondary };
struct PaceLine {
    QString text;
    Tone tone;
};
// The line under a row's reset: "Vyčerpáno · obnovení za …", "Při tomto tempu dojde za …, obnovení za …"
// or "Vydrží do obnovení".
PaceLine paceLine(const Pace &pace, const QuotaReading &reading, const QDateTime &now);
// "Claude · Práce · 5 h": the provider once, then the account, then the reading, whose name's first part
// goes where the provider's title already says it ("Claude · 5 h", "Codex · 5 h").
QString readingTitle(QuotaProvider provider, const QString &accountName, const QString &readingName);
// "OpenAI Codex · 5 h: dojde v 14:20" for a reading that runs out before its reset, else nothing. A
// clock time, not a span, because a tooltip is redrawn only when the data change.
std::optional<QString> paceTooltipLine(QuotaProvider provider, const QString &accountName,
                                       const QuotaReading &reading, const Pace &pace, const QDateTime &now);

} // namespace ReadingText
