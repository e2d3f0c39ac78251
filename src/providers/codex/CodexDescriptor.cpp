// SPDX-License-Identifier: MIT
#include "CodexDescriptor.h"

#include "CodexClient.h"
#include "CodexIdentity.h"
#include "CodexSource.h"
#include "ExecutableLocator.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace {

// Its sessions are kept by day (sessions/2027/01/02/rollout-….jsonl): the newest day is found by
// three short listings, never by walking the months.
ToolActivity activity(const QString &folder)
{
    QString day = folder + u"/sessions"_s;
    for (int level = 0; level < 3; ++level) {
        const QStringList names = QDir(day).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        if (names.isEmpty())
            return {.files = {folder + u"/history.jsonl"_s}};
        day += u'/' + names.last();
    }
    return {.files = {folder + u"/history.jsonl"_s}, .folders = {day}};
}

} // namespace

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
            return std::make_unique<CodexSource>(
                account, settings,
                CodexSource::Options{&CodexClient::findExecutable,
                                     [folder = account.folder](QString executable) {
                                         return CodexClient::fetchAccount(std::move(executable), folder);
                                     }});
        },
        .activity = &activity,
    };
    return descriptor;
}
