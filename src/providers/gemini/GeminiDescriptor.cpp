// SPDX-License-Identifier: MIT
#include "GeminiDescriptor.h"

#include "ExecutableLocator.h"
#include "GeminiClient.h"
#include "GeminiIdentity.h"
#include "GeminiSource.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace {

// A session's log is appended to in its project's folder (.gemini/tmp/<project>/chats/session-….jsonl).
ToolActivity activity(const QString &folder)
{
    QStringList chats;
    const QString root = folder + u"/.gemini/tmp"_s;
    for (const QString &name : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        chats << root + u'/' + name + u"/chats"_s;
    return {.folders = chats};
}

} // namespace

const ProviderDescriptor &geminiDescriptor()
{
    static const ProviderDescriptor descriptor{
        .provider = QuotaProvider::gemini,
        .summaryLabel = u"G"_s,
        .icon = u"sparkles"_s,
        .subtitle = u"Kvóty CLI · ne webového Gemini ani IDE"_s,
        .folderVariable = u"GEMINI_CLI_HOME"_s,
        .innerFolder = u".gemini"_s,
        .shortTitle = u"Gemini"_s,
        .projectLabel = u"Projekt Google Cloud"_s,
        .projectHelp = u"the Google Cloud project"_s,
        .signInCommand = u"gemini"_s,
        // The sign-in is then kept encrypted, which no added account could be read from.
        .sharesOneSignIn =
            [] { return qEnvironmentVariable("GEMINI_FORCE_ENCRYPTED_FILE_STORAGE") == u"true"; },
        .identity = [](const Account &account) { return GeminiIdentity::read(account.folder); },
        .visibilityPosition = 4,
        .executableField =
            ProviderDescriptor::ExecutableField{
                .key = u"geminiExecutable"_s,
                .label = u"Volitelná cesta ke Gemini CLI:"_s,
                .placeholder = u"/usr/local/bin/gemini"_s,
                .objectName = u"geminiPathField"_s,
                .accessibleName = u"Volitelná cesta ke Gemini CLI"_s,
            },
        .settingsNote =
            u"Gemini: spusť gemini v terminálu, přihlas se přes Google a dokonči nastavení. Quotaglass "
            u"neposílá prompty."_s,
        .defaultSource = [](QSettings &settings, const Clock &) -> std::unique_ptr<QuotaSource> {
            return std::make_unique<GeminiSource>(Account{.provider = QuotaProvider::gemini}, settings);
        },
        .addedSource = [](const Account &account, QSettings &settings,
                          const Clock &) -> std::unique_ptr<QuotaSource> {
            return std::make_unique<GeminiSource>(
                account, settings,
                GeminiSource::Options{
                    &GeminiClient::findExecutable,
                    [folder = account.folder, project = account.project](QString executable) {
                        return GeminiClient::fetch(std::move(executable),
                                                   GeminiClient::accountEnvironment(folder, project));
                    }});
        },
        .activity = &activity,
    };
    return descriptor;
}
