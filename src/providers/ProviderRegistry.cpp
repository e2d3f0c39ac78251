// SPDX-License-Identifier: MIT
#include "ProviderRegistry.h"

#include "AntigravityDescriptor.h"
#include "ClaudeDescriptor.h"
#include "CodexDescriptor.h"
#include "GeminiDescriptor.h"

namespace ProviderRegistry {

// Builds one list of descriptor pointers on the first call and keeps it; both lookups scan it in
// order and return the first match.
const QList<const ProviderDescriptor *> &all()
{
    static const QList<const ProviderDescriptor *> descriptors{
        &codexDescriptor(),
        &antigravityDescriptor(),
        &claudeDescriptor(),
        &geminiDescriptor(),
    };
    return descriptors;
}

const ProviderDescriptor &descriptor(QuotaProvider provider)
{
    for (const ProviderDescriptor *candidate : all()) {
        if (candidate->provider == provider)
            return *candidate;
    }
    // Getting here is undefined behaviour, so every provider value passed in needs its descriptor
    // in the list.
    Q_UNREACHABLE();
    return *all().front();
}

const ProviderDescriptor *withConnectionCommand(const QString &word)
{
    // Providers without a connection have an empty command, which an empty word would match.
    if (word.isEmpty())
        return nullptr;
    for (const ProviderDescriptor *candidate : all()) {
        if (candidate->connectionCommand == word)
            return candidate;
    }
    return nullptr;
}

} // namespace ProviderRegistry
