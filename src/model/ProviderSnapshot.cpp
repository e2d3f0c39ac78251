// SPDX-License-Identifier: MIT
#include "ProviderSnapshot.h"

// Builds a snapshot that carries an error text and no readings or observation time.
ProviderSnapshot ProviderSnapshot::unavailable(const QString &message)
{
    return ProviderSnapshot{
        .readings = {}, .observedAt = std::nullopt, .error = message, .detail = std::nullopt};
}
