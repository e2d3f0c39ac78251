// SPDX-License-Identifier: MIT
#include "ProviderNames.h"

#include "ProviderRegistry.h"

using namespace Qt::StringLiterals;

namespace ProviderNames {

QStringList list(bool (*keep)(const ProviderDescriptor &))
{
    QStringList names;
    for (const ProviderDescriptor *descriptor : ProviderRegistry::all()) {
        // A null `keep`, the default argument, is tested before it is called and lets every
        // provider through.
        if (!keep || keep(*descriptor))
            names << QuotaProviders::rawValue(descriptor->provider);
    }
    return names;
}

QString alternatives(const QStringList &names)
{
    // `last()` needs a name to return, so an empty list leaves here as an empty string.
    if (names.size() < 2)
        return names.join(QString());
    return names.first(names.size() - 1).join(u", "_s) + u" or "_s + names.last();
}

} // namespace ProviderNames
