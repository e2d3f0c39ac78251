// SPDX-License-Identifier: MIT
#include "QuotaParser.h"

#include "TestSupport.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>
#include <cstdlib>

using namespace Qt::StringLiterals;

using TestSupport::jsonObject;
using TestSupport::numberText;

// Runs mostly table-driven checks on QuotaParser: reading JSON values as doubles, parsing
// timestamps, naming time windows and quotas, error texts and string ordering. Qt Test calls
// initTestCase() once before the test functions, then runs a function such as date() once for each
// row that date_data() adds. Number and date results are compared as text, with "-" standing for
// rejected input, so a table can list successes and failures side by side. The locale compiled at
// the start is stored in m_locales and used by doubleValue().
class ParsingTest : public QObject {
    Q_OBJECT

private:
    // A member rather than a local, because QTemporaryDir deletes its directory when destroyed and
    // LOCPATH points there while the tests run.
    QTemporaryDir m_locales;

private Q_SLOTS:
    void initTestCase()
    {
        // A comma-decimal locale, built here so the test does not depend on the machine's locales.
        QProcess localedef;
        localedef.start(u"localedef"_s,
                        {u"-i"_s, u"cs_CZ"_s, u"-f"_s, u"UTF-8"_s, m_locales.filePath(u"cs_CZ.UTF-8"_s)});
        // Also false when localedef could not be started; a failure in initTestCase() makes Qt
        // Test skip the test functions.
        QVERIFY(localedef.waitForFinished(60000));
        // glibc searches LOCPATH for compiled locales, so this has to be set before doubleValue()
        // asks setlocale() for cs_CZ.UTF-8.
        qputenv("LOCPATH", QFile::encodeName(m_locales.path()));
    }

    void doubleValue_data()
    {
        QTest::addColumn<QByteArray>("member");
        QTest::addColumn<QString>("expected");
        // A default-constructed QByteArray is null, which doubleValue() takes as a sign to leave
        // the member out of the object. The other rows hold raw JSON, so a text value carries its
        // own quotes.
        QTest::newRow("missing") << QByteArray() << u"-"_s;
        QTest::newRow("null") << QByteArray("null") << u"-"_s;
        QTest::newRow("number") << QByteArray("42") << u"42"_s;
        QTest::newRow("true") << QByteArray("true") << u"1"_s;
        QTest::newRow("false") << QByteArray("false") << u"0"_s;
        QTest::newRow("decimal text") << QByteArray(R"("42.5")") << u"42.5"_s;
        QTest::newRow("exponent") << QByteArray(R"("1e3")") << u"1000"_s;
        QTest::newRow("signed") << QByteArray(R"("-7.25")") << u"-7.25"_s;
        // A hexadecimal float: 1 times 2 to the power of 4 is 16.
        QTest::newRow("hexadecimal") << QByteArray(R"("0x1p4")") << u"16"_s;
        QTest::newRow("infinity word") << QByteArray(R"("inf")") << u"inf"_s;
        QTest::newRow("nan word") << QByteArray(R"("NaN")") << u"nan"_s;
        // Beyond the largest double, about 1.8e308, the expected result is infinity, not a
        // rejection.
        QTest::newRow("huge") << QByteArray(R"("1e400")") << u"inf"_s;
        QTest::newRow("leading space") << QByteArray(R"(" 42")") << u"-"_s;
        QTest::newRow("leading tab") << QByteArray(R"("\t42")") << u"-"_s;
        QTest::newRow("trailing space") << QByteArray(R"("42 ")") << u"-"_s;
        QTest::newRow("unit") << QByteArray(R"("40%")") << u"-"_s;
        QTest::newRow("comma decimal") << QByteArray(R"("42,5")") << u"-"_s;
        // In a raw string the escape reaches the JSON parser untouched, giving "4", a NUL and "2".
        // Code that stopped at the NUL would wrongly return 4.
        QTest::newRow("embedded nul") << QByteArray(R"("4\u00002")") << u"-"_s;
        QTest::newRow("empty") << QByteArray(R"("")") << u"-"_s;
        QTest::newRow("array") << QByteArray("[1]") << u"-"_s;
        QTest::newRow("object") << QByteArray(R"({"a":1})") << u"-"_s;
    }

    void doubleValue()
    {
        QFETCH(QByteArray, member);
        QFETCH(QString, expected);
        const QJsonObject holder = member.isNull() ? QJsonObject() : jsonObject("{\"v\":" + member + "}");
        QCOMPARE(numberText(QuotaParser::doubleValue(holder.value("v"_L1))), expected);

        // The process locale must not change how numbers are read.
        const QByteArray previous = std::setlocale(LC_ALL, nullptr);
        QVERIFY(std::setlocale(LC_ALL, "cs_CZ.UTF-8") != nullptr);
        QCOMPARE(numberText(QuotaParser::doubleValue(holder.value("v"_L1))), expected);
        // The string returned by setlocale() may be overwritten by a later call, so the old name
        // was copied into a QByteArray before the switch and can be restored here.
        std::setlocale(LC_ALL, previous.constData());
    }

    void date_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("milliseconds") << u"2026-03-01T10:20:30.123Z"_s << u"2026-03-01T10:20:30.123Z"_s;
        QTest::newRow("whole seconds") << u"2026-03-01T10:20:30Z"_s << u"2026-03-01T10:20:30.000Z"_s;
        QTest::newRow("one digit") << u"2026-03-01T10:20:30.5Z"_s << u"2026-03-01T10:20:30.500Z"_s;
        // Digits past the milliseconds are cut off, not rounded: .987654321 gives .987, where
        // rounding would give .988. Nine fraction digits pass and the next row's ten do not.
        QTest::newRow("nine digits") << u"2026-03-01T10:20:30.987654321Z"_s << u"2026-03-01T10:20:30.987Z"_s;
        QTest::newRow("ten digits") << u"2026-03-01T10:20:30.9876543210Z"_s << u"-"_s;
        QTest::newRow("positive offset") << u"2026-03-01T10:20:30+02:00"_s << u"2026-03-01T08:20:30.000Z"_s;
        // Going to UTC adds 5:30 to 22:00, which crosses midnight into 03:30 on 2 March; the
        // fraction .25 means 250 ms.
        QTest::newRow("negative offset")
            << u"2026-03-01T22:00:00.25-05:30"_s << u"2026-03-02T03:30:00.250Z"_s;
        QTest::newRow("leap day") << u"2028-02-29T00:00:00Z"_s << u"2028-02-29T00:00:00.000Z"_s;
        QTest::newRow("no leap day") << u"2027-02-29T00:00:00Z"_s << u"-"_s;
        QTest::newRow("year 0001") << u"0001-01-01T00:00:00Z"_s << u"0001-01-01T00:00:00.000Z"_s;
        QTest::newRow("date only") << u"2026-03-01"_s << u"-"_s;
        QTest::newRow("no zone") << u"2026-03-01T10:20:30"_s << u"-"_s;
        QTest::newRow("lower-case zone") << u"2026-03-01T10:20:30z"_s << u"-"_s;
        QTest::newRow("space separator") << u"2026-03-01 10:20:30Z"_s << u"-"_s;
        QTest::newRow("empty fraction") << u"2026-03-01T10:20:30.Z"_s << u"-"_s;
        QTest::newRow("offset without colon") << u"2026-03-01T10:20:30+0200"_s << u"-"_s;
        QTest::newRow("hour 24") << u"2026-03-01T24:00:00Z"_s << u"-"_s;
        QTest::newRow("month 13") << u"2026-13-01T00:00:00Z"_s << u"-"_s;
        QTest::newRow("trailing text") << u"2026-03-01T10:20:30Z "_s << u"-"_s;
        QTest::newRow("number") << u"1767225600"_s << u"-"_s;
        // These characters are decimal digits in Unicode, so a check that accepts more than ASCII
        // 0-9 would let them through.
        QTest::newRow("arabic-indic digits") << u"٢٠٢٦-03-01T10:20:30Z"_s << u"-"_s;
        QTest::newRow("empty") << QString() << u"-"_s;
    }

    void date()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const auto parsed = QuotaParser::date(text);
        QCOMPARE(parsed ? parsed->toUTC().toString(Qt::ISODateWithMs) : u"-"_s, expected);
    }

    // The title uses the largest unit that divides the minutes evenly: 4320 / 1440 is 3 days, 1500
    // is 25 hours but not whole days, and 90 stays in minutes. Zero and negative values stay in
    // minutes even though they divide evenly.
    void windowTitle_data()
    {
        QTest::addColumn<qint64>("minutes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("week") << qint64(10080) << u"7 dní"_s;
        QTest::newRow("two weeks") << qint64(20160) << u"14 dní"_s;
        // Czech plurals differ by count: 1 den, 3 dny, 7 dní.
        QTest::newRow("three days") << qint64(4320) << u"3 dny"_s;
        QTest::newRow("one day") << qint64(1440) << u"1 den"_s;
        QTest::newRow("almost a day") << qint64(1439) << u"1439 min"_s;
        QTest::newRow("25 hours") << qint64(1500) << u"25 h"_s;
        QTest::newRow("two hours") << qint64(120) << u"2 h"_s;
        QTest::newRow("90 minutes") << qint64(90) << u"90 min"_s;
        QTest::newRow("59 minutes") << qint64(59) << u"59 min"_s;
        QTest::newRow("zero") << qint64(0) << u"0 min"_s;
        QTest::newRow("negative hour") << qint64(-60) << u"-60 min"_s;
        // Not a multiple of 60, so it must come out in minutes with every digit intact.
        QTest::newRow("largest") << std::numeric_limits<qint64>::max() << u"9223372036854775807 min"_s;
    }

    void windowTitle()
    {
        QFETCH(qint64, minutes);
        QFETCH(QString, expected);
        QCOMPARE(QuotaParser::windowTitle(minutes), expected);
    }

    // Runs of "-" and "_" become one space and vanish at the edges. Certain words are replaced
    // whatever their case, also inside a longer name, as "daily-limit" shows; others keep their
    // spelling.
    void prettyQuotaName_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("expected");
        QTest::newRow("gemini pro") << u"gemini-2.5-pro"_s << u"Gemini 2.5 pro"_s;
        QTest::newRow("underscore") << u"GEMINI_flash"_s << u"Gemini flash"_s;
        QTest::newRow("gpt") << u"gpt-oss-120b"_s << u"GPT oss 120b"_s;
        QTest::newRow("claude") << u"claude_opus"_s << u"Claude opus"_s;
        QTest::newRow("weekly") << u"weekly"_s << u"týdenní"_s;
        QTest::newRow("5h") << u"5h"_s << u"5 hodin"_s;
        QTest::newRow("5H") << u"5H"_s << u"5 hodin"_s;
        QTest::newRow("Daily") << u"Daily"_s << u"denní"_s;
        QTest::newRow("daily limit") << u"daily-limit"_s << u"denní limit"_s;
        QTest::newRow("double separator") << u"a__b"_s << u"a b"_s;
        QTest::newRow("edges") << u"-_oauth_apps_-"_s << u"oauth apps"_s;
        // QCOMPARE treats a null QString and an empty one as equal, so either result passes.
        QTest::newRow("only separators") << u"_-_"_s << QString();
        QTest::newRow("case kept") << u"MiXeD-Case"_s << u"MiXeD Case"_s;
    }

    void prettyQuotaName()
    {
        QFETCH(QString, identifier);
        QFETCH(QString, expected);
        QCOMPARE(QuotaParser::prettyQuotaName(identifier), expected);
    }

    void parsingErrorTexts()
    {
        QCOMPARE(description(QuotaParsingError::unexpectedFormat), u"Zdroj vrátil neočekávaný formát dat."_s);
        QCOMPARE(description(QuotaParsingError::noQuotas), u"Zdroj neposkytl žádné kvóty."_s);
        QVERIFY(QuotaParsingError::noQuotas != QuotaParsingError::unexpectedFormat);
    }

    void codePointOrder()
    {
        // U+1F600 (a surrogate pair) sorts after U+FF21 by code point, before it by UTF-16 unit.
        QVERIFY(QuotaParser::codePointLess(u"\uFF21"_s, u"\U0001F600"_s));
        // In UTF-16 the emoji starts with the unit D83D, which is below FF21, so a plain QString
        // comparison would give the opposite answer.
        QVERIFY(!QuotaParser::codePointLess(u"\U0001F600"_s, u"\uFF21"_s));
        // "Z" is 5A and "a" is 61, so neither case folding nor locale collation may take part.
        QVERIFY(QuotaParser::codePointLess(u"Z"_s, u"a"_s));
        QVERIFY(QuotaParser::codePointLess(u"ab"_s, u"abc"_s));
        // Equal strings must not compare as less, since sorting needs a strict ordering.
        QVERIFY(!QuotaParser::codePointLess(u"abc"_s, u"abc"_s));
    }
};

QUOTAGLASS_REGISTER_TEST(ParsingTest)
#include "ParsingTest.moc"
