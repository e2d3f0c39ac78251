// SPDX-License-Identifier: MIT
#pragma once

#include "FetchError.h"
#include "ProviderSnapshot.h"

#include <QCoroTask>
#include <QSettings>

#include <functional>
#include <optional>

// The store's only way to the connectors, so its own logic can run against scripted sources.
// Each member defaults to the real connector; a missing Claude fetch means the store's own client.
struct UsageSources {
    std::function<std::optional<QString>(QSettings &)> findCodex;
    std::function<std::optional<QString>(QSettings &)> findGemini;
    std::function<QCoro::Task<ReadingsResult>(QString executable)> fetchCodex;
    std::function<QCoro::Task<ReadingsResult>(QString executable)> fetchGemini;
    std::function<QCoro::Task<ReadingsResult>(bool allowKeychainPrompt)> fetchClaude;
    std::function<bool()> antigravityIsConnected;
    // The snapshot alone: the store has just asked whether the bridge is connected.
    std::function<Result<ProviderSnapshot>()> fetchAntigravity;
    std::function<Result<void>()> installAntigravity;
    std::function<Result<void>()> removeAntigravity;
    // The file the bridge's snapshot arrives in; none means there is nothing to watch.
    std::function<QString()> antigravitySnapshotPath;

    static UsageSources real();
};
