// SPDX-License-Identifier: MIT
#include "HistoryCommand.h"

#include "AntigravityBridge.h"
#include "Escaping.h"
#include "HistoryDatabase.h"
#include "HistoryStore.h"
#include "QuotaProvider.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace HistoryCommand {

namespace {

constexpr int usageError = 2;

const QStringList &columns()
{
    static const QStringList names{
        u"provider"_s,        u"id"_s,       u"name"_s,           u"observedAt"_s, u"remainingPercent"_s,
        u"remainingAmount"_s, u"resetsAt"_s, u"durationMinutes"_s};
    return names;
}

QString timeText(const QDateTime &time)
{
    return time.toUTC().toString(u"yyyy-MM-ddTHH:mm:ss.zzz'Z'"_s);
}

QString numberText(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// The row's fields in column order; an absent value is null.
QList<std::optional<QString>> fields(const HistoryRow &row)
{
    return {row.provider,
            row.id,
            row.name,
            timeText(row.observedAt),
            row.remainingPercent ? std::optional(numberText(*row.remainingPercent)) : std::nullopt,
            row.remainingAmount ? std::optional(numberText(*row.remainingAmount)) : std::nullopt,
            row.resetsAt ? std::optional(timeText(*row.resetsAt)) : std::nullopt,
            row.durationMinutes ? std::optional(QString::number(*row.durationMinutes)) : std::nullopt};
}

QString csvField(const QString &text)
{
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    return u'"' + QString(text).replace(u"\""_s, u"\"\""_s) + u'"';
}

void write(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

int fail(const QString &message)
{
    write(stderr, u"quotaglass history: "_s + message + u'\n');
    return usageError;
}

} // namespace

std::optional<std::chrono::minutes> duration(const QString &text)
{
    static const QRegularExpression pattern(u"^([1-9][0-9]{0,5})([mhd])$"_s);
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const qint64 count = match.captured(1).toLongLong();
    const QChar unit = match.captured(2).front();
    return std::chrono::minutes(unit == u'm' ? count : unit == u'h' ? count * 60 : count * 24 * 60);
}

QString plainText(const QList<HistoryRow> &rows)
{
    QList<QStringList> table{columns()};
    for (const HistoryRow &row : rows) {
        QStringList line;
        for (const std::optional<QString> &field : fields(row))
            line << (field ? Escaping::printable(*field) : u"-"_s);
        table << line;
    }
    QList<qsizetype> widths(columns().size(), 0);
    for (const QStringList &line : std::as_const(table)) {
        for (qsizetype i = 0; i < line.size(); ++i)
            widths[i] = std::max(widths[i], line[i].size());
    }
    QString text;
    for (const QStringList &line : std::as_const(table)) {
        QString joined;
        for (qsizetype i = 0; i < line.size(); ++i)
            joined += i + 1 < line.size() ? line[i].leftJustified(widths[i] + 2) : line[i];
        text += joined + u'\n';
    }
    return text;
}

QString csv(const QList<HistoryRow> &rows)
{
    QString text = columns().join(u',') + u"\r\n"_s;
    for (const HistoryRow &row : rows) {
        QStringList line;
        for (const std::optional<QString> &field : fields(row))
            line << csvField(field.value_or(QString()));
        text += line.join(u',') + u"\r\n"_s;
    }
    return text;
}

QJsonObject json(const QList<HistoryRow> &rows)
{
    const auto number = [](const std::optional<double> &value) {
        return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
    };
    QJsonArray array;
    for (const HistoryRow &row : rows) {
        array.append(QJsonObject{
            {u"provider"_s, row.provider},
            {u"id"_s, row.id},
            {u"name"_s, row.name},
            {u"observedAt"_s, timeText(row.observedAt)},
            {u"remainingPercent"_s, number(row.remainingPercent)},
            {u"remainingAmount"_s, number(row.remainingAmount)},
            {u"resetsAt"_s,
             row.resetsAt ? QJsonValue(timeText(*row.resetsAt)) : QJsonValue(QJsonValue::Null)},
            {u"durationMinutes"_s,
             row.durationMinutes ? QJsonValue(*row.durationMinutes) : QJsonValue(QJsonValue::Null)},
        });
    }
    return QJsonObject{{u"rows"_s, array}};
}

int run(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Quotaglass history: the stored readings, oldest first."_s);
    parser.addHelpOption();
    parser.addPositionalArgument(u"history"_s, u"The command."_s);
    const QCommandLineOption jsonOption(u"json"_s, u"Print one JSON object."_s);
    const QCommandLineOption csvOption(u"csv"_s, u"Print comma-separated values with a header line."_s);
    const QCommandLineOption providerOption(
        u"provider"_s, u"Only this provider: codex, antigravity, claude, gemini."_s, u"ID"_s);
    const QCommandLineOption sinceOption(u"since"_s, u"How far back, like 90m, 24h or 7d (default 7d)."_s,
                                         u"DURATION"_s, u"7d"_s);
    parser.addOptions({jsonOption, csvOption, providerOption, sinceOption});
    if (!parser.parse(arguments))
        return fail(parser.errorText());
    if (parser.isSet(u"help"_s))
        parser.showHelp(0);
    if (parser.positionalArguments() != QStringList{u"history"_s})
        return fail(u"unexpected arguments: "_s + parser.positionalArguments().mid(1).join(u' '));
    if (parser.isSet(jsonOption) && parser.isSet(csvOption))
        return fail(u"--json and --csv cannot be combined"_s);
    std::optional<QuotaProvider> provider;
    if (parser.isSet(providerOption)) {
        provider = QuotaProviders::fromRawValue(parser.value(providerOption));
        if (!provider)
            return fail(u"unknown provider '"_s + Escaping::printable(parser.value(providerOption)) +
                        u"' (codex, antigravity, claude or gemini)"_s);
    }
    const std::optional<std::chrono::minutes> since = duration(parser.value(sinceOption));
    if (!since)
        return fail(u"bad duration '"_s + Escaping::printable(parser.value(sinceOption)) +
                    u"' (a whole number with m, h or d, like 90m, 24h or 7d)"_s);

    QList<HistoryRow> rows;
    const QString path = AntigravityBridge::folder() + u'/' + HistoryStore::fileName();
    if (QFileInfo::exists(path)) {
        SqliteResult<HistoryDatabase> database =
            HistoryDatabase::open(path, SqliteDatabase::Access::readOnly);
        const QDateTime from = QDateTime::currentDateTimeUtc().addSecs(-since->count() * 60);
        SqliteResult<QList<HistoryRow>> read =
            database ? database->rows(provider ? QuotaProviders::rawValue(*provider) : QString(), {}, from)
                     : std::unexpected(database.error());
        if (!read) {
            write(stderr, u"quotaglass history: "_s + path + u": "_s + read.error().description() + u'\n');
            return 1;
        }
        rows = *read;
    }
    if (parser.isSet(jsonOption))
        write(stdout, QString::fromUtf8(QJsonDocument(json(rows)).toJson(QJsonDocument::Compact)) + u'\n');
    else if (parser.isSet(csvOption))
        write(stdout, csv(rows));
    else
        write(stdout, plainText(rows));
    return 0;
}

} // namespace HistoryCommand
