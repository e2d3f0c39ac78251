// SPDX-License-Identifier: MIT
#include "AntigravityParser.h"

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;
using namespace QuotaParser;

namespace AntigravityParser {

// Turns a snapshot's `quota` object into a list of readings, one for each usable entry. The keys
// are put in a fixed order first, then each entry is read, and unusable ones are skipped without
// failing the rest. An error comes back only when the object has the wrong shape or no entry is
// left.
ParseResult parse(const QJsonObject &object, const QDateTime &now)
{
    const QJsonValue quotaValue = object.value("quota"_L1);
    if (object.isEmpty() || !quotaValue.isObject())
        return std::unexpected(QuotaParsingError::unexpectedFormat);
    const QJsonObject quota = quotaValue.toObject();

    const std::optional<double> capturedAt = doubleValue(object.value("capturedAt"_L1));
    // Relative resets count from the capture, not from the time of parsing: captured at 1000 with
    // `reset_in_seconds` 60, an entry resets at 1060 however late it is read.
    const double baseSeconds = capturedAt ? *capturedAt : double(now.toMSecsSinceEpoch()) / 1000.0;

    struct Keyed {
        bool gemini;
        QString key;
        QJsonValue value;
    };
    QList<Keyed> keys;
    keys.reserve(quota.size());
    for (auto it = quota.begin(); it != quota.end(); ++it)
        keys.append({it.key().toLower().contains(u"gemini"), it.key(), it.value()});
    // Keys are unique, so a stable partition of the sorted keys puts the Gemini ones first in order.
    sortByCodePoint(keys.begin(), keys.end(),
                    [](const Keyed &keyed) -> const QString & { return keyed.key; });
    // For example, "a", "b-gemini", "c" becomes "b-gemini", "a", "c".
    std::stable_partition(keys.begin(), keys.end(), [](const Keyed &keyed) { return keyed.gemini; });

    QList<QuotaReading> readings;
    readings.reserve(keys.size());
    for (const Keyed &keyed : std::as_const(keys)) {
        if (!keyed.value.isObject())
            continue;
        const QJsonObject entry = keyed.value.toObject();
        const std::optional<double> fraction = doubleValue(entry.value("remaining_fraction"_L1));
        const std::optional<double> amount = doubleValue(entry.value("remaining_amount"_L1));
        std::optional<QDateTime> resetsAt = dateMember(entry, "reset_time"_L1);
        // An absolute `reset_time` wins; the relative one is only a fallback, and with neither the
        // reading has no reset time.
        if (!resetsAt) {
            if (const auto inSeconds = doubleValue(entry.value("reset_in_seconds"_L1)))
                resetsAt = instantFromEpochSeconds(baseSeconds + *inSeconds);
        }
        const QJsonValue disabled = entry.value("disabled"_L1);
        if (disabled.isBool() && disabled.toBool())
            continue;
        // Either value is enough. A fraction of 0 is still a value, so a used-up quota stays in
        // the list.
        if (!fraction && !amount)
            continue;

        readings.append(QuotaReading{
            .id = keyed.key,
            .name = prettyQuotaName(keyed.key),
            .remainingPercent = percentFromFraction(fraction),
            .remainingAmount = amount,
            .resetsAt = resetsAt,
            .durationMinutes = std::nullopt,
        });
    }
    // Reached for an empty `quota` too, so a successful result holds at least one reading.
    if (readings.isEmpty())
        return std::unexpected(QuotaParsingError::noQuotas);
    return readings;
}

} // namespace AntigravityParser
