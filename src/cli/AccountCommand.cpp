// SPDX-License-Identifier: MIT
#include "AccountCommand.h"

#include "AccountList.h"
#include "Escaping.h"
#include "Print.h"
#include "ProviderNames.h"
#include "ProviderRegistry.h"
#include "SettingsFile.h"

#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace AccountCommand {

namespace {

// Implements the account command: it parses the words and options, has AccountList read or change
// the accounts in the settings, and prints the outcome. The one-argument run opens the user's
// settings and hands them to the other, which does the work on whatever QSettings it is given.
// json and plainText render the same list for programs and for people. Exit codes keep two
// failures apart: 2 with the help text for a malformed command, 1 with a reason for a well-formed
// one that AccountList refuses.
constexpr int refused = 1;
constexpr int usageError = 2;

// Keeps a missing value as an explicit null, so its key stays in the object.
QJsonValue optionalValue(const std::optional<QString> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonValue identityValue(const std::optional<AccountIdentity> &identity)
{
    if (!identity)
        return QJsonValue(QJsonValue::Null);
    return QJsonObject{{u"email"_s, optionalValue(identity->email)},
                       {u"organization"_s, optionalValue(identity->organization)}};
}

bool takesAccounts(const ProviderDescriptor &descriptor)
{
    return descriptor.acceptsAddedAccounts();
}

// A non-empty projectLabel is what marks a provider as taking a project; the help text and the
// check of --project both rest on it.
bool takesProject(const ProviderDescriptor &descriptor)
{
    return !descriptor.projectLabel.isEmpty();
}

// "With add, for gemini: the Google Cloud project."
QString projectHelp()
{
    QStringList parts;
    for (const ProviderDescriptor *descriptor : ProviderRegistry::all()) {
        if (takesProject(*descriptor))
            parts << u"for "_s + QuotaProviders::rawValue(descriptor->provider) + u": "_s +
                         descriptor->projectHelp;
    }
    return u"With add, "_s + parts.join(u"; "_s) + u'.';
}

// Returns the exit code as well as printing, so a caller can end with `return refusal(...)`.
int refusal(AccountRefusal reason)
{
    Print::text(stderr, description(reason) + u'\n');
    return refused;
}

} // namespace

QJsonObject json(QSettings &settings)
{
    QJsonArray accounts;
    for (const Account &account : AccountList::all(settings)) {
        accounts.append(QJsonObject{
            {u"key"_s, account.key},
            {u"provider"_s, QuotaProviders::rawValue(account.provider)},
            {u"name"_s, account.isDefault() ? QJsonValue(QJsonValue::Null) : QJsonValue(account.name)},
            {u"folder"_s,
             account.folder.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(account.folder)},
            {u"identity"_s, identityValue(AccountList::identity(account))},
        });
    }
    return QJsonObject{{u"accounts"_s, accounts}};
}

QString plainText(QSettings &settings)
{
    QStringList lines;
    for (const Account &account : AccountList::all(settings)) {
        QStringList fields{account.isDefault() ? u"výchozí"_s : account.key,
                           QuotaProviders::rawValue(account.provider),
                           account.isDefault() ? QuotaProviders::title(account.provider) : account.name,
                           account.folder.isEmpty() ? u"—"_s : account.folder};
        // The identity is a fifth field, present only when an email or organization is known, so a
        // line has four or five fields. With both known it reads "email · organization".
        if (const auto identity = AccountList::identity(account)) {
            QStringList who;
            for (const auto &part : {identity->email, identity->organization}) {
                if (part)
                    who << *part;
            }
            if (!who.isEmpty())
                fields << who.join(u" · "_s);
        }
        // Escaped before the join, so the tabs between the fields are not escaped themselves.
        for (QString &field : fields)
            field = Escaping::printable(field); // folder names may hold anything
        lines << fields.join(u'\t');
    }
    return lines.join(u'\n') + u'\n';
}

int run(const QStringList &arguments)
{
    // Must outlive the call below, which works on the settings it owns.
    SettingsFile settings;
    return run(arguments, settings.settings());
}

int run(const QStringList &arguments, QSettings &settings)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Lists, adds, renames and removes accounts."_s);
    parser.addHelpOption();
    parser.addPositionalArgument(u"account"_s, u"list | add PROVIDER FOLDER | rename KEY NAME | remove KEY"_s,
                                 u"account <action>"_s);
    const QCommandLineOption json(u"json"_s, u"With list: print the accounts as one JSON object."_s);
    const QCommandLineOption name(u"name"_s, u"With add: the account's name."_s, u"name"_s);
    const QCommandLineOption project(u"project"_s, projectHelp(), u"id"_s);
    parser.addOptions({json, name, project});
    const auto usage = [&parser](const QString &problem = QString()) {
        if (!problem.isEmpty())
            Print::text(stderr, problem + u"\n\n"_s);
        Print::text(stderr, parser.helpText());
        return usageError;
    };
    // parse() only reports errors, where process() would end the program itself; every outcome
    // thus returns through run.
    if (!parser.parse(arguments))
        return usage(parser.errorText());
    if (parser.isSet(u"help"_s)) {
        Print::text(stdout, parser.helpText());
        return 0;
    }
    const QStringList positional = parser.positionalArguments();
    // positional[0] is the word "account" itself, so `add PROVIDER FOLDER` counts four. value(1)
    // is empty when no action was given, which matches no branch and ends in the usage text.
    const QString action = positional.value(1);
    // --name and --project belong to add alone; the other actions require this to be true.
    const bool onlyList = !parser.isSet(name) && !parser.isSet(project);
    if (action == u"list" && positional.size() == 2 && onlyList) {
        Print::text(stdout,
                    parser.isSet(json)
                        ? QString::fromUtf8(
                              QJsonDocument(AccountCommand::json(settings)).toJson(QJsonDocument::Compact)) +
                              u'\n'
                        : plainText(settings));
        return 0;
    }
    // The one valid use of --json has returned above, so here it accompanies a wrong action or
    // word count.
    if (parser.isSet(json))
        return usage();
    if (action == u"add" && positional.size() == 4) {
        const auto provider = QuotaProviders::fromRawValue(positional[2]);
        if (!provider || !AccountList::acceptsAddedAccounts(*provider))
            return usage(u"PROVIDER is "_s +
                         ProviderNames::alternatives(ProviderNames::list(&takesAccounts)) + u'.');
        if (parser.isSet(project) && !takesProject(ProviderRegistry::descriptor(*provider)))
            return usage(u"--project is for "_s +
                         ProviderNames::alternatives(ProviderNames::list(&takesProject)) + u" only."_s);
        // Only a name given but blank is refused here; without --name, add receives an empty name.
        if (parser.isSet(name) && parser.value(name).trimmed().isEmpty())
            return refusal(AccountRefusal::nameEmpty);
        const auto added =
            AccountList::add(settings, *provider, positional[3], parser.value(name), parser.value(project));
        if (!added)
            return refusal(added.error());
        // The new key goes to stdout alone, ready for a later rename or remove.
        Print::text(stdout, added->key + u'\n');
        return 0;
    }
    // Stops `remove KEY --name X` before anything is changed.
    if (!onlyList)
        return usage();
    if (action == u"rename" && positional.size() == 4) {
        const auto renamed = AccountList::rename(settings, positional[2], positional[3]);
        return renamed ? 0 : refusal(renamed.error());
    }
    if (action == u"remove" && positional.size() == 3) {
        const auto removed = AccountList::remove(settings, positional[2]);
        return removed ? 0 : refusal(removed.error());
    }
    return usage();
}

} // namespace AccountCommand
