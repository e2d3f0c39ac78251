// SPDX-License-Identifier: MIT
#include "Pace.h"

#include "TestSupport.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Runs one table of cases through PaceRule::pace() and compares the state, the planned remaining
// percentage and the projected time of exhaustion. window() and paceOf() build the input and the
// expected result, with times counted back from one shared reset. These declarations let QtTest
// carry the optional values in its data columns. An empty rate asks for the average use since the
// window began; an empty expected pace means the rule gives no answer.
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(std::optional<Pace>)

namespace {

const QDateTime reset(QDate(2026, 12, 20), QTime(15, 0), Qt::UTC);

// The reset defaults to the shared one, so passing std::nullopt explicitly is how a row asks for a
// window without a reset.
QuotaReading window(std::optional<double> percent, std::optional<qint64> minutes,
                    std::optional<QDateTime> resetsAt = reset)
{
    return QuotaReading{u"w"_s, u"5 h"_s, percent, std::nullopt, resetsAt, minutes};
}

Pace paceOf(Pace::State state, std::optional<double> planned,
            std::optional<QDateTime> exhaustion = std::nullopt)
{
    return Pace{state, planned, exhaustion};
}

} // namespace

class PaceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rule_data()
    {
        QTest::addColumn<QuotaReading>("reading");
        QTest::addColumn<QDateTime>("observedAt");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<std::optional<double>>("rate");
        QTest::addColumn<std::optional<Pace>>("expected");
        const std::optional<double> average;
        // A 5-hour window from 10:00 to 15:00.
        const QDateTime halfway = reset.addSecs(-150 * 60);
        const std::optional<Pace> none;

        // At 12:30, 150 of 300 minutes are left, so the plan is 100 * 150 / 300 = 50 %, the same
        // as what remains.
        QTest::newRow("even use lasts, mark at the fill's end")
            << window(50, 300) << halfway << halfway << average
            << std::optional(paceOf(Pace::State::lasts, 50.0));
        // Used 50 % in 1 h 15 min: 50 % more takes another 1 h 15 min, 1 h 15 min before the reset.
        const QDateTime quarter = reset.addSecs(-225 * 60);
        QTest::newRow("twice the even rate runs out")
            << window(50, 300) << quarter << quarter << average
            << std::optional(paceOf(Pace::State::runsOut, 75.0, quarter.addSecs(75 * 60)));
        // Nothing is left, so the state says it all and no time of exhaustion is given. The plan
        // is still worked out from the clock.
        QTest::newRow("exhausted") << window(0, 300) << halfway << halfway << average
                                   << std::optional(paceOf(Pace::State::exhausted, 50.0));
        QTest::newRow("below zero is exhausted") << window(-3, 300) << halfway << halfway << average
                                                 << std::optional(paceOf(Pace::State::exhausted, 50.0));
        // No use means a rate of zero, which never reaches the end, so no time is projected.
        QTest::newRow("nothing used") << window(100, 300) << halfway << halfway << average
                                      << std::optional(paceOf(Pace::State::lasts, 50.0));
        QTest::newRow("above 100 counts as nothing used") << window(120, 300) << halfway << halfway << average
                                                          << std::optional(paceOf(Pace::State::lasts, 50.0));
        // 14 of 300 minutes is about 4.7 % of the window, too little to judge an average by.
        const QDateTime early = reset.addSecs(-300 * 60 + 14 * 60);
        QTest::newRow("under 5 % elapsed") << window(10, 300) << early << early << average << none;
        // 15 of 300 minutes is exactly 5 %, and the limit itself counts. 10 % used in 15 minutes
        // means the remaining 90 % takes 135 minutes, until 12:30; the plan is 285 / 300 = 95 %.
        const QDateTime atFivePercent = reset.addSecs(-300 * 60 + 15 * 60);
        QTest::newRow("at 5 % elapsed")
            << window(90, 300) << atFivePercent << atFivePercent << average
            << std::optional(paceOf(Pace::State::runsOut, 95.0, atFivePercent.addSecs(135 * 60)));
        // Now is exactly the reset here, and that moment already gives no pace.
        QTest::newRow("now past the reset")
            << window(50, 300) << reset.addSecs(-60) << reset << average << none;
        // The window starts 300 minutes before the reset, so 301 minutes lies one minute before
        // it.
        QTest::newRow("observed before the window started")
            << window(50, 300) << reset.addSecs(-301 * 60) << reset.addSecs(-301 * 60) << average << none;
        QTest::newRow("observed after the reset")
            << window(50, 300) << reset.addSecs(10) << reset.addSecs(-10) << average << none;
        QTest::newRow("no duration") << window(50, std::nullopt) << halfway << halfway << average << none;
        QTest::newRow("zero duration") << window(50, 0) << halfway << halfway << average << none;
        QTest::newRow("no reset") << window(50, 300, std::nullopt) << halfway << halfway << average << none;
        QTest::newRow("no percentage") << window(std::nullopt, 300) << halfway << halfway << average << none;
        QTest::newRow("stale by 601 s")
            << window(50, 300) << halfway << halfway.addSecs(601) << average << none;
        // The plan follows now, not the time of the reading: 9000 - 600 = 8400 of 18000 seconds
        // are left, about 46.7 %.
        QTest::newRow("600 s old is fresh")
            << window(50, 300) << halfway << halfway.addSecs(600) << average
            << std::optional(paceOf(Pace::State::lasts, 100.0 * (150 * 60 - 600) / (300 * 60)));

        // A 7-day window, 2 days in, 60 % left: 40 % per 2 days runs out 3 days later, 2 days early.
        const QDateTime weekly = reset.addDays(-5);
        QTest::newRow("7-day window")
            << window(60, 7 * 24 * 60) << weekly << weekly << average
            << std::optional(paceOf(Pace::State::runsOut, 500.0 / 7, weekly.addDays(3)));

        // 50 % left at 10:00 + x, rate 50/x: T = O + x. T == R when x = 2 h 30 min, 30 s before R when
        // x is 15 s shorter. Both read as lasting.
        QTest::newRow("projection exactly on the reset") << window(50, 300) << halfway << halfway << average
                                                         << std::optional(paceOf(Pace::State::lasts, 50.0));
        // 149 min 45 s after the start half is used, so the rest lasts equally long and ends 30 s
        // before the reset. That near, it still counts as lasting.
        const QDateTime nearly = halfway.addSecs(-15);
        QTest::newRow("projection 30 s before the reset")
            << window(50, 300) << nearly << nearly << average
            << std::optional(paceOf(Pace::State::lasts, 100.0 * (150 * 60 + 15) / (300 * 60)));
        // After 149 minutes the projection is 298 minutes from the start, 14:58. Two minutes early
        // is enough to count as running out.
        const QDateTime twoMinutesEarly = halfway.addSecs(-60);
        QTest::newRow("projection two minutes before the reset")
            << window(50, 300) << twoMinutesEarly << twoMinutesEarly << average
            << std::optional(
                   paceOf(Pace::State::runsOut, 100.0 * (150 * 60 + 60) / (300 * 60), reset.addSecs(-120)));

        // The caller's rate replaces the average: 1 % a minute from 50 % runs out in 50 minutes.
        QTest::newRow("passed-in rate")
            << window(50, 300) << halfway << halfway.addSecs(120) << std::optional(1.0 / 60)
            << std::optional(
                   paceOf(Pace::State::runsOut, 100.0 * (148 * 60) / (300 * 60), halfway.addSecs(50 * 60)));
        // With a rate given, exhaustion can be projected without a length; only the plan needs one
        // and stays empty.
        QTest::newRow("passed-in rate for a window of unknown length")
            << window(50, std::nullopt) << halfway << halfway << std::optional(1.0 / 60)
            << std::optional(paceOf(Pace::State::runsOut, std::nullopt, halfway.addSecs(50 * 60)));
        // Beyond ten years a length is none, and no time is made from it.
        QTest::newRow("a window of 1e18 minutes has no length")
            << window(50, 1'000'000'000'000'000'000) << halfway << halfway << average << none;
        // Turning this many minutes into seconds would overflow 64 bits. It is treated like an
        // unknown length, so the result equals the row above.
        QTest::newRow("a window of the longest minute count, with a rate")
            << window(50, std::numeric_limits<qint64>::max()) << halfway << halfway << std::optional(1.0 / 60)
            << std::optional(paceOf(Pace::State::runsOut, std::nullopt, halfway.addSecs(50 * 60)));
        // The longest allowed length is itself still valid. With 150 minutes left of it, the plan
        // is close to zero.
        QTest::newRow("a ten-year window")
            << window(50, longestWindowMinutes) << halfway << halfway << average
            << std::optional(paceOf(Pace::State::lasts, 100.0 * 150 / longestWindowMinutes));
        // A negative rate means the remaining percentage grows, so it never runs out and no time
        // is projected.
        QTest::newRow("a rising window lasts")
            << window(50, 300) << halfway << halfway << std::optional(-0.01)
            << std::optional(paceOf(Pace::State::lasts, 50.0));
    }

    void rule()
    {
        QFETCH(QuotaReading, reading);
        QFETCH(QDateTime, observedAt);
        QFETCH(QDateTime, now);
        QFETCH(std::optional<double>, rate);
        QFETCH(std::optional<Pace>, expected);
        const std::optional<Pace> actual = PaceRule::pace(reading, observedAt, now, rate);
        // Whether there is a pace is compared first. Where both have none the test ends here,
        // since the checks below dereference the values.
        QCOMPARE(actual.has_value(), expected.has_value());
        if (!actual)
            return;
        QCOMPARE(int(actual->state), int(expected->state));
        QCOMPARE(actual->plannedRemainingPercent.has_value(), expected->plannedRemainingPercent.has_value());
        // Planned values such as 500 / 7 have no exact binary form, so they are compared within
        // 1e-9. The time of exhaustion below must match exactly.
        if (expected->plannedRemainingPercent)
            QVERIFY2(qAbs(*actual->plannedRemainingPercent - *expected->plannedRemainingPercent) < 1e-9,
                     qPrintable(QString::number(*actual->plannedRemainingPercent)));
        QCOMPARE(actual->projectedExhaustionAt, expected->projectedExhaustionAt);
    }
};

QUOTAGLASS_REGISTER_TEST(PaceTest)
#include "PaceTest.moc"
