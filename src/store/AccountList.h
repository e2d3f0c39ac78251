// SPDX-License-Identifier: MIT
#pragma once

#include "Account.h"
#include "AccountIdentity.h"
#include "AccountRefusal.h"

#include <QList>
#include <QSettings>

#include <expected>
#include <optional>

// The accounts kept in the preferences as `accounts/<key>/…`, one group per account. Each add,
// rename and remove reads, checks and writes under the preferences' lock (SettingsLock), so the tray
// app and any number of commands never decide on what another is about to change. Every reader
// syncs first to see the others' writes.
namespace AccountList {

constexpr qsizetype maxNameLength = 40;

// Providers whose tool can be pointed at another folder.
bool acceptsAddedAccounts(QuotaProvider provider);
// The folder the tool uses by itself: its variable, else its usual place; empty for Antigravity.
QString defaultFolder(QuotaProvider provider);

// Every account: per provider in provider order, its default first, then the added ones by order.
QList<Account> all(QSettings &settings);
QList<Account> added(QSettings &settings);
std::optional<Account> find(QSettings &settings, const QString &key);

// `~` expanded, made absolute and clean; for Gemini a `.gemini` folder stands for the home above it.
QString normalizedFolder(QuotaProvider provider, const QString &input);
// The identity if signed in, else the folder's own name.
QString suggestedName(QuotaProvider provider, const QString &folder);
std::optional<AccountIdentity> identity(const Account &account);
// Signs in to this folder in a terminal, the folder quoted for the shell; without a folder, `~/…`
// stands for it.
QString signInCommand(QuotaProvider provider, const QString &folder);

// An empty name takes the suggested one. Stores nothing when refused, also when the preferences'
// lock cannot be had.
std::expected<Account, AccountRefusal> add(QSettings &settings, QuotaProvider provider, const QString &folder,
                                           const QString &name = QString(),
                                           const QString &project = QString());
std::expected<void, AccountRefusal> rename(QSettings &settings, const QString &key, const QString &name);
std::expected<void, AccountRefusal> remove(QSettings &settings, const QString &key);

} // namespace AccountList
