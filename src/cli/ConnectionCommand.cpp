// SPDX-License-Identifier: MIT
#include "ConnectionCommand.h"

#include "CommandLine.h"
#include "Print.h"
#include "SettingsFile.h"
#include "UsageStore.h"

#include <cstdio>

using namespace Qt::StringLiterals;

namespace ConnectionCommand {

// Connects or disconnects a provider's default account through a store made for this one call, and
// prints the store's notice. Check the word with isAction first: run takes anything but "connect"
// as a disconnect.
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
    Print::text(stdout, store.notice().value_or(QString()) + u'\n');
    // The exit code follows the state reached, whatever the notice says.
    return store.isConnected(account) == connect ? CommandLine::success : CommandLine::failed;
}

} // namespace ConnectionCommand
