// SPDX-License-Identifier: MIT
#include "AntigravityDescriptor.h"

#include "AntigravitySource.h"

using namespace Qt::StringLiterals;

const ProviderDescriptor &antigravityDescriptor()
{
    static const ProviderDescriptor descriptor{
        .provider = QuotaProvider::antigravity,
        .summaryLabel = u"A"_s,
        .icon = u"arrow.up.circle"_s,
        .subtitle = u"Údaje z běžícího Antigravity CLI"_s,
        .visibilityPosition = 3,
        .connectionCommand = u"antigravity"_s,
        .defaultSource = [](QSettings &, const Clock &clock) -> std::unique_ptr<QuotaSource> {
            return std::make_unique<AntigravitySource>(Account{.provider = QuotaProvider::antigravity},
                                                       clock);
        },
    };
    return descriptor;
}
