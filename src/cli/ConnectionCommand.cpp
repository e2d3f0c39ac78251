// SPDX-License-Identifier: MIT
#include "ConnectionCommand.h"

#include "CommandLine.h"
#include "SettingsFile.h"
#include "UsageStore.h"

#include <cstdio>

using namespace Qt::StringLiterals;

namespace ConnectionCommand {

namespace {

void print(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace

bool isAction(const QString &word)
{
    return word == u"connect" || word == u"disconnect";
}

int run(const ProviderDescriptor &provider, const QString &action)
{
    SettingsFile settings;
    UsageStore store(settings.settings(), false);
    const AccountId account{provider.provider, {}};
    const bool connect = action == u"connect";
    if (connect)
        store.connectSource(account);
    else
        store.disconnectSource(account);
    print(store.notice().value_or(QString()) + u'\n');
    return store.isConnected(account) == connect ? CommandLine::success : CommandLine::failed;
}

} // namespace ConnectionCommand
