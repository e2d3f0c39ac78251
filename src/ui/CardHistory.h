// SPDX-License-Identifier: MIT
#pragma once

#include "HistoryStore.h"
#include "ProviderCard.h"

#include <functional>

// What the history adds to a provider card: a sparkline in each quota row and the chart button.
namespace CardHistory {

void attach(ProviderCard &card, const HistoryStore &history, QuotaProvider provider,
            const ProviderSnapshot &snapshot, const QDateTime &now, std::function<void()> openHistory);

} // namespace CardHistory
