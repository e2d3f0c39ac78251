// SPDX-License-Identifier: MIT
// Run once per system locale (C, en_US, cs_CZ): the texts are Czech under each of them.
#include "DateText.h"
#include "ReadingText.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QTest>

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

using namespace Qt::StringLiterals;

namespace {

// A local wall-clock time, as the user reads it.
QDateTime local(int year, int month, int day, int hour, int minute, int second = 0)
{
    // The time is read in the machine's own zone and handed on as UTC, so the code under test has
    // to convert it back before it can name an hour or a day. The expected texts therefore do not
    // depend on the zone offset of the machine.
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime).toUTC();
}

} // namespace

// Qt Test pairs each slot here with the slot of the same name ending in _data and runs it once per
// table row. The current time is an argument wherever a text depends on it, so no result changes
// with the day of the run.
class DateTextTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theLocaleIsTheOneAskedFor()
    {
        // Qt follows LANG even for a locale that was never generated; make sure this run is under it.
        const QByteArray lang = qgetenv("LANG");
        // The prefix match also accepts a LANG with an encoding after it, such as en_US.UTF-8.
        // Under another LANG, C among them, nothing is compared.
        if (lang.startsWith("en_US"))
            QCOMPARE(QLocale::system().name(), u"en_US"_s);
        else if (lang.startsWith("cs_CZ"))
            QCOMPARE(QLocale::system().name(), u"cs_CZ"_s);
    }

    void moments_data()
    {
        QTest::addColumn<QDateTime>("instant");
        QTest::addColumn<QString>("text");
        // Sunday 20 December 2026, 10:00 local.
        QTest::newRow("later today") << local(2026, 12, 20, 17, 1) << u"dnes 17:01"_s;
        // This row and "midnight is tomorrow" lie one minute apart. The calendar date decides
        // between "dnes" and "zítra", not the hours elapsed: midnight is just 14 hours after
        // 10:00.
        QTest::newRow("just before midnight") << local(2026, 12, 20, 23, 59) << u"dnes 23:59"_s;
        QTest::newRow("tomorrow, single-digit hour") << local(2026, 12, 21, 9, 0) << u"zítra 9:00"_s;
        QTest::newRow("midnight is tomorrow") << local(2026, 12, 21, 0, 0) << u"zítra 0:00"_s;
        QTest::newRow("in two days") << local(2026, 12, 22, 22, 1) << u"út 22:01"_s;
        QTest::newRow("in six days") << local(2026, 12, 26, 8, 5) << u"so 8:05"_s;
        // Seven days ahead is a Sunday again, like the base day, so a weekday alone would be
        // ambiguous and the date takes over. The row above, six days ahead, is the last to use a
        // weekday.
        QTest::newRow("in seven days") << local(2026, 12, 27, 8, 5) << u"27. 12. 8:05"_s;
        // The year appears because it differs from the base year; the row above, still in 2026,
        // goes without it.
        QTest::newRow("next year") << local(2027, 1, 3, 22, 1) << u"3. 1. 2027 22:01"_s;
        QTest::newRow("yesterday") << local(2026, 12, 19, 14, 2) << u"včera 14:02"_s;
        // Ten days back in the same year gives day and month, with no weekday and no year.
        QTest::newRow("last week") << local(2026, 12, 10, 14, 2) << u"10. 12. 14:02"_s;
    }

    void moments()
    {
        QFETCH(QDateTime, instant);
        QFETCH(QString, text);
        QCOMPARE(DateText::moment(instant, local(2026, 12, 20, 10, 0)), text);
    }

    void resetLinesAreShortAndCzech()
    {
        const QDateTime now = local(2026, 12, 20, 10, 0);
        // The fields are id, name, remaining percent, remaining amount, reset time and window
        // length in minutes. The line asked for below depends on the reset time.
        const QuotaReading reading{u"w"_s, u"5 h"_s, 50.0, std::nullopt, local(2026, 12, 21, 9, 0), 300};
        QCOMPARE(ReadingText::resetLine(reading, now), u"Obnovení: zítra 9:00"_s);
        // What was "zítra" becomes "dnes" once midnight has passed.
        QCOMPARE(ReadingText::resetLine(reading, local(2026, 12, 21, 0, 0)), u"Obnovení: dnes 9:00"_s);
        // With no reset time the result is an empty optional, not a label with nothing after it.
        QCOMPARE(ReadingText::resetLine(
                     QuotaReading{u"w"_s, u"5 h"_s, 50.0, std::nullopt, std::nullopt, std::nullopt}, now),
                 std::nullopt);
    }

    void shortAgo_data()
    {
        QTest::addColumn<QDateTime>("instant");
        QTest::addColumn<QString>("text");
        const QDateTime now = local(2026, 12, 20, 15, 30);
        QTest::newRow("seconds") << now.addSecs(-22) << u"před 22 s"_s;
        // An instant slightly ahead of now, as from two clocks that disagree, counts as an age of
        // 0 instead of a negative number.
        QTest::newRow("a little in the future") << now.addSecs(3) << u"před 0 s"_s;
        QTest::newRow("one minute") << now.addSecs(-60) << u"před 1 min"_s;
        // 3599 seconds are 59 minutes and 59 seconds; the remainder is dropped, so the text does
        // not reach 60 min.
        QTest::newRow("59 minutes") << now.addSecs(-3599) << u"před 59 min"_s;
        // 14:02 is 88 minutes before 15:30. Past the hour the text changes from an age to a clock
        // time, and today's date needs no day word.
        QTest::newRow("an hour, today") << local(2026, 12, 20, 14, 2) << u"14:02"_s;
        QTest::newRow("yesterday") << local(2026, 12, 19, 14, 2) << u"včera 14:02"_s;
        QTest::newRow("older") << local(2026, 12, 3, 14, 2) << u"3. 12. 14:02"_s;
        QTest::newRow("last year") << local(2025, 1, 3, 14, 2) << u"3. 1. 2025 14:02"_s;
    }

    void shortAgo()
    {
        QFETCH(QDateTime, instant);
        QFETCH(QString, text);
        QCOMPARE(DateText::shortAgo(instant, local(2026, 12, 20, 15, 30)), text);
    }

    void relativeTimeInFullWords_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("seconds") << qint64(8) << u"před 8 sekundami"_s;
        // 129 seconds are two minutes and nine seconds, and the nine are dropped.
        QTest::newRow("minutes") << qint64(129) << u"před 2 minutami"_s;
        QTest::newRow("hours") << qint64(5 * 3600) << u"před 5 hodinami"_s;
        QTest::newRow("one hour") << qint64(3600) << u"před 1 hodinou"_s;
        // One day has a word of its own, so the text is "včera" and not a counted day.
        QTest::newRow("a day, named") << qint64(86400 + 5) << u"včera"_s;
        // After the same amount in the past: texts already made must not answer for the future.
        QTest::newRow("seconds ahead") << qint64(-8) << u"za 8 sekund"_s;
    }

    void relativeTimeInFullWords()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        // A positive count lies in the past and a negative one ahead, the opposite of the sign ICU
        // uses.
        QCOMPARE(DateText::ago(seconds), text);
    }

    // The expected words are not written out here: the slot asks ICU for them, so a row needs just
    // a unit, its length in seconds and the amounts to try.
    void relativeTimeReadsAsTheCzechFormatterWrites_data()
    {
        QTest::addColumn<qint64>("unitSeconds");
        QTest::addColumn<int>("unit");
        QTest::addColumn<QList<qint64>>("amounts");
        // Every amount shown in a unit before the next larger one takes over, and years into the
        // thousands, where digits are grouped.
        const auto upTo = [](qint64 last) {
            QList<qint64> amounts;
            for (qint64 amount = 1; amount <= last; ++amount)
                amounts << amount;
            return amounts;
        };
        QTest::newRow("seconds") << qint64(1) << int(UDAT_REL_UNIT_SECOND) << upTo(59);
        QTest::newRow("minutes") << qint64(60) << int(UDAT_REL_UNIT_MINUTE) << upTo(59);
        QTest::newRow("hours") << qint64(3600) << int(UDAT_REL_UNIT_HOUR) << upTo(23);
        QTest::newRow("days") << qint64(86400) << int(UDAT_REL_UNIT_DAY) << upTo(6);
        // Four weeks is the last amount before months: with the tenth of a week the test adds, it
        // makes 28.7 days, still under a 30-day month.
        QTest::newRow("weeks") << qint64(7 * 86400) << int(UDAT_REL_UNIT_WEEK) << upTo(4);
        // Twelve months of 30 days plus the added three days make 363 days, just short of the 365
        // at which years begin.
        QTest::newRow("months") << qint64(30 * 86400) << int(UDAT_REL_UNIT_MONTH) << upTo(12);
        QTest::newRow("years") << qint64(365 * 86400) << int(UDAT_REL_UNIT_YEAR)
                               << upTo(130) + QList<qint64>{999, 1000, 1234, 12345, 123456};
    }

    void relativeTimeReadsAsTheCzechFormatterWrites()
    {
        QFETCH(qint64, unitSeconds);
        QFETCH(int, unit);
        QFETCH(QList<qint64>, amounts);
        UErrorCode status = U_ZERO_ERROR;
        const icu::RelativeDateTimeFormatter formatter(icu::Locale("cs", "CZ"), nullptr, UDAT_STYLE_LONG,
                                                       UDISPCTX_CAPITALIZATION_NONE, status);
        // U_SUCCESS also accepts ICU's warning codes, so this stops the test on real errors alone.
        QVERIFY(U_SUCCESS(status));
        // format() picks a named day such as "včera" where the locale has one, which
        // formatNumeric() would not. A negative offset means the past.
        const auto icuText = [&](double offset, URelativeDateTimeUnit asked) {
            icu::UnicodeString text;
            UErrorCode formatted = U_ZERO_ERROR;
            formatter.format(offset, asked, text, formatted);
            // Both string types hold UTF-16, so the buffer can be copied as it is. The length is
            // passed because ICU does not promise a terminating zero.
            return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
        };
        // The amounts start at 1, so zero is checked here by itself. The minus sign puts it on the
        // past side, as in the first comparison of the loop.
        QCOMPARE(DateText::ago(0), icuText(-0.0, UDAT_REL_UNIT_SECOND));
        for (qint64 amount : amounts) {
            // A part of the next smaller unit does not change the words.
            const qint64 seconds = amount * unitSeconds + unitSeconds / 10;
            const auto asked = URelativeDateTimeUnit(unit);
            // Two minutes, for example, become 2 * 60 + 6 = 126 seconds, compared with ICU's text
            // for -2 minutes; the next line does the same for the future.
            QCOMPARE(DateText::ago(seconds), icuText(-double(amount), asked));
            QCOMPARE(DateText::ago(-seconds), icuText(double(amount), asked));
        }
    }

    void datesAndWeekdays()
    {
        QCOMPARE(DateText::fullDate(QDate(2026, 12, 20)), u"20. 12. 2026"_s);
        QCOMPARE(DateText::timeOfDay(local(2026, 12, 20, 9, 5)), u"9:05"_s);
        QStringList week;
        // Days are numbered as in QDate::dayOfWeek(), from 1 for Monday to 7 for Sunday.
        for (int day = 1; day <= 7; ++day)
            week << DateText::weekday(day);
        // The parentheses around the list keep the macro from splitting it at its commas.
        QCOMPARE(week, (QStringList{u"po"_s, u"út"_s, u"st"_s, u"čt"_s, u"pá"_s, u"so"_s, u"ne"_s}));
    }

    void days_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("1") << qint64(1) << u"1 den"_s;
        QTest::newRow("2") << qint64(2) << u"2 dny"_s;
        QTest::newRow("4") << qint64(4) << u"4 dny"_s;
        QTest::newRow("5") << qint64(5) << u"5 dní"_s;
        QTest::newRow("7") << qint64(7) << u"7 dní"_s;
        QTest::newRow("14") << qint64(14) << u"14 dní"_s;
        // 22 takes the same form as 5, although it ends in 2: the whole number picks the noun, not
        // its last digit.
        QTest::newRow("22") << qint64(22) << u"22 dní"_s;
    }

    void days()
    {
        QFETCH(qint64, count);
        QFETCH(QString, text);
        QCOMPARE(DateText::days(count), text);
    }
};

QUOTAGLASS_REGISTER_TEST(DateTextTest)
#include "DateTextTest.moc"
