// SPDX-License-Identifier: MIT
#pragma once

#include <QLatin1StringView>
#include <QList>
#include <QSettings>
#include <QString>

#include <optional>

// The notification settings, shared by the settings panel that writes them and the notifier that
// reads them.
struct NotificationPreferences {
    static constexpr QLatin1StringView lowKey{"notifyLow"};
    static constexpr QLatin1StringView levelsKey{"notifyLevels"};
    static constexpr QLatin1StringView runsOutKey{"notifyRunsOut"};
    static constexpr QLatin1StringView backKey{"notifyBack"};
    static constexpr QLatin1StringView defaultLevelsText{"25, 10"};

    bool low = true;
    bool runsOut = true;
    bool back = true;
    // Highest first, without repeats, never empty.
    QList<int> levels{25, 10};

    // A stored list that does not parse counts as the default one.
    static NotificationPreferences read(QSettings &settings);
    // Whole numbers 1-99 separated by commas, spaces allowed around them; nothing for anything else.
    static std::optional<QList<int>> parseLevels(const QString &text);

    friend bool operator==(const NotificationPreferences &, const NotificationPreferences &) = default;
};
