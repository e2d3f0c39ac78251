// SPDX-License-Identifier: MIT
#include "ClaudeParser.h"

#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;
using namespace QuotaParser;

namespace ClaudeParser {

// Turns the usage object into readings: the five-hour window first, the general weekly one second,
// then the other weekly windows ordered by key. Members are gathered and sorted before they are
// decoded, and a malformed window is skipped without affecting the others. The error is returned
// only when no reading is left.
ParseResult parse(const QJsonObject &object)
{
    static const QString weeklyPrefix = u"seven_day_"_s;
    static const QString fiveHourName = u"Claude"_s + middleDot + windowTitle(300);
    static const QString weeklyName = u"Claude"_s + middleDot + windowTitle(10080);
    // One pass over the members: looking each key up again costs more than decoding it.
    QList<std::pair<QString, QJsonValue>> windows{{u"five_hour"_s, {}}, {u"seven_day"_s, {}}};
    // The two fixed slots start with null values, so a window absent from the answer fails the
    // object test later and is skipped.
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        // The prefix ends in an underscore, so plain "seven_day" does not match it and reaches its
        // own slot.
        if (key.startsWith(weeklyPrefix))
            windows.append({key, it.value()});
        else if (key == windows[0].first)
            windows[0].second = it.value();
        else if (key == windows[1].first)
            windows[1].second = it.value();
    }
    // Only the appended windows are sorted; the two fixed slots stay in front.
    sortByCodePoint(windows.begin() + 2, windows.end(),
                    [](const auto &window) -> const QString & { return window.first; });

    QList<QuotaReading> readings;
    readings.reserve(windows.size());
    for (const auto &[key, windowValue] : std::as_const(windows)) {
        if (!windowValue.isObject())
            continue;
        const QJsonObject window = windowValue.toObject();
        const QJsonValue utilizationValue = window.value("utilization"_L1);
        if (utilizationValue.isBool())
            continue;
        const std::optional<double> utilization = doubleValue(utilizationValue);
        if (!utilization || !std::isfinite(*utilization))
            continue;

        const qint64 minutes = key == u"five_hour" ? 300 : 10080;
        QString name = minutes == 300 ? fiveHourName : weeklyName;
        // For "seven_day_opus" the part "opus" is made readable and added to the weekly name.
        if (key.startsWith(weeklyPrefix))
            name += middleDot + prettyQuotaName(key.mid(weeklyPrefix.size()));

        // The endpoint reports what is used, the reading what is left: a utilization of 37.5 gives
        // 62.5 percent.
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

} // namespace ClaudeParser
