// SPDX-License-Identifier: MIT
#include "AntigravityParser.h"
#include "ClaudeParser.h"
#include "CodexParser.h"
#include "GeminiParser.h"

#include "TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace {

using TestSupport::jsonObject;
using TestSupport::numberText;

// One line per reading: id | name | percent | amount | reset (UTC) | minutes.
QString describe(const ParseResult &result)
{
    // Errors become words, so a row can expect a failure in the same column as readings. Every
    // error other than noQuotas shows as unexpectedFormat.
    if (!result)
        return result.error() == QuotaParsingError::noQuotas ? u"noQuotas"_s : u"unexpectedFormat"_s;
    QStringList lines;
    // Readings keep the parser's order, so the expected text checks the sorting too.
    for (const QuotaReading &reading : *result) {
        // A missing value shows as "-", which keeps it apart from a real 0. Resets are printed in
        // UTC with milliseconds, so offsets and fractions of a second can be compared.
        lines << QStringList{reading.id,
                             reading.name,
                             numberText(reading.remainingPercent),
                             numberText(reading.remainingAmount),
                             reading.resetsAt ? reading.resetsAt->toUTC().toString(Qt::ISODateWithMs)
                                              : u"-"_s,
                             reading.durationMinutes ? QString::number(*reading.durationMinutes) : u"-"_s}
                     .join(u" | "_s);
    }
    return lines.join(u'\n');
}

using Parser = ParseResult (*)(const QJsonObject &);

} // namespace

Q_DECLARE_METATYPE(Parser)

// Each provider's payload parser over the shared rules.
class ProviderParsersTest : public QObject {
    Q_OBJECT

    static void addParserColumns()
    {
        // QFETCH in checkParser looks the columns up by these names and types, so both places have
        // to change together.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected");
    }

    // Works from a helper because QFETCH reads the current row of the running test. QCOMPARE
    // returns from this function only, so it has to stay the last step.
    static void checkParser(Parser parser)
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        QCOMPARE(describe(parser(jsonObject(json))), expected);
    }

private Q_SLOTS:
    void codex_data()
    {
        addParserColumns();
        // Shared by the next two rows: the payload gives the same readings inside a JSON-RPC
        // result and without it. Used 12.5 leaves 87.5, the text "40" leaves 60, 300 minutes are 5
        // h and 10080 minutes are 7 days.
        const QString codexPair = u"codex-primary | Codex · 5 h | 87.5 | - | 2026-01-01T00:00:00.000Z | 300\n"
                                  u"codex-secondary | Codex · 7 dní | 60 | - | - | 10080"_s;
        QTest::newRow("response message")
            << QByteArray(R"({"id":2,"jsonrpc":"2.0","result":{"rateLimits":{"primary":{"usedPercent":12.5,
               "windowDurationMins":300,"resetsAt":1767225600},"secondary":{"usedPercent":"40",
               "windowDurationMins":10080}}}})")
            << codexPair;
        QTest::newRow("bare result")
            << QByteArray(R"({"rateLimits":{"primary":{"usedPercent":12.5,"windowDurationMins":300,
               "resetsAt":1767225600},"secondary":{"usedPercent":"40","windowDurationMins":10080}}})")
            << codexPair;
        // An empty map counts as absent, so rateLimits is read. The underscore in team_pool
        // becomes a space in the name but stays in the id. Used 150 would leave -50, which is
        // raised to 0.
        QTest::newRow("empty map falls back, limitId used")
            << QByteArray(R"({"rateLimitsByLimitId":{},"rateLimits":{"limitId":"team_pool",
               "primary":{"usedPercent":150}}})")
            << u"team_pool-primary | team pool · Krátkodobý | 0 | - | - | -"_s;
        // A limitId that is not text falls back to codex. Used -20 would leave 120, cut to 100.
        QTest::newRow("fallback limitId not a string")
            << QByteArray(R"({"rateLimits":{"limitId":7,"secondary":{"usedPercent":-20}}})")
            << u"codex-secondary | Codex · Dlouhodobý | 100 | - | - | -"_s;
        // A map with members blocks the fallback even if none of them is usable, so the valid
        // primary in rateLimits is not read.
        QTest::newRow("map of non-objects, no fallback")
            << QByteArray(
                   R"({"rateLimitsByLimitId":{"a":"x","b":3},"rateLimits":{"primary":{"usedPercent":1}}})")
            << u"noQuotas"_s;
        // In alpha the primary window comes first although the payload lists it second, and the
        // empty limitName gives way to the id. 2880 minutes are two whole days.
        QTest::newRow("pools sorted by id")
            << QByteArray(R"({"rateLimitsByLimitId":{"zeta":{"primary":{"usedPercent":10}},
               "alpha":{"limitName":"","secondary":{"usedPercent":20},"primary":{"usedPercent":30}},
               "codex":{"limitName":"Plus","primary":{"usedPercent":0,"windowDurationMins":2880}}}})")
            << u"alpha-primary | alpha · Krátkodobý | 70 | - | - | -\n"
               u"alpha-secondary | alpha · Dlouhodobý | 80 | - | - | -\n"
               u"codex-primary | Plus · 2 dny | 100 | - | - | 2880\n"
               u"zeta-primary | zeta · Krátkodobý | 90 | - | - | -"_s;
        // 300.9 is cut to 300 minutes, which makes 5 h. 90 is no whole number of hours, so it
        // stays in minutes.
        QTest::newRow("window titles and truncation")
            << QByteArray(R"({"rateLimits":{"primary":{"usedPercent":0,"windowDurationMins":300.9},
               "secondary":{"usedPercent":0,"windowDurationMins":"90"}}})")
            << u"codex-primary | Codex · 5 h | 100 | - | - | 300\n"
               u"codex-secondary | Codex · 90 min | 100 | - | - | 90"_s;
        // Numbers in text must fill the whole string: a leading space or a percent sign makes the
        // value unusable, and the window goes with it.
        QTest::newRow("unusable usedPercent drops the window")
            << QByteArray(
                   R"({"rateLimits":{"primary":{"usedPercent":" 40"},"secondary":{"usedPercent":"40%"}}})")
            << u"noQuotas"_s;
        // A window length without usedPercent makes no reading, and losing primary does not affect
        // secondary.
        QTest::newRow("only secondary usable")
            << QByteArray(
                   R"({"rateLimits":{"primary":{"windowDurationMins":300},"secondary":{"usedPercent":50}}})")
            << u"codex-secondary | Codex · Dlouhodobý | 50 | - | - | -"_s;
        // Codex resets are seconds since 1970. A date in text is dropped, but the reading stays.
        QTest::newRow("ISO resetsAt is not a number")
            << QByteArray(R"({"rateLimits":{"primary":{"usedPercent":1,"resetsAt":"2026-01-01T00:00:00Z"}}})")
            << u"codex-primary | Codex · Krátkodobý | 99 | - | - | -"_s;
        // true counts as 1 here, leaving 99, and the quarter second survives as 250 ms.
        QTest::newRow("fractional resetsAt kept")
            << QByteArray(R"({"rateLimits":{"primary":{"usedPercent":true,"resetsAt":"1767225600.25"}}})")
            << u"codex-primary | Codex · Krátkodobý | 99 | - | 2026-01-01T00:00:00.250Z | -"_s;
        // A non-finite usedPercent still gives a reading: "nan" ends at 0 remaining and "-inf" at
        // 100. Lengths and resets out of range are left out; 1e19 would not even fit a signed
        // 64-bit integer.
        QTest::newRow("non-finite and huge values")
            << QByteArray(R"({"rateLimits":{"primary":{"usedPercent":"nan","windowDurationMins":"inf",
               "resetsAt":1e300},"secondary":{"usedPercent":"-inf","windowDurationMins":1e19}}})")
            << u"codex-primary | Codex · Krátkodobý | 0 | - | - | -\n"
               u"codex-secondary | Codex · Dlouhodobý | 100 | - | - | -"_s;
        // 5259600 minutes are 3652.5 days, ten years of 365.25. As that is no whole number of days
        // the title uses hours, 5259600 / 60 = 87660. One minute more and the length is dropped.
        QTest::newRow("a window of ten years at most")
            << QByteArray(R"({"rateLimits":{"primary":{"usedPercent":0,"windowDurationMins":5259600},
               "secondary":{"usedPercent":0,"windowDurationMins":5259601}}})")
            << u"codex-primary | Codex · 87660 h | 100 | - | - | 5259600\n"
               u"codex-secondary | Codex · Dlouhodobý | 100 | - | - | -"_s;
        // 1e18 fits a 64-bit integer, so only the ten-year limit stops it. The percentage and the
        // reset are kept without the length.
        QTest::newRow("a window of 1e18 minutes is none")
            << QByteArray(R"({"rateLimits":{"primary":{"usedPercent":50,"windowDurationMins":1e18,
               "resetsAt":1767225600},"secondary":{"usedPercent":0,"windowDurationMins":-1e18}}})")
            << u"codex-primary | Codex · Krátkodobý | 50 | - | 2026-01-01T00:00:00.000Z | -\n"
               u"codex-secondary | Codex · Dlouhodobý | 100 | - | - | -"_s;
        QTest::newRow("result not an object")
            << QByteArray(R"({"result":[1],"rateLimits":{}})") << u"noQuotas"_s;
        QTest::newRow("nothing") << QByteArray("{}") << u"noQuotas"_s;
        // A wrong shape gives noQuotas for Codex, whereas Antigravity and Gemini answer
        // unexpectedFormat when their main member has the wrong type.
        QTest::newRow("rateLimits not an object")
            << QByteArray(R"({"rateLimits":[{"primary":{}}]})") << u"noQuotas"_s;
    }

    void codex() { checkParser(&CodexParser::parse); }

    void claude_data()
    {
        addParserColumns();
        // The five-hour window comes first whatever the payload's order. The payload holds no
        // lengths, so 300 and 10080 follow from the member names. 05:00:00.5 at +01:00 is
        // 04:00:00.500 in UTC.
        QTest::newRow("five hours and a week")
            << QByteArray(R"({"seven_day":{"utilization":100,"resets_at":"2026-01-08T00:00:00Z"},
               "five_hour":{"utilization":0,"resets_at":"2026-01-01T05:00:00.5+01:00"}})")
            << u"five_hour | Claude · 5 h | 100 | - | 2026-01-01T04:00:00.500Z | 300\n"
               u"seven_day | Claude · 7 dní | 0 | - | 2026-01-08T00:00:00.000Z | 10080"_s;
        // What follows seven_day_ becomes the last part of the name, with underscores as spaces.
        // 100 - 104.2 is raised to 0, a date without a time gives no reset, and a null utilization
        // drops five_hour.
        QTest::newRow("per-model windows sorted")
            << QByteArray(R"({"seven_day_sonnet":{"utilization":"25"},"seven_day_opus":{"utilization":104.2},
               "seven_day_oauth_apps":{"utilization":10,"resets_at":"2026-01-08"},"five_hour":{"utilization":null}})")
            << u"seven_day_oauth_apps | Claude · 7 dní · oauth apps | 90 | - | - | 10080\n"
               u"seven_day_opus | Claude · 7 dní · opus | 0 | - | - | 10080\n"
               u"seven_day_sonnet | Claude · 7 dní · sonnet | 75 | - | - | 10080"_s;
        // Stricter than Codex: true and "inf" drop the window instead of being turned into a
        // number. A numeric resets_at is ignored here, as this payload uses text dates.
        QTest::newRow("bad windows dropped")
            << QByteArray(R"({"five_hour":{"utilization":true},"seven_day":{"utilization":"x"},
               "seven_day_a":{"utilization":"inf"},"seven_day_b":[1],"seven_day_c":{"utilization":12,
               "resets_at":1767225600}})")
            << u"seven_day_c | Claude · 7 dní · c | 88 | - | - | 10080"_s;
        // Only the known window names are read, so a utilization inside another member makes no
        // reading.
        QTest::newRow("unrelated member only")
            << QByteArray(R"({"extra_usage":{"is_enabled":true,"utilization":5}})") << u"noQuotas"_s;
        QTest::newRow("empty") << QByteArray("{}") << u"noQuotas"_s;
    }

    void claude() { checkParser(&ClaudeParser::parse); }

    void antigravity_data()
    {
        addParserColumns();
        // Gemini models lead whatever their case, and among them "G" sorts before "g" by code
        // point. The fraction is what remains, not what is used, so 0.42 gives 42, while 1.5 and
        // -0.2 are limited to 100 and 0.
        QTest::newRow("gemini first, code-point order")
            << QByteArray(R"({"capturedAt":1767225600,"quota":{"claude-sonnet":{"remaining_fraction":0.42},
               "gemini-2.5-flash":{"remaining_fraction":1.5},"GEMINI-3-pro":{"remaining_fraction":-0.2}}})")
            << u"GEMINI-3-pro | Gemini 3 pro | 0 | - | - | -\n"
               u"gemini-2.5-flash | Gemini 2.5 flash | 100 | - | - | -\n"
               u"claude-sonnet | Claude sonnet | 42 | - | - | -"_s;
        // A readable reset_time wins, as in a; in b it is unreadable, so 3600 s are added to
        // capturedAt, giving 01:00:00.500. A negative amount is kept as it is. d has neither
        // fraction nor amount and is dropped. Only a real true disables an entry: f goes, while h
        // with the text "true" stays.
        QTest::newRow("coercions, amounts and resets") << QByteArray(R"({"capturedAt":"1767225600.5","quota":{
               "a":{"remaining_fraction":"0.5","reset_time":"2026-02-01T00:00:00Z","reset_in_seconds":3600},
               "b":{"remaining_fraction":true,"reset_time":"soon","reset_in_seconds":3600},
               "c":{"remaining_amount":-3},"d":{"reset_in_seconds":5},"e":"text",
               "f":{"remaining_fraction":0.1,"disabled":true},"g":{"remaining_fraction":0.1,"disabled":false},
               "h":{"remaining_fraction":"nan","disabled":"true"}}})")
                                                       << u"a | a | 50 | - | 2026-02-01T00:00:00.000Z | -\n"
                                                          u"b | b | 100 | - | 2026-01-01T01:00:00.500Z | -\n"
                                                          u"c | c | - | -3 | - | -\n"
                                                          u"g | g | 10 | - | - | -\n"
                                                          u"h | h | 0 | - | - | -"_s;
        // An object without models is a valid answer with no quotas; a quota that is missing or of
        // another type is a format error.
        QTest::newRow("empty quota") << QByteArray(R"({"quota":{}})") << u"noQuotas"_s;
        QTest::newRow("quota array") << QByteArray(R"({"quota":[]})") << u"unexpectedFormat"_s;
        QTest::newRow("no quota") << QByteArray(R"({"capturedAt":1})") << u"unexpectedFormat"_s;
        QTest::newRow("empty object") << QByteArray("{}") << u"unexpectedFormat"_s;
    }

    void antigravity()
    {
        // parse takes a second argument, so it does not fit Parser directly; a lambda without
        // captures converts to the function pointer. The current time can't change the results,
        // because the rows with a countdown have a capturedAt.
        checkParser([](const QJsonObject &o) {
            return AntigravityParser::parse(o, QDateTime::currentDateTimeUtc());
        });
    }

    void antigravityCountsFromNowWithoutCaptureTime()
    {
        // A fixed time makes the expected reset exact: 1,800,000,000 + 3600 s.
        const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
        const auto result = AntigravityParser::parse(
            jsonObject(R"({"quota":{"m":{"remaining_amount":3,"reset_in_seconds":3600}}})"), now);
        // Has to come before the access below, since a failed result holds no list.
        QVERIFY(result.has_value());
        QCOMPARE(result->first().resetsAt, std::optional(now.addSecs(3600)));
    }

    void gemini_data()
    {
        addParserColumns();
        // Microseconds are cut, not rounded: .678901 becomes .678. An unreadable resetTime costs
        // only the reset, and 1.2 is limited to 100 percent.
        QTest::newRow("sorted by id")
            << QByteArray(
                   R"({"buckets":[{"modelId":"gemini-2.5-pro","tokenType":"REQUESTS","remainingFraction":0.257,
               "resetTime":"2026-01-02T03:04:05.678901Z"},{"modelId":"gemini-2.5-flash","tokenType":"REQUESTS",
               "remainingFraction":1.2,"resetTime":"tomorrow"}]})")
            << u"gemini-2.5-flash:REQUESTS | gemini-2.5-flash · REQUESTS | 100 | - | - | -\n"
               u"gemini-2.5-pro:REQUESTS | gemini-2.5-pro · REQUESTS | 25.7 | - | 2026-01-02T03:04:05.678Z | -"_s;
        // An empty token type gives the id the ending "requests" in lower case and leaves the name
        // as the bare model.
        QTest::newRow("no token type")
            << QByteArray(R"({"buckets":[{"modelId":"m","tokenType":"","remainingFraction":-0.1}]})")
            << u"m:requests | m | 0 | - | - | -"_s;
        // Entries with the same id merge into one, and the lowest of 80, 30 and 50 percent is
        // kept.
        QTest::newRow("duplicate keeps lower percent")
            << QByteArray(
                   R"({"buckets":[{"modelId":"m","remainingFraction":0.8},{"modelId":"m","remainingFraction":0.3},
               {"modelId":"m","remainingFraction":0.5}]})")
            << u"m:requests | m | 30 | - | - | -"_s;
        // For m the percentages tie, so amount 20 beats 50; the third entry ties completely and
        // the earlier one stays, hence no reset. For n the entry with a fraction wins over the one
        // with only an amount, although it comes later.
        QTest::newRow("duplicate keeps lower amount, then the first")
            << QByteArray(R"({"buckets":[{"modelId":"m","remainingFraction":0.5,"remainingAmount":50},
               {"modelId":"m","remainingFraction":0.5,"remainingAmount":20},
               {"modelId":"m","remainingFraction":0.5,"remainingAmount":20,"resetTime":"2026-01-01T00:00:00Z"},
               {"modelId":"n","remainingAmount":4},{"modelId":"n","remainingFraction":0.9}]})")
            << u"m:requests | m | 50 | 20 | - | -\n"
               u"n:requests | n | 90 | - | - | -"_s;
        // true is no fraction for Gemini, so a is dropped. In c and e only the bad amount is lost
        // and the fraction still counts. In d both values are unusable, as 1e400 overflows a
        // double, and the last entry has no modelId.
        QTest::newRow("booleans and bad amounts")
            << QByteArray(R"({"buckets":[{"modelId":"a","remainingFraction":true},
               {"modelId":"b","remainingAmount":12},{"modelId":"c","remainingFraction":"0.5","remainingAmount":-5},
               {"modelId":"d","remainingFraction":"inf","remainingAmount":"1e400"},
               {"modelId":"e","remainingFraction":0.1,"remainingAmount":false},{}]})")
            << u"b:requests | b | - | 12 | - | -\n"
               u"c:requests | c | 50 | - | - | -\n"
               u"e:requests | e | 10 | - | - | -"_s;
        const QByteArray id128(128, 'x');
        // Of four ids only the one with exactly 128 characters passes. The blank one, the one with
        // 129 and the number are skipped without failing the whole list.
        QTest::newRow("model id rules")
            << QByteArray(R"({"buckets":[{"modelId":"   ","remainingFraction":1},{"modelId":")" + id128 +
                          R"(y","remainingFraction":1},{"modelId":")" + id128 +
                          R"(","remainingFraction":1},{"modelId":7,"remainingFraction":1}]})")
            << QString::fromLatin1(id128) + u":requests | "_s + QString::fromLatin1(id128) +
                   u" | 100 | - | - | -"_s;
        // Each "e" with its combining accent is two UTF-16 units, so the id has 256 units but 128
        // visible characters. It passes, so the limit counts characters as a reader sees them.
        QTest::newRow("128 combined characters")
            << QByteArray(R"({"buckets":[{"modelId":")" + QByteArray("e\xcc\x81").repeated(128) +
                          R"(","remainingFraction":0}]})")
            << QString(u"e\u0301"_s).repeated(128) + u":requests | "_s + QString(u"e\u0301"_s).repeated(128) +
                   u" | 0 | - | - | -"_s;
        QTest::newRow("empty array") << QByteArray(R"({"buckets":[]})") << u"noQuotas"_s;
        // One element that is no object fails the whole list, even beside a valid bucket, while an
        // empty object is merely skipped.
        QTest::newRow("non-object element")
            << QByteArray(R"({"buckets":[{"modelId":"m","remainingFraction":1},1]})")
            << u"unexpectedFormat"_s;
        QTest::newRow("no buckets") << QByteArray(R"({"error":"x"})") << u"unexpectedFormat"_s;
        QTest::newRow("buckets object") << QByteArray(R"({"buckets":{}})") << u"unexpectedFormat"_s;
    }

    void gemini() { checkParser(&GeminiParser::parse); }

    // Checks no values: the test passes if every parser returns for every input, without a crash
    // or an endless loop.
    void hostileInputNeverBreaksAParser()
    {
        // Every JSON kind in every member the parsers read, and deep nesting.
        const QList<QJsonValue> kinds{
            QJsonValue(),  QJsonValue(QJsonValue::Null), true, 1e308, -1e308, u"nan"_s, u"-inf"_s, u"1e999"_s,
            QJsonArray{1}, QJsonObject{{u"x"_s, 1}}};
        // A member that a parser starts to read has to be added here, or it will not be tested
        // with the odd kinds.
        const QStringList members{u"result"_s,           u"rateLimitsByLimitId"_s,
                                  u"rateLimits"_s,       u"limitId"_s,
                                  u"limitName"_s,        u"primary"_s,
                                  u"usedPercent"_s,      u"windowDurationMins"_s,
                                  u"resetsAt"_s,         u"five_hour"_s,
                                  u"seven_day_x"_s,      u"utilization"_s,
                                  u"resets_at"_s,        u"quota"_s,
                                  u"capturedAt"_s,       u"remaining_fraction"_s,
                                  u"remaining_amount"_s, u"reset_time"_s,
                                  u"reset_in_seconds"_s, u"disabled"_s,
                                  u"buckets"_s,          u"modelId"_s,
                                  u"tokenType"_s,        u"remainingFraction"_s,
                                  u"remainingAmount"_s,  u"resetTime"_s};
        QJsonValue deep = 1;
        // Both members hold the same value, and Qt's JSON objects share their data, so 500 levels
        // need about 500 objects rather than 2 to the power of 500.
        for (int i = 0; i < 500; ++i)
            deep = QJsonObject{{u"primary"_s, deep}, {u"quota"_s, deep}};
        for (const QJsonValue &kind : kinds) {
            // Gives all members the same kind at the top level, which tests the parsers' first
            // type checks.
            QJsonObject flat;
            for (const QString &member : members)
                flat.insert(member, kind);
            // Starts as a copy of flat, then gets real containers under some names, so the parsers
            // get past the outer checks and meet the odd kinds one level deeper.
            QJsonObject nested = flat;
            nested.insert(u"rateLimits"_s, flat);
            // The key of 129 characters tries an overlong model name; the other one takes the path
            // for Gemini models.
            nested.insert(u"quota"_s, QJsonObject{{QString(129, u'k'), flat}, {u"gemini"_s, flat}});
            // Two equal buckets also send the odd values through the handling of duplicates.
            nested.insert(u"buckets"_s, QJsonArray{flat, flat});
            nested.insert(u"seven_day_y"_s, flat);
            nested.insert(u"deep"_s, deep);
            // Each parser gets every input, including members meant for the other providers.
            for (const QJsonObject &input : {flat, nested}) {
                (void)CodexParser::parse(input);
                (void)ClaudeParser::parse(input);
                (void)AntigravityParser::parse(input, QDateTime::currentDateTimeUtc());
                (void)GeminiParser::parse(input);
            }
        }
    }
};

QUOTAGLASS_REGISTER_TEST(ProviderParsersTest)
#include "ProviderParsersTest.moc"
