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

void keepServersBetweenFetches()
{
    // Long enough to bridge the fetches of an account in use (a minute apart), short enough that a
    // quiet account's, five minutes apart, holds no memory in between.
    CodexClient::keepServersFor(std::chrono::seconds(150));
}

} // namespace QuotaSources
