// SPDX-License-Identifier: MIT
#include "HistoryCommand.h"

#include "AppPaths.h"
#include "Escaping.h"
#include "HistoryDatabase.h"
#include "HistoryStore.h"
#include "Print.h"
#include "ProviderNames.h"
#include "QuotaProvider.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <chrono>
#include <cstdio>
#include <functional>

using namespace Qt::StringLiterals;

namespace HistoryCommand {

namespace {

// Prints the stored readings as JSON, CSV or an aligned table. run checks the options, opens the
// database read-only, builds one query and passes each row to the chosen format as it is read, so
// long listings are not held in memory. fields() turns a row into texts in the order of columns(),
// and the formats rely on those positions. A history that does not exist yet is an empty listing,
// not an error. Bad usage exits 2, a database failure 1.
constexpr int usageError = 2;

// The order is shared with fields(), isTextColumn() and the indexes in jsonRow(); a column added
// or moved here has to be changed in all of them.
const QStringList &columns()
{
    static const QStringList names{u"provider"_s,
                                   u"id"_s,
                                   u"name"_s,
                                   u"observedAt"_s,
                                   u"remainingPercent"_s,
                                   u"remainingAmount"_s,
                                   u"resetsAt"_s,
                                   u"durationMinutes"_s,
                                   u"account"_s};
    return names;
}

// The columns that hold text from the servers or the user rather than numbers and times.
bool isTextColumn(qsizetype column)
{
    return column <= 2 || column == 8;
}

// By hand: QDateTime's formatter would take most of a long listing's time.
QString timeText(const QDateTime &time)
{
    using namespace std::chrono;
    const sys_time<milliseconds> point{milliseconds(time.toMSecsSinceEpoch())};
    // floor rounds towards the earlier day, so the time of day is never negative even before 1970:
    // -1 ms becomes 1969-12-31 and 23:59:59.999.
    const sys_days day = floor<days>(point);
    const year_month_day date{day};
    // Four digits hold only the years 0 to 9999; others take Qt's slower formatter.
    if (int(date.year()) < 0 || int(date.year()) > 9999)
        return time.toUTC().toString(u"yyyy-MM-ddTHH:mm:ss.zzz'Z'"_s);
    const hh_mm_ss clock{point - day};
    // The text is 24 characters and a terminating zero.
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ",
                                     int(date.year()), unsigned(date.month()), unsigned(date.day()),
                                     int(clock.hours().count()), int(clock.minutes().count()),
                                     int(clock.seconds().count()), int(clock.subseconds().count()));
    return QString::fromLatin1(text, length);
}

QString numberText(double value)
{
    // The fewest digits that read back as the same double, with a point whatever the locale: 0.1
    // stays "0.1". JSON takes this text unquoted.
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
            row.durationMinutes ? std::optional(QString::number(*row.durationMinutes)) : std::nullopt,
            row.account};
}

QString csvField(const QString &text)
{
    // Quotes only where a separator, quote or line break requires it, doubling inner quotes: `a
    // "b", c` becomes `"a ""b"", c"`. The copy is needed because replace() changes its string in
    // place.
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    return u'"' + QString(text).replace(u"\""_s, u"\"\""_s) + u'"';
}

QString plainLine(const QStringList &line, const QList<qsizetype> &widths)
{
    QString joined;
    // The last field is not padded, so lines carry no trailing blanks. `widths` needs an entry for
    // each field before it.
    for (qsizetype i = 0; i < line.size(); ++i)
        joined += i + 1 < line.size() ? line[i].leftJustified(widths[i] + 2) : line[i];
    return joined + u'\n';
}

QStringList plainFields(const HistoryRow &row)
{
    QStringList line;
    // "-" marks an absent value; an empty text, such as the default account's key, stays empty.
    for (const std::optional<QString> &field : fields(row))
        line << (field ? Escaping::printable(*field) : u"-"_s);
    return line;
}

QString csvLine(const HistoryRow &row)
{
    QStringList line;
    const QList<std::optional<QString>> values = fields(row);
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QString value = values[i].value_or(QString());
        // csvText comes before csvField, so that whatever it returns is still quoted if it needs
        // to be. Numbers and times skip it and are written as they are.
        line << csvField(isTextColumn(i) ? Escaping::csvText(value) : value);
    }
    return line.join(u',') + u"\r\n"_s;
}

void appendJson(QByteArray &out, const QString &text)
{
    out += '"';
    // Works on UTF-8 bytes: those of a multi-byte character are all 0x80 or above, so they match
    // none of the tests and are copied unchanged. The unsigned code matters, since a signed char
    // would make them negative and thus below 0x20.
    for (const char byte : text.toUtf8()) {
        const auto code = static_cast<unsigned char>(byte);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += byte;
        } else if (code < 0x20) {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[code >> 4];
            out += hex[code & 0xf];
        } else {
            out += byte;
        }
    }
    out += '"';
}

void appendJson(QByteArray &out, const std::optional<QString> &text)
{
    if (text)
        appendJson(out, *text);
    else
        out += "null";
}

void appendNumber(QByteArray &out, const std::optional<QString> &number)
{
    // Takes the text made by numberText or QString::number and writes it without quotes, so it
    // stays a JSON number.
    out += number ? number->toLatin1() : QByteArray("null");
}

// One row as an object with its keys sorted, written by hand: a document per row would double the
// time of a long listing.
QByteArray jsonRow(const HistoryRow &row)
{
    // The indexes below are positions in fields(): 3 observedAt, 4 remainingPercent, 5
    // remainingAmount, 6 resetsAt, 7 durationMinutes. A shifted column would still compile and put
    // values under the wrong keys.
    const QList<std::optional<QString>> values = fields(row);
    QByteArray out;
    out.reserve(256);
    out += "{\"account\":";
    appendJson(out, row.account);
    out += ",\"durationMinutes\":";
    appendNumber(out, values[7]);
    out += ",\"id\":";
    appendJson(out, row.id);
    out += ",\"name\":";
    appendJson(out, row.name);
    out += ",\"observedAt\":";
    appendJson(out, values[3]);
    out += ",\"provider\":";
    appendJson(out, row.provider);
    out += ",\"remainingAmount\":";
    appendNumber(out, values[5]);
    out += ",\"remainingPercent\":";
    appendNumber(out, values[4]);
    out += ",\"resetsAt\":";
    appendJson(out, values[6]);
    out += '}';
    return out;
}

int fail(const QString &message)
{
    Print::text(stderr, u"quotaglass history: "_s + message + u'\n');
    return usageError;
}

int failed(const QString &path, const SqliteError &error)
{
    // Rows already buffered go out first, so the message follows them where both streams share a
    // terminal.
    std::fflush(stdout);
    Print::text(stderr, u"quotaglass history: "_s + Escaping::printable(path) + u": "_s +
                            error.description() + u'\n');
    return 1;
}

} // namespace

std::optional<std::chrono::minutes> duration(const QString &text)
{
    // Accepts 1 to 999999 without leading zeros. The six-digit limit keeps the arithmetic far from
    // overflow: 999999d is about 1.44 billion minutes, and 7d gives 7 * 24 * 60 = 10080.
    static const QRegularExpression pattern(u"^([1-9][0-9]{0,5})([mhd])$"_s);
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const qint64 count = match.captured(1).toLongLong();
    const QChar unit = match.captured(2).front();
    return std::chrono::minutes(unit == u'm' ? count : unit == u'h' ? count * 60 : count * 24 * 60);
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
        u"provider"_s, u"Only this provider: "_s + ProviderNames::list().join(u", "_s) + u'.', u"ID"_s);
    const QCommandLineOption accountOption(
        u"account"_s, u"Only this account's rows (its key; an empty key is the default account)."_s,
        u"KEY"_s);
    const QCommandLineOption sinceOption(u"since"_s, u"How far back, like 90m, 24h or 7d (default 7d)."_s,
                                         u"DURATION"_s, u"7d"_s);
    parser.addOptions({jsonOption, csvOption, providerOption, accountOption, sinceOption});
    if (!parser.parse(arguments))
        return fail(parser.errorText());
    if (parser.isSet(u"help"_s))
        parser.showHelp(0);
    // Options may stand anywhere, but "history" must be the only other word.
    if (parser.positionalArguments() != QStringList{u"history"_s})
        return fail(u"unexpected arguments: "_s + parser.positionalArguments().mid(1).join(u' '));
    if (parser.isSet(jsonOption) && parser.isSet(csvOption))
        return fail(u"--json and --csv cannot be combined"_s);
    std::optional<QuotaProvider> provider;
    if (parser.isSet(providerOption)) {
        provider = QuotaProviders::fromRawValue(parser.value(providerOption));
        if (!provider)
            return fail(u"unknown provider '"_s + Escaping::printable(parser.value(providerOption)) +
                        u"' ("_s + ProviderNames::alternatives(ProviderNames::list()) + u')');
    }
    const std::optional<std::chrono::minutes> since = duration(parser.value(sinceOption));
    if (!since)
        return fail(u"bad duration '"_s + Escaping::printable(parser.value(sinceOption)) +
                    u"' (a whole number with m, h or d, like 90m, 24h or 7d)"_s);

    const QString path = AppPaths::historyFile();
    std::optional<HistoryDatabase> database;
    // exists() follows links and is false for a dangling one. The second test sends that case to
    // open() instead of passing it off as an empty history.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        SqliteResult<HistoryDatabase> opened = HistoryDatabase::open(path, SqliteDatabase::Access::readOnly);
        if (!opened)
            return failed(path, opened.error());
        database = std::move(*opened);
    }
    // An account option given as an empty key selects the default account, so "not given" has to
    // be nullopt rather than an empty string. The start time is now minus the duration in seconds:
    // 7d gives -10080 * 60 = -604800.
    const HistoryQuery query{provider ? QuotaProviders::rawValue(*provider) : QString(),
                             parser.isSet(accountOption) ? std::optional(parser.value(accountOption))
                                                         : std::nullopt,
                             QString(), Clock::system().now().addSecs(-since->count() * 60)};
    // May be called more than once, each call running the query anew. Without a database it
    // succeeds and calls `use` for no row.
    const auto each = [&](const std::function<void(const HistoryRow &)> &use) -> SqliteResult<void> {
        return database ? database->forEachRow(query, use) : SqliteResult<void>();
    };

    SqliteResult<void> done;
    if (parser.isSet(jsonOption)) {
        std::fputs("{\"rows\":[", stdout);
        bool first = true;
        done = each([&first](const HistoryRow &row) {
            const QByteArray object = jsonRow(row);
            // The comma goes before every row but the first, so no rows give a valid `[]`.
            if (!first)
                std::fputc(',', stdout);
            first = false;
            std::fwrite(object.constData(), 1, size_t(object.size()), stdout);
        });
        // Written after a failed read too; the exit code and stderr then tell that rows may be
        // lacking.
        std::fputs("]}\n", stdout);
    } else if (parser.isSet(csvOption)) {
        Print::text(stdout, columns().join(u',') + u"\r\n"_s, Print::Flush::later);
        done = each([](const HistoryRow &row) { Print::text(stdout, csvLine(row), Print::Flush::later); });
    } else {
        // The widths come from a first pass, so the table lines up without holding its rows.
        QList<qsizetype> widths;
        // Starting from the headings keeps each column at least as wide as its name.
        for (const QString &column : columns())
            widths << column.size();
        done = each([&widths](const HistoryRow &row) {
            const QStringList line = plainFields(row);
            for (qsizetype i = 0; i < line.size(); ++i)
                widths[i] = std::max(widths[i], line[i].size());
        });
        // If the first pass fails, not even the headings are printed.
        if (done) {
            Print::text(stdout, plainLine(columns(), widths), Print::Flush::later);
            // Reads the rows again. One that appeared or grew since the first pass is still
            // printed whole, because leftJustified pads but does not cut; only the alignment
            // suffers.
            done = each([&widths](const HistoryRow &row) {
                Print::text(stdout, plainLine(plainFields(row), widths), Print::Flush::later);
            });
        }
    }
    std::fflush(stdout);
    if (!done)
        return failed(path, done.error());
    return 0;
}

} // namespace HistoryCommand
