// SPDX-License-Identifier: MIT
#pragma once

#include "HistoryRow.h"

#include <QStringList>

#include <chrono>
#include <optional>

// `quotaglass history [--json | --csv] [--provider ID] [--account KEY] [--since DURATION]`: the stored
// rows, oldest first, written as they are read. Reads the file without ever creating or changing it.
namespace HistoryCommand {

int run(const QStringList &arguments);

// `90m`, `24h`, `7d`: a positive whole number of minutes, hours or days.
std::optional<std::chrono::minutes> duration(const QString &text);

} // namespace HistoryCommand
