// SPDX-License-Identifier: MIT
#include "TrayArguments.h"

#include "CommandLine.h"
#include "ProviderRegistry.h"

#include <QCommandLineParser>

using namespace Qt::StringLiterals;

namespace CommandLine {

// Decides from the argument list alone whether a launch means the tray: a command as first
// argument rules it out, then the rest must parse as toolkit options with nothing left over.
void addToolkitOptions(QCommandLineParser &parser)
{
    // Qt's default would split "-platform" into the short options p, l, a and so on, and the parse
    // would fail.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const char *name : {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
                             "qwindowicon", "qwindowtitle", "display", "geometry", "style", "stylesheet",
                             "session", "name", "title", "visual"}) {
        // The value name makes the option consume the next argument, so "xcb" in "-platform xcb"
        // is not left as a positional.
        QCommandLineOption option(QString::fromLatin1(name), QString(), u"value"_s);
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char *name : {"reverse", "widgetcount", "nograb", "dograb", "sync"}) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

bool isCommand(const QString &firstArgument)
{
    return firstArgument == u"status" || firstArgument == u"history" || firstArgument == u"refresh" ||
           firstArgument == u"account" || ProviderRegistry::withConnectionCommand(firstArgument);
}

bool startsTray(const QStringList &arguments)
{
    // With no arguments, value(1) yields an empty string instead of reading out of range.
    if (isCommand(arguments.value(1)))
        return false;
    // The tray takes only the toolkit's own options; anything else (an unknown word, --help,
    // --version) is for the command line to answer.
    QCommandLineParser parser;
    addToolkitOptions(parser);
    // parse() returns false at an unknown option, where process() would exit.
    return parser.parse(arguments) && parser.positionalArguments().isEmpty();
}

} // namespace CommandLine
