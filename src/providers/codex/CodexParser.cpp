// SPDX-License-Identifier: MIT
#include "CodexParser.h"

#include <utility>

using namespace Qt::StringLiterals;
using namespace QuotaParser;

namespace CodexParser {

ParseResult parse(const QJsonObject &object)
{
    const QJsonValue result = object.value("result"_L1);
    const QJsonObject payload = result.isObject() ? result.toObject() : object;

    QList<std::pair<QString, QJsonObject>> entries;
    const QJsonValue byLimitId = payload.value("rateLimitsByLimitId"_L1);
    const QJsonValue single = payload.value("rateLimits"_L1);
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
            if (!used)
                continue;

            std::optional<qint64> duration;
            if (const auto minutes = doubleValue(window.value("windowDurationMins"_L1)))
                duration = truncatedMinutes(*minutes);
            const QString title = duration                    ? windowTitle(*duration)
                                  : windowKey == u"primary"_s ? u"Krátkodobý"_s
                                                              : u"Dlouhodobý"_s;

            std::optional<QDateTime> resetsAt;
            if (const auto seconds = doubleValue(window.value("resetsAt"_L1)))
                resetsAt = instantFromEpochSeconds(*seconds);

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

} // namespace CodexParser
