// SPDX-License-Identifier: MIT
#include "StatusCommand.h"

#include "AccountList.h"
#include "AppPaths.h"
#include "ChildProcess.h"
#include "CommandLine.h"
#include "HistoryStore.h"
#include "OutputStream.h"
#include "Print.h"
#include "SettingsFile.h"
#include "StatusDocument.h"
#include "StatusFollow.h"
#include "StatusText.h"
#include "TerminationSignals.h"
#include "TrayStatus.h"
#include "UsageStore.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSettings>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace StatusCommand {

// Blocks its caller until the refresh has ended, its rows are written or given up, and stopped
// children are gone or their deadline has passed. The document is built last, so it can take in
// what those steps added to the store.
QJsonObject fetched(QSettings &settings)
{
    // No child of ours, nor anything it started, may outlive the command, however it ends.
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::received, &termination, [](int signal) {
        ChildProcess::stopAll();
        TerminationSignals::endBy(signal);
    });
    UsageStore store(settings, false);
    store.setAddedAccounts(AccountList::added(settings));
    // Written by the same rule as the tray application's, so a status-bar module alone builds a history.
    HistoryStore history(AppPaths::historyFile(), HistoryStore::Role::command);
    store.setHistory(&history);
    // Runs an event loop until the coroutine ends, so `termination` can still be heard during the
    // refresh.
    QCoro::waitFor(store.refresh());
    // A status bar runs this all day: a reading that could not be kept leaves a gap, never in silence.
    if (const std::optional<QString> notWritten =
            history.waitForPendingWork() ? history.notWrittenReason() : u"zápis nestihl včas skončit."_s)
        sayNotWritten(*notWritten);
    // The written readings' points, for the pace's recent rate.
    QCoreApplication::processEvents();
    // Wait for the stopped ones (killed within a second).
    QDeadlineTimer deadline(std::chrono::seconds(5));
    // With no child stopping, the loop is skipped and the command loses no time here.
    while (ChildProcess::stopping() > 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // Reached with children left only when the five seconds ran out before they had gone.
    ChildProcess::stopAll();
    QJsonObject document = StatusDocument::build(store, Clock::system().now());
    document.insert(u"source"_s, u"fetched"_s);
    return document;
}

// Kept off standard output, where a line of prose would break the JSON a status bar parses.
// `StatusFollow` says its own failures through here too.
void sayNotWritten(const QString &reason)
{
    Print::text(stderr, u"quotaglass status: přečtené údaje se do historie neuložily: "_s + reason + u'\n');
}

QDBusConnection sessionBus()
{
    // Either sign of a bus is enough: the address variable, or an entry `bus` in the runtime
    // directory. With neither, the connection returned is one that was never opened, so callers
    // find `isConnected()` false and go on without the tray.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS") &&
        (runtime.isEmpty() || !QFileInfo(runtime + u"/bus"_s).exists()))
        return QDBusConnection(u"no session bus"_s);
    return QDBusConnection::sessionBus();
}

// `separated` changes the text form alone. Compact JSON holds no line break of its own, so one
// document is one line, and a follower's reader can split the stream at `\n`.
QByteArray formatted(const QJsonObject &document, Format format, const QDateTime &now, bool separated)
{
    switch (format) {
    case Format::json:
        return QJsonDocument(document).toJson(QJsonDocument::Compact) + '\n';
    case Format::waybar:
        return QJsonDocument(StatusText::waybar(document, now)).toJson(QJsonDocument::Compact) + '\n';
    case Format::text:
        break;
    }
    return StatusText::plain(document, now).toUtf8() + (separated ? "\n\n" : "\n");
}

int run(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Prints the remaining usage of the shown providers: the running tray "
                                     "application's readings, else those of a refresh of its own."_s);
    parser.addHelpOption();
    parser.addPositionalArgument(u"status"_s, QString(), u"status"_s);
    const QCommandLineOption json(u"json"_s, u"Print the status as one JSON object."_s);
    const QCommandLineOption waybar(u"waybar"_s, u"Print one line of JSON for a status-bar module."_s);
    const QCommandLineOption fresh(u"fresh"_s, u"Fetch the readings, even when the tray application runs."_s);
    const QCommandLineOption follow(u"follow"_s,
                                    u"Keep running and print the status again at each change."_s);
    parser.addOptions({json, waybar, fresh, follow});
    // Returns the exit code as well, so each refusal below is a single `return usage(...)`.
    const auto usage = [&parser](const QString &problem = QString()) {
        if (!problem.isEmpty())
            std::fprintf(stderr, "%s\n\n", qPrintable(problem));
        std::fprintf(stderr, "%s", qPrintable(parser.helpText()));
        return CommandLine::usageError;
    };
    // `parse()` reports a bad option and leaves the exit to us, unlike `process()`; for the same
    // reason `--help` has to be looked for by hand.
    if (!parser.parse(arguments))
        return usage(parser.errorText());
    // `showHelp()` ends the process, so nothing below runs after it.
    if (parser.isSet(u"help"_s))
        parser.showHelp(CommandLine::success);
    // Exactly one positional argument passes: `status extra` is refused. The parser has no error
    // text for these cases, so only the help is printed.
    if (parser.positionalArguments() != QStringList{u"status"_s} ||
        (parser.isSet(json) && parser.isSet(waybar)))
        return usage();
    const Format format = parser.isSet(json)     ? Format::json
                          : parser.isSet(waybar) ? Format::waybar
                                                 : Format::text;

    // `StatusFollow` keeps a reference to these settings, so they must live until its `run()` is
    // over.
    if (parser.isSet(follow)) {
        SettingsFile settings;
        return StatusFollow(settings.settings(), format, parser.isSet(fresh)).run();
    }
    // Stays empty with `--fresh` or when the tray gives no answer; both then lead to a refresh of
    // our own.
    std::optional<QJsonObject> document;
    if (!parser.isSet(fresh)) {
        if (std::optional<TrayStatus::Answer> answer = TrayStatus::read(sessionBus()))
            document = std::move(answer->document);
    }
    if (!document) {
        SettingsFile settings;
        document = fetched(settings.settings());
    }
    // Judged against the time of printing, not that of the readings. A failed write becomes the
    // exit code, so a script can tell that the output did not arrive whole.
    return OutputStream::write(formatted(*document, format, Clock::system().now())) ? CommandLine::success
                                                                                    : CommandLine::failed;
}

} // namespace StatusCommand
