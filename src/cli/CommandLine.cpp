// SPDX-License-Identifier: MIT
#include "CommandLine.h"

#include "AccountCommand.h"
#include "AppPaths.h"
#include "ChildProcess.h"
#include "HistoryCommand.h"
#include "Print.h"
#include "RefreshCommand.h"
#include "SettingsFile.h"
#include "StatusCommand.h"
#include "TerminationSignals.h"
#include "TrayArguments.h"
#include "UsageStore.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QSettings>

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
    parser.addPositionalArgument(
        u"command"_s, u"status, refresh, history, or antigravity connect|disconnect"_s, u"[command]"_s);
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

    if (positional.value(0) == u"antigravity") {
        if (positional.size() != 2 || parser.isSet(json) || parser.isSet(waybar))
            return usage();
        SettingsFile settings;
        UsageStore store(settings.settings(), false);
        if (positional[1] == u"connect")
            store.installAntigravity();
        else if (positional[1] == u"disconnect")
            store.disconnectAntigravity();
        else
            return usage();
        Print::text(stdout, store.notice().value_or(QString()) + u'\n');
        return store.isAntigravityConnected() == (positional[1] == u"connect") ? success : failed;
    }

    return StatusCommand::run(arguments);
}

} // namespace CommandLine
