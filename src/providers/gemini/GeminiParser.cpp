// SPDX-License-Identifier: MIT
#include "GeminiParser.h"

#include "Characters.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;
using namespace QuotaParser;

namespace GeminiParser {

// Turns the helper's JSON into quota readings sorted by id, with one reading for each id. A wrong
// overall shape, meaning no `buckets` array or an element that is not an object, rejects the whole
// answer, while a bucket with unusable contents is only skipped. If nothing survives, the result
// is `noQuotas` and not an empty list. Duplicates are settled after sorting, in favour of the
// bucket with the least left.
ParseResult parse(const QJsonObject &object)
{
    const QJsonValue bucketsValue = object.value("buckets"_L1);
    if (object.isEmpty() || !bucketsValue.isArray())
        return std::unexpected(QuotaParsingError::unexpectedFormat);
    const QJsonArray buckets = bucketsValue.toArray();
    for (const QJsonValue &bucket : buckets) {
        if (!bucket.isObject())
            return std::unexpected(QuotaParsingError::unexpectedFormat);
    }

    // A missing value ranks above every number, so a bucket that states 40 percent wins over one
    // that states none.
    constexpr double absentIsHighest = std::numeric_limits<double>::infinity();
    // The percentage decides first and the amount breaks ties: 20 percent beats 50, and at 20
    // percent each an amount of 5 beats 9. A full tie returns false, which keeps the earlier
    // bucket.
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
        // Trimming serves only the blank test; the id keeps its spaces. The UTF-16 size is checked
        // first because a text of up to 128 units cannot hold more than 128 characters, which
        // spares the slower count.
        const QString modelId = modelIdValue.toString();
        // Counted in user-perceived characters, as the length rule was written for them.
        if (QStringView(modelId).trimmed().isEmpty() ||
            (modelId.size() > 128 && Characters::count(modelId, 128) > 128))
            continue;

        std::optional<double> fraction;
        const QJsonValue fractionValue = bucket.value("remainingFraction"_L1);
        // A JSON true or false is not accepted as a number here or for the amount below.
        if (!fractionValue.isBool()) {
            fraction = doubleValue(fractionValue);
            if (fraction && !std::isfinite(*fraction))
                fraction.reset();
        }
        std::optional<double> amount;
        const QJsonValue amountValue = bucket.value("remainingAmount"_L1);
        if (!amountValue.isBool()) {
            amount = doubleValue(amountValue);
            if (amount && (!std::isfinite(*amount) || *amount < 0.0))
                amount.reset();
        }
        // This tests presence, not value: a fraction of 0 is an exhausted quota and stays in the
        // list.
        if (!fraction && !amount)
            continue;

        const QJsonValue tokenTypeValue = bucket.value("tokenType"_L1);
        const std::optional<QString> tokenType =
            tokenTypeValue.isString() && !tokenTypeValue.toString().isEmpty()
                ? std::optional(tokenTypeValue.toString())
                : std::nullopt;

        // Model `m` without a token type gets the id `m:requests` and the name `m`. A bucket that
        // spells out `requests` gets the same id, so the two count as duplicates.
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
    // For one id with 50, 20 and 30 percent in that order, 20 replaces 50 and 30 is then dropped.
    for (QuotaReading &reading : accepted) {
        if (!readings.isEmpty() && readings.last().id == reading.id) {
            if (lessUsable(reading, readings.last()))
                readings.last() = std::move(reading);
        } else {
            readings.append(std::move(reading));
        }
    }
    return readings;
}

} // namespace GeminiParser
