// SPDX-License-Identifier: MIT
#pragma once

#include "QuotaParsingError.h"
#include "QuotaReading.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>

#include <algorithm>
#include <expected>
#include <optional>

using ParseResult = std::expected<QList<QuotaReading>, QuotaParsingError>;

// The rules every provider's payload reader shares. Pure, stateless, safe on any thread.
namespace QuotaParser {

// A JSON number (booleans as 1 or 0), or a string that is wholly one C-locale floating-point
// literal. An undefined value stands for a missing member.
std::optional<double> doubleValue(const QJsonValue &value);

// An internet date-time (RFC 3339) with or without fractional seconds, and with a zone designator.
std::optional<QDateTime> date(const QString &text);

// The instant that many seconds after the Unix epoch, when it is representable.
std::optional<QDateTime> instantFromEpochSeconds(double seconds);

QString windowTitle(qint64 minutes);
QString prettyQuotaName(const QString &identifier);

// Unicode code-point order; QString's own operator< compares UTF-16 units.
bool codePointLess(const QString &a, const QString &b);

// Between the parts of a reading's name.
inline const QString middleDot = QStringLiteral(" · ");

// NaN and anything below zero become 0, anything above 100 becomes 100.
double clampPercent(double value);
std::optional<double> percentFromFraction(std::optional<double> fraction);
// Non-finite lengths and those beyond ten years (longestWindowMinutes) cannot be a minute count; they count
// as absent.
std::optional<qint64> truncatedMinutes(double minutes);
// The member as an internet date-time, when it is a string that holds one.
std::optional<QDateTime> dateMember(const QJsonObject &object, QLatin1StringView key);

// Members of a decoded object already come in key order, so the check is usually all it costs.
template <typename Iterator, typename Key> void sortByCodePoint(Iterator begin, Iterator end, Key key)
{
    const auto less = [&key](const auto &a, const auto &b) { return codePointLess(key(a), key(b)); };
    if (!std::is_sorted(begin, end, less))
        std::sort(begin, end, less);
}

} // namespace QuotaParser
