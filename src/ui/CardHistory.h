// SPDX-License-Identifier: MIT
#pragma once

#include "HistoryStore.h"
#include "ProviderCard.h"

#include <functional>

// What the history adds to a provider card: the chart button and a sparkline in each quota row.
namespace CardHistory {

void addButton(ProviderCard &card, std::function<void()> openHistory);

// Each row's sparkline from the points the history holds now; a row without enough points has none.
void updateSparklines(ProviderCard &card, const HistoryStore &history, QuotaProvider provider,
                      const QString &account, const ProviderSnapshot &snapshot, const QDateTime &now);

} // namespace CardHistory
