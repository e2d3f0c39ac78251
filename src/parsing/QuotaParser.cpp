// SPDX-License-Identifier: MIT
#include "QuotaParser.h"

#include "Characters.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

using namespace Qt::StringLiterals;

namespace QuotaParser {

namespace {

// Turns the JSON answers of four quota sources into lists of `QuotaReading`, one parser for each.
// A parser finds the entries, checks their fields, skips what it cannot use and puts the readings
// in a fixed order based on code points, so the order of members in an answer does not matter.
// Percentages come out as what remains, held between 0 and 100. A wrong overall shape, or no
// usable entry at all, comes back as an error instead of an empty list. The parsers keep no
// changing state between calls and can be called in any order.
const QString middleDot = u" · "_s;

// NaN and anything below zero become 0, anything above 100 becomes 100.
double clampPercent(double value)
{
    // The negated comparison is what catches NaN, for which every ordering test is false. Written
    // as `value < 0.0`, it would let NaN through to `std::min` and out again.
    if (!(value >= 0.0))
        return 0.0;
    return std::min(value, 100.0);
}

std::optional<double> percentFromFraction(std::optional<double> fraction)
{
    // WORKAROUND: GCC 12 warns "may be used uninitialized" on the conditional-operator form.
    return fraction.transform([](double value) { return clampPercent(value * 100.0); });
}

std::optional<qint64> truncatedMinutes(double minutes)
{
    // Non-finite lengths and those beyond any window cannot be a minute count; they count as absent.
    constexpr double limit = double(longestWindowMinutes);
    // Has to come before the conversion below: turning a double that does not fit into an integer
    // is undefined behaviour.
    if (!std::isfinite(minutes) || minutes > limit || minutes < -limit)
        return std::nullopt;
    // Cuts towards zero, so 300.9 minutes become 300.
    return qint64(std::trunc(minutes));
}

// A member that is missing or not text gives nothing rather than an error, so a bad reset time
// costs an entry only its reset.
std::optional<QDateTime> dateMember(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return date(value.toString());
}

// Members of a decoded object already come in key order, so the check is usually all it costs.
template <typename Iterator, typename Key> void sortByCodePoint(Iterator begin, Iterator end, Key key)
{
    // The callers' key functions return references, which spares a string copy for every
    // comparison made.
    const auto less = [&key](const auto &a, const auto &b) { return codePointLess(key(a), key(b)); };
    if (!std::is_sorted(begin, end, less))
        std::sort(begin, end, less);
}

} // namespace

// Flattens the limits and their two windows into readings, at most two per limit, primary before
// secondary.
ParseResult codex(const QJsonObject &object)
{
    const QJsonValue result = object.value("result"_L1);
    // The limits may sit inside `result` or directly in the object; both forms are read the same
    // way from here on.
    const QJsonObject payload = result.isObject() ? result.toObject() : object;

    QList<std::pair<QString, QJsonObject>> entries;
    const QJsonValue byLimitId = payload.value("rateLimitsByLimitId"_L1);
    const QJsonValue single = payload.value("rateLimits"_L1);
    // A non-empty map decides alone: if none of its values is an object, the answer is an error
    // even when `rateLimits` is there too. An empty map falls through to the single entry.
    if (byLimitId.isObject() && !byLimitId.toObject().isEmpty()) {
        const QJsonObject pools = byLimitId.toObject();
        for (auto it = pools.begin(); it != pools.end(); ++it) {
            if (it.value().isObject())
                entries.append({it.key(), it.value().toObject()});
        }
        if (entries.isEmpty())
            return std::unexpected(QuotaParsingError::noQuotas);
    } else if (single.isObject()) {
        const QJsonObject entry = single.toObject();
        const QJsonValue limitId = entry.value("limitId"_L1);
        // An entry without a text id is taken as "codex", which also gives it the display name
        // "Codex" below unless it brings its own.
        entries.append({limitId.isString() ? limitId.toString() : u"codex"_s, entry});
    } else {
        return std::unexpected(QuotaParsingError::noQuotas);
    }
    sortByCodePoint(entries.begin(), entries.end(),
                    [](const auto &entry) -> const QString & { return entry.first; });

    QList<QuotaReading> readings;
    readings.reserve(entries.size() * 2);
    for (const auto &[limitId, entry] : std::as_const(entries)) {
        const QJsonValue limitName = entry.value("limitName"_L1);
        // The entry's own name comes first, then the id made readable, so "some_limit" shows as
        // "some limit". The id is copied for that, because `replace` changes the string it is
        // called on.
        QString displayName;
        if (limitName.isString() && !limitName.toString().isEmpty())
            displayName = limitName.toString();
        else if (limitId == u"codex")
            displayName = u"Codex"_s;
        else
            displayName = QString(limitId).replace(u'_', u' ');

        for (const QString &windowKey : {u"primary"_s, u"secondary"_s}) {
            const QJsonValue windowValue = entry.value(windowKey);
            if (!windowValue.isObject())
                continue;
            const QJsonObject window = windowValue.toObject();
            const std::optional<double> used = doubleValue(window.value("usedPercent"_L1));
            // Only this window is dropped; the other one of the same limit can still give a
            // reading.
            if (!used)
                continue;

            std::optional<qint64> duration;
            if (const auto minutes = doubleValue(window.value("windowDurationMins"_L1)))
                duration = truncatedMinutes(*minutes);
            // The test asks whether a length is present, not whether it is above zero, so a length
            // of 0 also goes to `windowTitle`. The wording by window key is only for an absent
            // length.
            const QString title = duration                    ? windowTitle(*duration)
                                  : windowKey == u"primary"_s ? u"Krátkodobý"_s
                                                              : u"Dlouhodobý"_s;

            std::optional<QDateTime> resetsAt;
            if (const auto seconds = doubleValue(window.value("resetsAt"_L1)))
                resetsAt = instantFromEpochSeconds(*seconds);

            // A used share of 37.5 leaves 62.5, and 120 leaves 0. The id, such as "codex-primary",
            // is part of the key under which notifications are remembered, so a change to its form
            // makes known readings look new.
            readings.append(QuotaReading{
                .id = limitId + u'-' + windowKey,
                .name = displayName + middleDot + title,
                .remainingPercent = clampPercent(100.0 - *used),
                .remainingAmount = std::nullopt,
                .resetsAt = resetsAt,
                .durationMinutes = duration,
            });
        }
    }
    if (readings.isEmpty())
        return std::unexpected(QuotaParsingError::noQuotas);
    return readings;
}

// Gives the five-hour window first, then the general weekly one, then the other weekly ones in key
// order. `utilization` is the percentage used, so the remainder is what is left of 100.
ParseResult claude(const QJsonObject &object)
{
    static const QString weeklyPrefix = u"seven_day_"_s;
    static const QString fiveHourName = u"Claude"_s + middleDot + windowTitle(300);
    static const QString weeklyName = u"Claude"_s + middleDot + windowTitle(10080);
    // One pass over the members: looking each key up again costs more than decoding it.
    QList<std::pair<QString, QJsonValue>> windows{{u"five_hour"_s, {}}, {u"seven_day"_s, {}}};
    for (auto it = object.begin(); it != object.end(); ++it) {
        // The plain "seven_day" does not match the prefix, which ends in an underscore, and so
        // reaches its own slot. Members with other names are ignored.
        const QString key = it.key();
        if (key.startsWith(weeklyPrefix))
            windows.append({key, it.value()});
        else if (key == windows[0].first)
            windows[0].second = it.value();
        else if (key == windows[1].first)
            windows[1].second = it.value();
    }
    // Starts after the two fixed slots, which must stay in front.
    sortByCodePoint(windows.begin() + 2, windows.end(),
                    [](const auto &window) -> const QString & { return window.first; });

    QList<QuotaReading> readings;
    readings.reserve(windows.size());
    for (const auto &[key, windowValue] : std::as_const(windows)) {
        // Also skips a fixed slot the answer did not fill, as it still holds a null value.
        if (!windowValue.isObject())
            continue;
        const QJsonObject window = windowValue.toObject();
        const QJsonValue utilizationValue = window.value("utilization"_L1);
        // Refused by type, so that a true or false is not taken for a percentage.
        if (utilizationValue.isBool())
            continue;
        const std::optional<double> utilization = doubleValue(utilizationValue);
        if (!utilization || !std::isfinite(*utilization))
            continue;

        // Only three kinds of key get this far, so whatever is not "five_hour" is a week: 7 × 24 ×
        // 60 = 10080 minutes.
        const qint64 minutes = key == u"five_hour" ? 300 : 10080;
        QString name = minutes == 300 ? fiveHourName : weeklyName;
        if (key.startsWith(weeklyPrefix))
            name += middleDot + prettyQuotaName(key.mid(weeklyPrefix.size()));

        readings.append(QuotaReading{
            .id = key,
            .name = name,
            .remainingPercent = clampPercent(100.0 - *utilization),
            .remainingAmount = std::nullopt,
            .resetsAt = dateMember(window, "resets_at"_L1),
            .durationMinutes = minutes,
        });
    }
    if (readings.isEmpty())
        return std::unexpected(QuotaParsingError::noQuotas);
    return readings;
}

// Reads one entry per member of `quota`. `now` matters only for a relative reset in an answer that
// does not say when it was captured.
ParseResult antigravity(const QJsonObject &object, const QDateTime &now)
{
    const QJsonValue quotaValue = object.value("quota"_L1);
    if (object.isEmpty() || !quotaValue.isObject())
        return std::unexpected(QuotaParsingError::unexpectedFormat);
    const QJsonObject quota = quotaValue.toObject();

    const std::optional<double> capturedAt = doubleValue(object.value("capturedAt"_L1));
    // Relative resets count from the capture, so parsing the same answer later does not push them
    // back: captured at 1000 with 60 seconds to go gives 1060, whatever the time is now.
    const double baseSeconds = capturedAt ? *capturedAt : double(now.toMSecsSinceEpoch()) / 1000.0;

    // The flag is worked out once per key, which keeps the lowercase search out of the partition
    // below.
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
        // An absolute reset time wins; the relative one only fills in when that is missing or
        // unreadable.
        if (!resetsAt) {
            if (const auto inSeconds = doubleValue(entry.value("reset_in_seconds"_L1)))
                resetsAt = instantFromEpochSeconds(baseSeconds + *inSeconds);
        }
        const QJsonValue disabled = entry.value("disabled"_L1);
        // Only a real boolean true hides an entry; a text or a number in its place leaves it in.
        if (disabled.isBool() && disabled.toBool())
            continue;
        // Either value is enough. An entry with only an amount gives a reading without a
        // percentage, which the notification rule passes over.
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
    // Also the result when every entry is disabled.
    if (readings.isEmpty())
        return std::unexpected(QuotaParsingError::noQuotas);
    return readings;
}

// Gives one reading per model and token type, sorted by id. Where several buckets share an id, the
// least usable one stands for them.
ParseResult gemini(const QJsonObject &object)
{
    const QJsonValue bucketsValue = object.value("buckets"_L1);
    if (object.isEmpty() || !bucketsValue.isArray())
        return std::unexpected(QuotaParsingError::unexpectedFormat);
    const QJsonArray buckets = bucketsValue.toArray();
    // Checked in full before any bucket is read: a single element that is not an object fails the
    // whole answer, while an empty object is merely skipped later. An empty array passes and ends
    // as `noQuotas`.
    for (const QJsonValue &bucket : buckets) {
        if (!bucket.isObject())
            return std::unexpected(QuotaParsingError::unexpectedFormat);
    }

    // Infinity ranks an absent value as more usable than any present one. Two absent percentages
    // compare equal, and the amount then decides.
    constexpr double absentIsHighest = std::numeric_limits<double>::infinity();
    auto lessUsable = [&](const QuotaReading &candidate, const QuotaReading &kept) {
        const double candidatePercent = candidate.remainingPercent.value_or(absentIsHighest);
        const double keptPercent = kept.remainingPercent.value_or(absentIsHighest);
        if (candidatePercent != keptPercent)
            return candidatePercent < keptPercent;
        return candidate.remainingAmount.value_or(absentIsHighest) <
               kept.remainingAmount.value_or(absentIsHighest);
    };

    QList<QuotaReading> accepted;
    accepted.reserve(buckets.size());
    for (const QJsonValue &bucketValue : buckets) {
        const QJsonObject bucket = bucketValue.toObject();
        if (bucket.isEmpty())
            continue;
        const QJsonValue modelIdValue = bucket.value("modelId"_L1);
        if (!modelIdValue.isString())
            continue;
        // Blank ids and those above 128 characters are skipped. The size in UTF-16 units is tested
        // first, because a text has no more characters than units and a short id then needs no
        // counting.
        const QString modelId = modelIdValue.toString();
        // Counted in user-perceived characters, as the length rule was written for them.
        if (QStringView(modelId).trimmed().isEmpty() ||
            (modelId.size() > 128 && Characters::count(modelId, 128) > 128))
            continue;

        std::optional<double> fraction;
        const QJsonValue fractionValue = bucket.value("remainingFraction"_L1);
        // A non-finite fraction is dropped rather than clamped, so the amount can still carry the
        // bucket.
        if (!fractionValue.isBool()) {
            fraction = doubleValue(fractionValue);
            if (fraction && !std::isfinite(*fraction))
                fraction.reset();
        }
        std::optional<double> amount;
        const QJsonValue amountValue = bucket.value("remainingAmount"_L1);
        // A negative amount counts as absent, unlike a negative fraction, which is kept and
        // becomes 0 %.
        if (!amountValue.isBool()) {
            amount = doubleValue(amountValue);
            if (amount && (!std::isfinite(*amount) || *amount < 0.0))
                amount.reset();
        }
        if (!fraction && !amount)
            continue;

        const QJsonValue tokenTypeValue = bucket.value("tokenType"_L1);
        const std::optional<QString> tokenType =
            tokenTypeValue.isString() && !tokenTypeValue.toString().isEmpty()
                ? std::optional(tokenTypeValue.toString())
                : std::nullopt;

        // Without a token type the id ends in ":requests" while the name shows the model alone.
        // Such a bucket therefore shares its id with one that says "requests" outright, and the
        // two are merged below.
        QuotaReading reading{
            .id = modelId + u':' + tokenType.value_or(u"requests"_s),
            .name = tokenType ? modelId + middleDot + *tokenType : modelId,
            .remainingPercent = percentFromFraction(fraction),
            .remainingAmount = amount,
            .resetsAt = dateMember(bucket, "resetTime"_L1),
            .durationMinutes = std::nullopt,
        };
        accepted.append(std::move(reading));
    }
    if (accepted.isEmpty())
        return std::unexpected(QuotaParsingError::noQuotas);

    // Sorted by id with equal ids in array order, so one pass applies the duplicate rule: a later
    // bucket replaces the kept one only when it is strictly less usable.
    std::stable_sort(accepted.begin(), accepted.end(),
                     [](const QuotaReading &a, const QuotaReading &b) { return codePointLess(a.id, b.id); });
    QList<QuotaReading> readings;
    readings.reserve(accepted.size());
    for (QuotaReading &reading : accepted) {
        // For one id with 40, 25 and 60 percent, the 25 replaces the 40 and the 60 changes
        // nothing. The bucket is replaced whole, so amount and reset always belong to the
        // percentage shown.
        if (!readings.isEmpty() && readings.last().id == reading.id) {
            if (lessUsable(reading, readings.last()))
                readings.last() = std::move(reading);
        } else {
            readings.append(std::move(reading));
        }
    }
    return readings;
}

} // namespace QuotaParser
