// SPDX-License-Identifier: MIT
#include "NotificationPreferences.h"

#include <algorithm>

// Loads the notification settings key by key and parses the text of the levels. When parseLevels()
// refuses the stored text, read() keeps the list the member starts with, and the three switches
// are still taken from the settings.
NotificationPreferences NotificationPreferences::read(QSettings &settings)
{
    NotificationPreferences preferences;
    preferences.low = settings.value(lowKey, true).toBool();
    preferences.runsOut = settings.value(runsOutKey, true).toBool();
    preferences.back = settings.value(backKey, true).toBool();
    if (const auto levels = parseLevels(settings.value(levelsKey, QString(defaultLevelsText)).toString()))
        preferences.levels = *levels;
    return preferences;
}

std::optional<QList<int>> NotificationPreferences::parseLevels(const QString &text)
{
    QList<int> levels;
    // The split keeps empty parts, so an empty text or a trailing comma yields an empty part and
    // refuses the whole list. This is why a returned list has at least one level.
    for (const QStringView part : QStringView(text).split(u',')) {
        const QStringView number = part.trimmed();
        // Digits only: toInt() alone would take "+5" and " 5".
        if (number.isEmpty() || number.size() > 2 ||
            !std::all_of(number.begin(), number.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            return std::nullopt;
        const int level = number.toInt();
        if (level < 1 || level > 99)
            return std::nullopt;
        levels.append(level);
    }
    // unique() drops only equal neighbours, so the sort must come first: "10, 25, 10" becomes 25,
    // 10, 10 and then 25, 10.
    std::sort(levels.begin(), levels.end(), std::greater<>());
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
    return levels;
}
