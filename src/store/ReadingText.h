// SPDX-License-Identifier: MIT
#pragma once

#include "QuotaReading.h"

#include <QLocale>
#include <QString>

#include <optional>

// The texts a quota row shows, shared by the dashboard and the command line.
namespace ReadingText {

// "%.0f": no decimals, no grouping, whatever the locale.
QString number(double value);

// "42 % zbývá", or "250 zbývá" for an amount alone, or nothing.
std::optional<QString> value(const QuotaReading &reading);
// "Zbývá 17 jednotek" under the bar, when a reading has both a percentage and an amount.
std::optional<QString> amountLine(const QuotaReading &reading);
// "Obnovení: " and the reset's date and time in the locale's short forms.
std::optional<QString> resetLine(const QuotaReading &reading, const QLocale &locale = QLocale::system());

enum class Level { critical, warning, normal };
// Red at 10 or less, orange at 25 or less, else green; the unrounded value decides.
Level level(double percent);

} // namespace ReadingText
