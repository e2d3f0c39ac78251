// SPDX-License-Identifier: MIT
#include "QuotaSource.h"

#include "AddedAccountSource.h"
#include "CodexClient.h"
#include "ProviderRegistry.h"

namespace QuotaSources {

QuotaSourceList defaults(QSettings &settings, const Clock &clock)
{
    QuotaSourceList sources;
    for (const ProviderDescriptor *descriptor : ProviderRegistry::all())
        sources.push_back(descriptor->defaultSource(settings, clock));
    return sources;
}

std::unique_ptr<QuotaSource> added(const Account &account, QSettings &settings, const Clock &clock)
{
    const ProviderDescriptor &descriptor = ProviderRegistry::descriptor(account.provider);
    if (!descriptor.acceptsAddedAccounts())
        return nullptr;
    return std::make_unique<AddedAccountSource>(account, descriptor.addedSource(account, settings, clock));
}

void keepServersBetweenFetches(int most)
{
    // Long enough to bridge a quiet account's fetches too (five minutes apart): a start costs a
    // third of a CPU-second, a kept server only memory. With no fetch (locked, asleep) it goes.
    CodexClient::keepServersFor(std::chrono::seconds(330), most);
}

int keptChildren()
{
    return CodexClient::keptServers();
}

} // namespace QuotaSources
