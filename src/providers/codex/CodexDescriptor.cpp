// SPDX-License-Identifier: MIT
#include "CodexDescriptor.h"

#include "CodexIdentity.h"
#include "CodexSource.h"

using namespace Qt::StringLiterals;

const ProviderDescriptor &codexDescriptor()
{
    static const ProviderDescriptor descriptor{
        .provider = QuotaProvider::codex,
        .summaryLabel = u"C"_s,
        .icon = u"chevron.left.forwardslash.chevron.right"_s,
        .subtitle = u"Přihlášení přes ChatGPT"_s,
        .folderVariable = u"CODEX_HOME"_s,
        .usualFolder = u".codex"_s,
        .shortTitle = u"Codex"_s,
        .signInCommand = u"codex login"_s,
        .identity = [](const Account &account) { return CodexIdentity::read(account.folder); },
        .visibilityPosition = 1,
        .executableField =
            ProviderDescriptor::ExecutableField{
                .key = u"codexExecutable"_s,
                .label = u"Volitelná cesta k Codex CLI (pokud není v PATH):"_s,
                .placeholder = u"/usr/local/bin/codex"_s,
                .objectName = u"codexPathField"_s,
                .accessibleName = u"Volitelná cesta k Codex CLI"_s,
            },
        .defaultSource = [](QSettings &settings, const Clock &) -> std::unique_ptr<QuotaSource> {
            return std::make_unique<CodexSource>(Account{.provider = QuotaProvider::codex}, settings);
        },
        .addedSource = [](const Account &account, QSettings &settings,
                          const Clock &) -> std::unique_ptr<QuotaSource> {
            return std::make_unique<CodexSource>(account, settings, CodexSource::realOptions(account.folder));
        },
    };
    return descriptor;
}
