// SPDX-License-Identifier: MIT
#pragma once

#include "FetchError.h"

#include <QStringList>

// A fetch's result as one line: "id percent, ..." for readings, else the error's text.
inline QString outcome(const ReadingsResult &result)
{
    if (!result)
        return description(result.error());
    QStringList readings;
    for (const QuotaReading &reading : *result)
        readings << reading.id + u' ' + QString::number(reading.remainingPercent.value_or(-1));
    return readings.join(QStringLiteral(", "));
}
