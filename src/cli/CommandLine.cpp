// SPDX-License-Identifier: MIT
#include "CommandLine.h"

#include "AccountCommand.h"
#include "ConnectionCommand.h"
#include "HistoryCommand.h"
#include "Print.h"
#include "ProviderRegistry.h"
#include "RefreshCommand.h"
#include "StatusCommand.h"
#include "TrayArguments.h"

#include <QCommandLineParser>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace CommandLine {

int run(const QStringList &arguments)
{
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
        "system tray."_s);
    parser.addHelpOption();
    parser.addVersionOption();
    QStringList connections;
    for (const ProviderDescriptor *descriptor : ProviderRegistry::all()) {
        if (!descriptor->connectionCommand.isEmpty())
            connections << descriptor->connectionCommand + u" connect|disconnect"_s;
    }
    parser.addPositionalArgument(u"command"_s, u"status, refresh, history, or "_s + connections.join(u", "_s),
                                 u"[command]"_s);
    const QCommandLineOption json(u"json"_s, u"Print the status as one JSON object."_s);
    const QCommandLineOption waybar(u"waybar"_s, u"Print one line of JSON for a status-bar module."_s);
    parser.addOptions({json, waybar});
    addToolkitOptions(parser);
    const auto usage = [&parser](const QString &problem = QString()) {
        if (!problem.isEmpty())
            std::fprintf(stderr, "%s\n\n", qPrintable(problem));
        std::fprintf(stderr, "%s", qPrintable(parser.helpText()));
        return usageError;
    };
    if (!parser.parse(arguments))
        return usage(parser.errorText());
    if (parser.isSet(u"help"_s))
        parser.showHelp(success);
    if (parser.isSet(u"version"_s))
        parser.showVersion();

    const QStringList positional = parser.positionalArguments();
    if (!positional.isEmpty() && !isCommand(positional[0]))
        return usage(u"Unknown command '%1'."_s.arg(positional[0]));

    if (const ProviderDescriptor *provider = ProviderRegistry::withConnectionCommand(positional.value(0))) {
        if (positional.size() != 2 || !ConnectionCommand::isAction(positional[1]) || parser.isSet(json) ||
            parser.isSet(waybar))
            return usage();
        return ConnectionCommand::run(*provider, positional[1]);
    }

    return StatusCommand::run(arguments);
}

} // namespace CommandLine
