// SPDX-License-Identifier: MIT
#include "AccountList.h"

#include "ProviderRegistry.h"
#include "SettingsFile.h"
#include "ShellWords.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;

namespace AccountList {

namespace {

// Stores the added accounts as settings groups and joins them with one default per provider, which
// is worked out at each call and has no entry of its own. Reading runs through added, where
// readAccount drops what fails its checks; all and find build on that list. Changes run through
// edit, whose step checks and writes in one go, while a refusal travels back in a result the step
// captures. Groups are opened from the root, so a read must not start with one still open.
const QString group = u"accounts"_s;

QString home()
{
    return QDir::homePath();
}

bool isKey(const QString &text)
{
    // Matches the form newKey makes: `0a1b2c3d` passes, `0A1B2C3D` and the empty key do not.
    // Unlike $, \z also refuses a trailing newline.
    static const QRegularExpression pattern(u"\\A[0-9a-f]{8}\\z"_s);
    return pattern.match(text).hasMatch();
}

bool hasControlCharacter(const QString &text)
{
    return std::any_of(text.begin(), text.end(),
                       [](QChar character) { return character.category() == QChar::Other_Control; });
}

std::optional<AccountRefusal> nameProblem(const QString &name)
{
    if (name.isEmpty())
        return AccountRefusal::nameEmpty;
    // Counts code points, not UTF-16 units, so an emoji stored as a surrogate pair uses up one of
    // the 40 places.
    if (name.toUcs4().size() > maxNameLength || hasControlCharacter(name))
        return AccountRefusal::nameInvalid;
    return std::nullopt;
}

// Links resolved where the folder exists, so two spellings of one folder compare equal.
QString comparable(const QString &folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(folder) : canonical;
}

bool nameIsTaken(const QList<Account> &accounts, QuotaProvider provider, const QString &name,
                 const QString &exceptKey = QString())
{
    // Names clash only within one provider, and case counts. rename passes its own key so that an
    // account may keep its name; the empty default excepts no added account.
    return std::any_of(accounts.begin(), accounts.end(), [&](const Account &account) {
        return account.provider == provider && !account.isDefault() && account.key != exceptKey &&
               account.name == name;
    });
}

std::optional<Account> readAccount(QSettings &settings, const QString &key)
{
    if (!isKey(key))
        return std::nullopt;
    settings.beginGroup(group + u'/' + key);
    const auto provider = QuotaProviders::fromRawValue(settings.value(u"provider"_s).toString());
    Account account{
        .provider = provider.value_or(QuotaProvider{}),
        .key = key,
        .name = settings.value(u"name"_s).toString(),
        .folder = settings.value(u"folder"_s).toString(),
        .order = settings.value(u"order"_s).toInt(),
        .project = settings.value(u"project"_s).toString(),
    };
    // Closed before the checks, so a refused entry leaves no group open for the next read.
    settings.endGroup();
    // An entry edited by hand into something we would not have stored is left out, not guessed at.
    if (!provider || !acceptsAddedAccounts(*provider) || !QDir::isAbsolutePath(account.folder) ||
        nameProblem(account.name))
        return std::nullopt;
    return account;
}

// The caller must have the accounts group open, since childGroups lists only the current level.
// The 32 random bits are padded to the eight digits isKey demands: 0xbeef gives `0000beef`.
// Entries that readAccount refuses still count as taken, so a new account cannot write into one.
QString newKey(QSettings &settings)
{
    for (;;) {
        const QString key =
            u"%1"_s.arg(qulonglong(QRandomGenerator::system()->generate()), 8, 16, QChar(u'0'));
        if (!settings.childGroups().contains(key))
            return key;
    }
}

} // namespace

bool acceptsAddedAccounts(QuotaProvider provider)
{
    return ProviderRegistry::descriptor(provider).acceptsAddedAccounts();
}

QString defaultFolder(QuotaProvider provider)
{
    const ProviderDescriptor &descriptor = ProviderRegistry::descriptor(provider);
    if (descriptor.folderVariable.isEmpty())
        return {};
    const QString folder = qEnvironmentVariable(qPrintable(descriptor.folderVariable));
    if (!folder.isEmpty())
        return folder;
    return descriptor.usualFolder.isEmpty() ? home() : home() + u'/' + descriptor.usualFolder;
}

QList<Account> added(QSettings &settings)
{
    settings.sync();
    // Only the keys are taken in here; the group is closed again because readAccount opens the
    // full path from the root.
    settings.beginGroup(group);
    const QStringList keys = settings.childGroups();
    settings.endGroup();
    QList<Account> accounts;
    for (const QString &key : keys) {
        if (std::optional<Account> account = readAccount(settings, key))
            accounts << *account;
    }
    std::sort(accounts.begin(), accounts.end(), [](const Account &a, const Account &b) {
        // The key breaks ties, so accounts with equal order keep the same sequence at each read.
        return std::pair(a.order, a.key) < std::pair(b.order, b.key);
    });
    return accounts;
}

QList<Account> all(QSettings &settings)
{
    const QList<Account> extra = added(settings);
    QList<Account> accounts;
    for (QuotaProvider provider : QuotaProviders::allCases()) {
        Account implicit;
        implicit.provider = provider;
        implicit.folder = defaultFolder(provider);
        accounts << implicit;
        for (const Account &account : extra) {
            if (account.provider == provider)
                accounts << account;
        }
    }
    return accounts;
}

std::optional<Account> find(QSettings &settings, const QString &key)
{
    for (const Account &account : added(settings)) {
        if (account.key == key)
            return account;
    }
    return std::nullopt;
}

QString normalizedFolder(QuotaProvider provider, const QString &input)
{
    QString folder = input;
    // Only the user's own `~` expands; `~bob/x` stays a relative path.
    if (folder == u"~")
        folder = home();
    else if (folder.startsWith(u"~/"_s))
        folder = home() + folder.mid(1);
    folder = QDir::cleanPath(QDir::current().absoluteFilePath(folder));
    const QString inner = ProviderRegistry::descriptor(provider).innerFolder;
    // The cleaned path has no trailing slash, which would make fileName empty: with `.gemini` as
    // the inner folder, `/srv/a/.gemini/` becomes `/srv/a`.
    if (!inner.isEmpty() && QFileInfo(folder).fileName() == inner)
        folder = QFileInfo(folder).path();
    return folder;
}

QString suggestedName(QuotaProvider provider, const QString &folder)
{
    Account candidate;
    candidate.provider = provider;
    // Not empty, because an empty key stands for the default account; isKey would refuse it, so it
    // matches no stored one.
    candidate.key = u"-"_s;
    candidate.folder = folder;
    const std::optional<AccountIdentity> known = identity(candidate);
    QString name = known && known->email ? *known->email : QFileInfo(folder).fileName();
    if (name.isEmpty())
        name = folder;
    // nameProblem refuses control characters, so a folder name that holds one is made acceptable
    // here.
    for (QChar &character : name) {
        if (character.category() == QChar::Other_Control)
            character = u' ';
    }
    // left counts UTF-16 units, which are never fewer than code points, so the cut name always
    // fits nameProblem's limit.
    return name.trimmed().left(maxNameLength);
}

std::optional<AccountIdentity> identity(const Account &account)
{
    const auto read = ProviderRegistry::descriptor(account.provider).identity;
    return read ? read(account) : std::nullopt;
}

QString signInCommand(QuotaProvider provider, const QString &folder)
{
    const ProviderDescriptor &descriptor = ProviderRegistry::descriptor(provider);
    if (descriptor.signInCommand.isEmpty())
        return {};
    // With an unset the line reads `env -u A B=folder command`, where env itself takes the
    // assignment; without one the shell does.
    const QString unset =
        descriptor.signInUnsets.isEmpty() ? QString() : u"env -u "_s + descriptor.signInUnsets + u' ';
    return unset + descriptor.folderVariable + u'=' +
           (folder.isEmpty() ? u"~/…"_s : ShellWords::quoted(folder)) + u' ' + descriptor.signInCommand;
}

namespace {

// Each step decides on what the last writer wrote, and stores whole or not at all.
std::expected<void, AccountRefusal> edit(QSettings &settings, const std::function<bool(QSettings &)> &step)
{
    const auto edited = editSettings(settings, step);
    if (!edited)
        return std::unexpected(edited.error() == SettingsEditFailure::busy
                                   ? AccountRefusal::preferencesBusy
                                   : AccountRefusal::preferencesNotWritten);
    // The caller's own view follows, as when it wrote itself.
    settings.sync();
    return {};
}

std::expected<Account, AccountRefusal> addTo(QSettings &settings, QuotaProvider provider,
                                             const QString &input, const QString &name,
                                             const QString &project)
{
    const ProviderDescriptor &descriptor = ProviderRegistry::descriptor(provider);
    const QString folder = normalizedFolder(provider, input);
    if (!QFileInfo(folder).isDir())
        return std::unexpected(AccountRefusal::folderMissing);
    // Defaults are in the list too, so a provider's default folder cannot be added a second time.
    const QList<Account> accounts = all(settings);
    const QString wanted = comparable(folder);
    for (const Account &account : accounts) {
        if (account.provider == provider && comparable(account.folder) == wanted)
            return std::unexpected(AccountRefusal::folderAlreadyAdded);
    }
    if (descriptor.sharesOneSignIn && descriptor.sharesOneSignIn())
        return std::unexpected(AccountRefusal::geminiEncryptedStorage);
    // A name of blanks alone counts as none given. The suggested name passes the same checks
    // below, so it can be refused as taken.
    const QString chosen = name.trimmed().isEmpty() ? suggestedName(provider, folder) : name.trimmed();
    if (const auto problem = nameProblem(chosen))
        return std::unexpected(*problem);
    if (nameIsTaken(accounts, provider, chosen))
        return std::unexpected(AccountRefusal::nameTaken);
    const QString trimmedProject = project.trimmed();
    // Checked also for a provider without a project label, where the value is then not stored.
    if (trimmedProject.size() > 100 || hasControlCharacter(trimmedProject) || trimmedProject.contains(u' '))
        return std::unexpected(AccountRefusal::projectInvalid);

    // One above the highest order across all providers: 1, 2 and 5 give 6, so the new account
    // sorts last.
    int order = 0;
    for (const Account &account : accounts)
        order = std::max(order, account.order + 1);
    // Opened after all has read from the root, and before newKey, which looks for taken keys at
    // the current level.
    settings.beginGroup(group);
    Account account{.provider = provider,
                    .key = newKey(settings),
                    .name = chosen,
                    .folder = folder,
                    .order = order,
                    .project = descriptor.projectLabel.isEmpty() ? QString() : trimmedProject};
    settings.beginGroup(account.key);
    settings.setValue(u"provider"_s, QuotaProviders::rawValue(provider));
    settings.setValue(u"folder"_s, account.folder);
    settings.setValue(u"name"_s, account.name);
    settings.setValue(u"order"_s, account.order);
    if (!account.project.isEmpty())
        settings.setValue(u"project"_s, account.project);
    settings.endGroup();
    settings.endGroup();
    return account;
}

} // namespace

std::expected<Account, AccountRefusal> add(QSettings &settings, QuotaProvider provider, const QString &input,
                                           const QString &name, const QString &project)
{
    Q_ASSERT(acceptsAddedAccounts(provider));
    std::expected<Account, AccountRefusal> result;
    const auto edited = edit(settings, [&](QSettings &fresh) {
        result = addTo(fresh, provider, input, name, project);
        return result.has_value();
    });
    // Looked at first: the step may have filled result with an account that was then not written.
    if (!edited)
        return std::unexpected(edited.error());
    return result;
}

std::expected<void, AccountRefusal> rename(QSettings &settings, const QString &key, const QString &name)
{
    if (key.isEmpty())
        return std::unexpected(AccountRefusal::defaultNotRenamable);
    std::expected<void, AccountRefusal> result;
    const auto edited = edit(settings, [&](QSettings &fresh) {
        const std::optional<Account> account = find(fresh, key);
        const QString chosen = name.trimmed();
        // Unlike in add, a blank name is refused, not replaced by a suggestion.
        if (!account)
            result = std::unexpected(AccountRefusal::unknownAccount);
        else if (const auto problem = nameProblem(chosen))
            result = std::unexpected(*problem);
        else if (nameIsTaken(added(fresh), account->provider, chosen, key))
            result = std::unexpected(AccountRefusal::nameTaken);
        else
            fresh.setValue(group + u'/' + key + u"/name"_s, chosen);
        return result.has_value();
    });
    if (!edited)
        return std::unexpected(edited.error());
    return result;
}

std::expected<void, AccountRefusal> remove(QSettings &settings, const QString &key)
{
    if (key.isEmpty())
        return std::unexpected(AccountRefusal::defaultNotRemovable);
    std::expected<void, AccountRefusal> result;
    const auto edited = edit(settings, [&](QSettings &fresh) {
        // find sees only entries readAccount accepts, so the key of a refused one counts as
        // unknown. Removing the group drops all its values; the folder on disk stays.
        if (find(fresh, key))
            fresh.remove(group + u'/' + key);
        else
            result = std::unexpected(AccountRefusal::unknownAccount);
        return result.has_value();
    });
    if (!edited)
        return std::unexpected(edited.error());
    return result;
}

} // namespace AccountList
