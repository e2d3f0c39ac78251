// SPDX-License-Identifier: MIT
#include "ClaudeDescriptor.h"

#include "ClaudeCredentials.h"
#include "ClaudeIdentity.h"
#include "ClaudeSource.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace {

// A session's log is appended to in its project's folder (projects/<the folder's path>/<session>.jsonl).
ToolActivity activity(const QString &folder)
{
    QStringList projects;
    const QString root = folder + u"/projects"_s;
    for (const QString &name : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        projects << root + u'/' + name;
    return {.folders = projects};
}

} // namespace

const ProviderDescriptor &claudeDescriptor()
{
    static const ProviderDescriptor descriptor{
        .provider = QuotaProvider::claude,
        .summaryLabel = u"Cl"_s,
        .icon = u"brain"_s,
        .subtitle = u"Kvóty účtu přes přihlášení Claude Code"_s,
        .folderVariable = u"CLAUDE_CONFIG_DIR"_s,
        .usualFolder = u".claude"_s,
        .shortTitle = u"Claude"_s,
        .signInCommand = u"claude auth login"_s,
        .signInUnsets = u"CLAUDE_SECURESTORAGE_CONFIG_DIR"_s,
        .identity =
            [](const Account &account) {
                // Without its variable Claude Code keeps this file in the home folder, not in ~/.claude.
                if (account.isDefault() && qEnvironmentVariable("CLAUDE_CONFIG_DIR").isEmpty())
                    return ClaudeIdentity::read(QDir::homePath() + u"/.claude.json"_s);
                return ClaudeIdentity::read(account.folder + u"/.claude.json"_s);
            },
        .visibilityPosition = 2,
        .settingsNote =
            u"Claude: přihlas se přes claude auth login. Čteme pouze dostupná limitní okna; interní "
            u"OAuth rozhraní se může změnit. Vypršelý token obnov v Claude Code."_s,
        .defaultSource = [](QSettings &, const Clock &clock) -> std::unique_ptr<QuotaSource> {
            return std::make_unique<ClaudeSource>(Account{.provider = QuotaProvider::claude},
                                                  ClaudeClient::Options{.clock = &clock});
        },
        .addedSource = [](const Account &account, QSettings &,
                          const Clock &clock) -> std::unique_ptr<QuotaSource> {
            // A client of its own, so a 429 answer holds back this account alone.
            ClaudeClient::Options options;
            options.credentialLoader = [folder = account.folder](bool) {
                return ClaudeCredentials::loadFolder(folder);
            };
            options.clock = &clock;
            return std::make_unique<ClaudeSource>(account, std::move(options));
        },
        .activity = &activity,
    };
    return descriptor;
}
