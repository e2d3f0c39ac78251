// SPDX-License-Identifier: MIT
#pragma once

#include "HistoryRow.h"

#include <QJsonObject>
#include <QStringList>

#include <chrono>
#include <optional>

// `quotaglass history [--json | --csv] [--provider ID] [--since DURATION]`: the stored rows, oldest
// first. Reads the file without ever creating or changing it.
namespace HistoryCommand {

int run(const QStringList &arguments);

// `90m`, `24h`, `7d`: a positive whole number of minutes, hours or days.
std::optional<std::chrono::minutes> duration(const QString &text);

QString plainText(const QList<HistoryRow> &rows);
QString csv(const QList<HistoryRow> &rows);
QJsonObject json(const QList<HistoryRow> &rows);

} // namespace HistoryCommand
