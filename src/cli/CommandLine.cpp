// SPDX-License-Identifier: MIT
#include "CommandLine.h"

#include "AccountCommand.h"
#include "ConnectionCommand.h"
#include "HistoryCommand.h"
#include "Print.h"
#include "ProviderRegistry.h"
#include "QuotaProvider.h"
#include "RefreshCommand.h"
#include "StatusCommand.h"
#include "TrayArguments.h"

#include <QCommandLineParser>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace CommandLine {

namespace {

// The top-level help's list of commands, the connecting ones from the registry.
QString commandsText()
{
    // The fixed commands come first; those of the registry follow in its order.
    QList<std::pair<QString, QString>> commands{
        {u"status"_s, u"the readings of the shown providers, as text, JSON or a status-bar line"_s},
        {u"refresh"_s, u"a refresh by the running tray application, or else one here"_s},
        {u"history"_s, u"the readings kept, oldest first"_s},
        {u"account"_s, u"the sign-ins read: list | add PROVIDER FOLDER | rename KEY NAME | remove KEY"_s},
    };
    for (const ProviderDescriptor *descriptor : ProviderRegistry::all()) {
        if (!descriptor->connectionCommand.isEmpty())
            commands.append({descriptor->connectionCommand,
                             u"connect | disconnect "_s + QuotaProviders::title(descriptor->provider)});
    }
    // Measured after the registry's words are added, so the longest sets the column for all. With
    // "history" (7) as the longest, descriptions start after 2 + 7 + 2 = 11 characters.
    qsizetype width = 0;
    for (const auto &command : commands)
        width = std::max(width, command.first.size());
    QString text = u"Commands:\n"_s;
    for (const auto &[name, description] : commands)
        text += u"  "_s + name.leftJustified(width + 2) + description + u'\n';
    return text;
}

} // namespace

int run(const QStringList &arguments)
{
    // arguments[0] is the program's name, and value(1) is empty when nothing follows it. These
    // four commands get the whole list before the parser below exists, since it would reject their
    // own options as unknown and answer their --help with the general one.
    if (arguments.value(1) == u"history")
        return HistoryCommand::run(arguments);
    if (arguments.value(1) == u"account")
        return AccountCommand::run(arguments);
    if (arguments.value(1) == u"status")
        return StatusCommand::run(arguments);
    if (arguments.value(1) == u"refresh")
        return RefreshCommand::run(arguments);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Quotaglass: remaining usage of the AI coding assistants. Without a command it runs in the "
        "system tray.\n\n"_s +
        commandsText() + u"\nEach command has its own --help."_s);
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(u"command"_s, u"One of the commands above."_s, u"[command]"_s);
    // Once the program's own; still taken here for the scripts that use them, and handed to status.
    QCommandLineOption json(u"json"_s);
    QCommandLineOption waybar(u"waybar"_s);
    // addOption keeps a copy, so the flag has to be set before the option is added.
    for (QCommandLineOption *statusOption : {&json, &waybar}) {
        statusOption->setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(*statusOption);
    }
    addToolkitOptions(parser);
    const auto usage = [&parser](const QString &problem = QString()) {
        if (!problem.isEmpty())
            std::fprintf(stderr, "%s\n\n", qPrintable(problem));
        std::fprintf(stderr, "%s", qPrintable(parser.helpText()));
        return usageError;
    };
    // parse() leaves errors to us, so they go to stderr with the help text and exit code 2.
    if (!parser.parse(arguments))
        return usage(parser.errorText());
    // showHelp and showVersion print and end the process; nothing after them runs.
    if (parser.isSet(u"help"_s))
        parser.showHelp(success);
    if (parser.isSet(u"version"_s))
        parser.showVersion();

    const QStringList positional = parser.positionalArguments();
    if (!positional.isEmpty() && !isCommand(positional[0]))
        return usage(u"Unknown command '%1'."_s.arg(positional[0]));

    if (const ProviderDescriptor *provider = ProviderRegistry::withConnectionCommand(positional.value(0))) {
        // A connecting command takes exactly its own word and an action, as in `WORD connect`. The
        // status options are known to this parser, so they must be turned away by hand.
        if (positional.size() != 2 || !ConnectionCommand::isAction(positional[1]) || parser.isSet(json) ||
            parser.isSet(waybar))
            return usage();
        return ConnectionCommand::run(*provider, positional[1]);
    }

    // `quotaglass --json` has no positional word and becomes `quotaglass status --json`. Where a
    // word is present, as in `quotaglass --json status`, the arguments go on unchanged.
    QStringList forwarded = arguments;
    if (positional.isEmpty())
        forwarded.insert(1, u"status"_s);
    return StatusCommand::run(forwarded);
}

} // namespace CommandLine
