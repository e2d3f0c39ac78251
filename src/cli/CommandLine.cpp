// SPDX-License-Identifier: MIT
#include "CommandLine.h"

#include "AntigravityBridge.h"
#include "ChildProcess.h"
#include "HistoryCommand.h"
#include "ReadingText.h"
#include "TerminationSignals.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>

#include <cmath>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace CommandLine {

namespace {

QJsonValue optionalValue(const std::optional<double> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonValue optionalValue(const std::optional<QString> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonValue optionalValue(const std::optional<QDateTime> &value)
{
    return value ? QJsonValue(value->toUTC().toString(u"yyyy-MM-ddTHH:mm:ss.zzz'Z'"_s))
                 : QJsonValue(QJsonValue::Null);
}

QJsonValue paceValue(const std::optional<Pace> &pace)
{
    if (!pace)
        return QJsonValue(QJsonValue::Null);
    static const QString states[] = {u"exhausted"_s, u"runsOut"_s, u"lasts"_s};
    return QJsonObject{
        {u"state"_s, states[int(pace->state)]},
        {u"plannedRemainingPercent"_s, optionalValue(pace->plannedRemainingPercent)},
        {u"projectedExhaustionAt"_s, optionalValue(pace->projectedExhaustionAt)},
    };
}

void print(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// Whether a visible reading runs out within the hour at its present pace.
bool runsOutSoon(const UsageStore &store, const QDateTime &now)
{
    for (QuotaProvider provider : store.visibleProviders()) {
        for (const QuotaReading &reading : store.snapshot(provider).readings) {
            const std::optional<Pace> pace = store.pace(provider, reading, now);
            if (pace && pace->projectedExhaustionAt && now.secsTo(*pace->projectedExhaustionAt) <= 3600)
                return true;
        }
    }
    return false;
}

// The smallest remaining percentage of the visible providers, if any.
std::optional<double> smallestPercent(const UsageStore &store)
{
    std::optional<double> smallest;
    for (QuotaProvider provider : store.visibleProviders()) {
        for (const QuotaReading &reading : store.snapshot(provider).readings) {
            if (reading.remainingPercent && std::isfinite(*reading.remainingPercent) &&
                (!smallest || *reading.remainingPercent < *smallest))
                smallest = reading.remainingPercent;
        }
    }
    return smallest;
}

// Server texts reach a terminal here: no escape sequence, bell or line break of theirs gets through.
QString printable(QString text)
{
    for (QChar &character : text) {
        if (character.category() == QChar::Other_Control)
            character = QChar::ReplacementCharacter;
    }
    return text;
}

// Status-bar modules read their text as Pango markup.
QString markupEscaped(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar character : text) {
        if (character == u'&')
            result += u"&amp;"_s;
        else if (character == u'<')
            result += u"&lt;"_s;
        else if (character == u'>')
            result += u"&gt;"_s;
        else
            result += character;
    }
    return result;
}

// The options QApplication takes for itself ("-platform xcb", a session manager's "-session id"),
// accepted and not shown.
void addToolkitOptions(QCommandLineParser &parser)
{
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const char *name : {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
                             "qwindowicon", "qwindowtitle", "display", "geometry", "style", "stylesheet",
                             "session", "name", "title", "visual"}) {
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

} // namespace

bool isCommand(const QString &firstArgument)
{
    return firstArgument == u"status" || firstArgument == u"antigravity" || firstArgument == u"history";
}

bool startsTray(const QStringList &arguments)
{
    if (isCommand(arguments.value(1)))
        return false;
    // The tray takes only the toolkit's own options; anything else (an unknown word, --help,
    // --version) is for the command line to answer.
    QCommandLineParser parser;
    addToolkitOptions(parser);
    return parser.parse(arguments) && parser.positionalArguments().isEmpty();
}

QString plainStatus(const UsageStore &store, const QDateTime &now)
{
    QStringList lines;
    for (QuotaProvider provider : store.visibleProviders()) {
        const ProviderSnapshot &snapshot = store.snapshot(provider);
        lines << QuotaProviders::title(provider);
        for (const QuotaReading &reading : snapshot.readings) {
            QStringList parts{reading.name};
            if (const auto value = ReadingText::value(reading))
                parts << *value;
            if (const auto amount = ReadingText::amountLine(reading))
                parts << *amount;
            if (const auto reset = ReadingText::resetLine(reading, now))
                parts << *reset;
            lines << u"  "_s + parts.join(u" · "_s);
            if (const std::optional<Pace> pace = store.pace(provider, reading, now))
                lines << u"    "_s + ReadingText::paceLine(*pace, reading, now).text;
        }
        if (snapshot.error)
            lines << u"  "_s + *snapshot.error;
        else if (snapshot.detail)
            lines << u"  "_s + *snapshot.detail;
    }
    lines << store.menuSummary();
    for (QString &line : lines)
        line = printable(line);
    return lines.join(u'\n');
}

QJsonObject jsonStatus(const UsageStore &store, const QDateTime &now)
{
    QJsonArray providers;
    for (QuotaProvider provider : QuotaProviders::allCases()) {
        const ProviderSnapshot &snapshot = store.snapshot(provider);
        QJsonArray readings;
        for (const QuotaReading &reading : snapshot.readings) {
            readings.append(QJsonObject{
                {u"id"_s, reading.id},
                {u"name"_s, reading.name},
                {u"remainingPercent"_s, optionalValue(reading.remainingPercent)},
                {u"remainingAmount"_s, optionalValue(reading.remainingAmount)},
                {u"resetsAt"_s, optionalValue(reading.resetsAt)},
                {u"durationMinutes"_s, reading.durationMinutes ? QJsonValue(*reading.durationMinutes)
                                                               : QJsonValue(QJsonValue::Null)},
                {u"pace"_s, paceValue(store.pace(provider, reading, now))},
            });
        }
        providers.append(QJsonObject{
            {u"id"_s, QuotaProviders::rawValue(provider)},
            {u"visible"_s, store.isVisible(provider)},
            {u"observedAt"_s, optionalValue(snapshot.observedAt)},
            {u"error"_s, optionalValue(snapshot.error)},
            {u"detail"_s, optionalValue(snapshot.detail)},
            {u"readings"_s, readings},
        });
    }
    return QJsonObject{{u"summary"_s, store.menuSummary()}, {u"providers"_s, providers}};
}

QJsonObject waybarStatus(const UsageStore &store, const QDateTime &now)
{
    const std::optional<double> smallest = smallestPercent(store);
    QString level = u"normal"_s;
    if ((smallest && ReadingText::level(*smallest) == ReadingText::Level::critical) ||
        runsOutSoon(store, now))
        level = u"critical"_s;
    else if (smallest && ReadingText::level(*smallest) == ReadingText::Level::warning)
        level = u"warning"_s;
    return QJsonObject{
        {u"text"_s, markupEscaped(printable(store.menuSummary()))},
        {u"tooltip"_s, markupEscaped(plainStatus(store, now))},
        {u"class"_s, level},
        {u"percentage"_s, smallest ? qint64(std::round(*smallest)) : qint64(100)},
    };
}

int run(const QStringList &arguments)
{
    if (arguments.value(1) == u"history")
        return HistoryCommand::run(arguments);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Quotaglass: remaining usage of the AI coding assistants. Without a command it runs in the "
        "system tray."_s);
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(u"command"_s, u"status, history, or antigravity connect|disconnect"_s,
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
    QSettings settings;

    if (positional.value(0) == u"antigravity") {
        if (positional.size() != 2 || parser.isSet(json) || parser.isSet(waybar))
            return usage();
        UsageStore store(settings, false);
        if (positional[1] == u"connect")
            store.installAntigravity();
        else if (positional[1] == u"disconnect")
            store.disconnectAntigravity();
        else
            return usage();
        print(store.notice().value_or(QString()) + u'\n');
        return store.isAntigravityConnected() == (positional[1] == u"connect") ? success : failed;
    }

    if (positional != QStringList{u"status"_s} || (parser.isSet(json) && parser.isSet(waybar)))
        return usage();
    // No child of ours, nor anything it started, may outlive the command, however it ends.
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::received, &termination, [](int signal) {
        ChildProcess::stopAll();
        TerminationSignals::endBy(signal);
    });
    UsageStore store(settings, false);
    // Written by the same rule as the tray application's, so a status-bar module alone builds a history.
    HistoryStore history(AntigravityBridge::folder() + u'/' + HistoryStore::fileName(),
                         HistoryStore::Role::command);
    store.setHistory(&history);
    QCoro::waitFor(store.refresh());
    history.waitForPendingWork();
    // The written readings' points, for the pace's recent rate.
    QCoreApplication::processEvents();
    // Wait for the stopped ones (killed within a second).
    QDeadlineTimer deadline(std::chrono::seconds(5));
    while (ChildProcess::stopping() > 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ChildProcess::stopAll();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (parser.isSet(json))
        print(QString::fromUtf8(QJsonDocument(jsonStatus(store, now)).toJson(QJsonDocument::Compact)) +
              u'\n');
    else if (parser.isSet(waybar))
        print(QString::fromUtf8(QJsonDocument(waybarStatus(store, now)).toJson(QJsonDocument::Compact)) +
              u'\n');
    else
        print(plainStatus(store, now) + u'\n');
    return success;
}

} // namespace CommandLine
