// SPDX-License-Identifier: MIT
// The notification rule over sequences of refreshes, and the state it remembers across restarts.
#include "NotificationRule.h"
#include "ReadingText.h"

#include "TestSupport.h"

#include <QTemporaryDir>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// A fixed time, handed to the rule as "now", keeps the sequences independent of the real clock and
// lets the texts name a definite hour, such as 12:30 for a reset 2 h 30 min later.
const QDateTime start(QDate(2026, 12, 20), QTime(10, 0), Qt::UTC);
constexpr qint64 minute = 60, hour = 3600, day = 24 * hour;

// One refresh of Codex, times in seconds from `start`. A reading without a percentage is missing
// from the answer; one without a window length has no pace.
struct Step {
    qint64 seconds = 0;
    std::optional<double> remaining;
    // Counted from `start`, not from the step's own time, so steps that leave it alone share one
    // reset at 15:00 and belong to one window.
    std::optional<qint64> resetAfter = 5 * 3600;
    std::optional<qint64> windowMinutes;
    // How long before the step's own time the reading was observed; the rule ignores readings that
    // are too old.
    qint64 age = 0;
    bool shown = true;
    bool fails = false;
    bool restarts = false; // the state goes through its file first
    NotificationPreferences preferences;

    // The setters return the step itself, so a row can chain them on the temporary from at().
    // Passing nullopt gives a reading without any reset.
    Step &resetsAt(std::optional<qint64> value)
    {
        resetAfter = value;
        return *this;
    }
    // In a 5 h window, so the reading has a pace.
    Step &paced()
    {
        // The rule works out how much of the window is gone from the reset and this length: with a
        // reset at 12:30 the window began at 07:30, so at 10:00 half of it has passed.
        windowMinutes = 300;
        return *this;
    }
    Step &observedBefore(qint64 value)
    {
        age = value;
        return *this;
    }
    Step &hidden()
    {
        shown = false;
        return *this;
    }
    Step &failed()
    {
        fails = true;
        return *this;
    }
    Step &afterRestart()
    {
        restarts = true;
        return *this;
    }
    Step &with(const NotificationPreferences &value)
    {
        preferences = value;
        return *this;
    }
};

Step at(qint64 seconds, std::optional<double> remaining = std::nullopt)
{
    // Without a percentage the step stands for a refresh that succeeded but did not contain the
    // reading.
    Step step;
    step.seconds = seconds;
    step.remaining = remaining;
    return step;
}

// Steps a minute apart with these percentages in one window without a pace.
QList<Step> falling(std::initializer_list<double> percents, NotificationPreferences preferences = {})
{
    // The time is taken from the list's size before the append, so falling({30, 20}) gives steps
    // at 0 and 60 s and a step added by hand continues at 2 * minute. A step's index is thus also
    // the number that "sent" begins with.
    QList<Step> steps;
    for (double percent : percents)
        steps.append(at(steps.size() * minute, percent).with(preferences));
    return steps;
}

// Lets a row extend falling() with single steps. + binds tighter than <<, so the list is complete
// before it goes into the column.
QList<Step> operator+(QList<Step> steps, const Step &step)
{
    steps.append(step);
    return steps;
}

NotificationPreferences only(QList<int> levels)
{
    NotificationPreferences preferences;
    preferences.levels = levels;
    return preferences;
}

// Turning a kind off silences it but must not stop the tracking, which the rows with changing
// preferences check.
NotificationPreferences lowOff()
{
    NotificationPreferences preferences;
    preferences.low = false;
    return preferences;
}

NotificationPreferences noRunsOut()
{
    NotificationPreferences preferences;
    preferences.runsOut = false;
    return preferences;
}

QString kindName(Notification::Kind kind)
{
    // There is no default case, so a compiler can warn when a kind is added and not named here;
    // the empty return covers a value outside the enum.
    switch (kind) {
    case Notification::Kind::low:
        return u"low"_s;
    case Notification::Kind::runsOut:
        return u"runs out"_s;
    case Notification::Kind::back:
        return u"back"_s;
    }
    return {};
}

ProviderSnapshot snapshotOf(const Step &step)
{
    ProviderSnapshot snapshot;
    snapshot.observedAt = start.addSecs(step.seconds - step.age);
    const std::optional<QDateTime> reset =
        step.resetAfter ? std::optional(start.addSecs(*step.resetAfter)) : std::nullopt;
    // Leaving the reading out differs from a failure: the refresh counts, and the rule has to keep
    // or forget what it remembers of the absent reading.
    if (step.remaining)
        snapshot.readings << QuotaReading{u"codex-primary"_s, u"5 h"_s, step.remaining,
                                          std::nullopt,       reset,    step.windowMinutes};
    // The error is set beside the reading, not instead of it, so a rule that looked at the
    // readings alone would wrongly tell a failed step.
    if (step.fails)
        snapshot.error = u"Codex neodpověděl."_s;
    return snapshot;
}

// One reading of a refresh with many: 5 h windows that reset at 12:30, at 10:00.
struct Pool {
    QString id;
    double remaining;
    bool paced = false;    // its pace, at half the window gone, decides whether it lasts
    bool wasEmpty = false; // the state remembers it used up, so a rise is its return
};

ProviderSnapshot snapshotOf(const QList<Pool> &pools)
{
    ProviderSnapshot snapshot;
    snapshot.observedAt = start;
    // The id serves as the label too, so the summary shows which pool was chosen. At 10:00 half
    // the window is gone: 45 % left means 55 % went in 150 min and the rest lasts about 123 min,
    // too short for the 150 that remain; 60 % would last 225 min.
    for (const Pool &pool : pools)
        snapshot.readings << QuotaReading{pool.id,
                                          pool.id,
                                          pool.remaining,
                                          std::nullopt,
                                          start.addSecs(2 * hour + 30 * minute),
                                          pool.paced ? std::optional<qint64>(300) : std::nullopt};
    return snapshot;
}

// What one account's refresh tells, as the notifier sends it.
QList<Notification> toldBy(const NotificationRule::Decision &decision)
{
    // A decision may hold news of many readings, but told() makes at most one notification of
    // them, so this list has one entry or none.
    const std::optional<Notification> notification = NotificationRule::told(decision.news);
    return notification ? QList<Notification>{*notification} : QList<Notification>{};
}

} // namespace

// Test data travels in QVariant, so its types are declared as metatypes, and that has to be done
// at global scope, outside the unnamed namespace above.
Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(Pool)
Q_DECLARE_METATYPE(Notification::Kind)

class NotificationRuleTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each notification as "step kind percent", in the order sent.
    void sequences_data()
    {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<QStringList>("sent");

        // 24 is the first value at or below 25, and 9 the first at or below 10. 20, 12 and 5 lie
        // below levels already told.
        QTest::newRow("a fall through 25, then 10")
            << falling({40, 30, 24, 20, 12, 9, 5}) << QStringList{u"2 low 24"_s, u"5 low 9"_s};
        // 25.2 is still above the level and 24.9 reaches it; the text rounds to 25. The rise to
        // 25.1 stays under 30 and does not re-arm it.
        QTest::newRow("a wobble around 25 is told once")
            << falling({30, 25.2, 24.9, 25.1, 24.8}) << QStringList{u"2 low 25"_s};
        QTest::newRow("exactly at the level counts as reached")
            << falling({26, 25}) << QStringList{u"1 low 25"_s};
        // 5 passes 25 and 10 at once. Both are marked as told with one notification, so 4 has
        // nothing left to reach.
        QTest::newRow("a jump from 40 to 5 tells the lowest level once")
            << falling({40, 5, 4}) << QStringList{u"1 low 5"_s};
        // 30 equals 25 + 5 and is not above it, so the second 24 is silent. 30.5 re-arms the
        // level, and 25 is told again.
        QTest::newRow("re-armed only above the level + 5")
            << falling({30, 24, 30, 24, 30.5, 25}) << QStringList{u"1 low 24"_s, u"5 low 25"_s};
        QTest::newRow("re-armed in a new window")
            << falling({30, 20}) + at(2 * minute, 20).resetsAt(10 * hour)
            << QStringList{u"1 low 20"_s, u"2 low 20"_s};
        // The resets at +15 and -15 minutes are half an hour apart, yet both are within 15 minutes
        // of the first. The comparison has to stay with the window's first reset; following the
        // latest one would see a new window in the last step.
        QTest::newRow("a reset within 15 minutes of the first one is the same window")
            << falling({30, 20}) + at(2 * minute, 20).resetsAt(5 * hour + 15 * minute) +
                   at(3 * minute, 20).resetsAt(5 * hour - 15 * minute)
            << QStringList{u"1 low 20"_s};
        QTest::newRow("a reset more than 15 minutes away is a new window")
            << falling({30, 20}) + at(2 * minute, 20).resetsAt(5 * hour + 15 * minute + 1)
            << QStringList{u"1 low 20"_s, u"2 low 20"_s};
        // 95 + 5 is 100, which no percentage exceeds, so the return to 100 in the same window
        // re-arms nothing and 94 is silent. The reset at 10 h opens a new window, and 95 is told
        // there.
        QTest::newRow("a level of 95 re-arms only in a new window")
            << falling({100, 95, 100, 94}, only({95})) +
                   at(4 * minute, 100).resetsAt(10 * hour).with(only({95})) +
                   at(5 * minute, 95).resetsAt(10 * hour).with(only({95}))
            << QStringList{u"1 low 95"_s, u"5 low 95"_s};
        QTest::newRow("a fresh install below a level tells it once")
            << falling({20}) + at(minute, 20).afterRestart() << QStringList{u"0 low 20"_s};

        // A 5 h window that resets at 12:30; at 10:00 half of it is gone.
        const qint64 reset = 2 * hour + 30 * minute;
        // At 45 % with half the window gone the rest lasts about 123 of 150 min. The next three
        // resets differ by seconds and must count as the same window. In the next window, one hour
        // in, 30 % is used: the remaining 70 % lasts 140 min and the reset is 240 min away, so it
        // is told anew.
        QTest::newRow("runs out once per window, resets jittering across a boundary")
            << QList<Step>{at(0, 45).resetsAt(reset).paced(), at(minute, 44).resetsAt(reset - 3).paced(),
                           at(2 * minute, 43).resetsAt(reset + 2).paced(),
                           at(3 * minute, 42).resetsAt(reset - 1).paced(),
                           // the next window, an hour in, used as fast
                           at(reset + hour, 70).resetsAt(reset + 5 * hour).paced(),
                           at(reset + hour + minute, 69).resetsAt(reset + 5 * hour - 2).paced()}
            << QStringList{u"0 runs out 45"_s, u"4 runs out 70"_s};
        // 40 % went in 150 min, so the remaining 60 % lasts 225 min, past the reset.
        QTest::newRow("a pace that lasts is no news")
            << QList<Step>{at(0, 60).resetsAt(reset).paced()} << QStringList{};
        // The first step's 5 h window begins at 12:30, after the step, so it gives no pace to
        // judge. At 20 % both news arise and low is the one sent; the silent 19 % shows that the
        // pace counts as told along with it.
        QTest::newRow("low and runs out in one refresh send one")
            << QList<Step>{at(0, 30).resetsAt(reset + 5 * hour).paced(),
                           at(minute, 20).resetsAt(reset).paced(), at(2 * minute, 19).resetsAt(reset).paced()}
            << QStringList{u"1 low 20"_s};
        const NotificationPreferences noLow = lowOff();
        QTest::newRow("runs out is sent when low is off")
            << QList<Step>{at(0, 20).resetsAt(reset).paced().with(noLow)} << QStringList{u"0 runs out 20"_s};

        // 8 % reached the lowest level, so the reading waits for its return. 40 % is above 25 + 5,
        // but 60 % went in the window's first hour, so the rest lasts 40 min against 240. The pace
        // goes first, and the return has to stay pending until the next refresh instead of being
        // lost.
        QTest::newRow("back and runs out in one refresh: runs out, back in the next")
            << falling({30, 8}) + at(2 * minute, 40).resetsAt(2 * minute + 4 * hour).paced() +
                   at(3 * minute, 39).resetsAt(2 * minute + 4 * hour).paced() +
                   at(4 * minute, 38).resetsAt(2 * minute + 4 * hour).paced()
            << QStringList{u"1 low 8"_s, u"2 runs out 40"_s, u"3 back 39"_s};
        // With the pace switched off nothing competes with the return, so it is told in the same
        // refresh and not again in the next.
        QTest::newRow("back and runs out with runs out off: back")
            << falling({30, 8}) +
                   at(2 * minute, 40).resetsAt(2 * minute + 4 * hour).paced().with(noRunsOut()) +
                   at(3 * minute, 39).resetsAt(2 * minute + 4 * hour).paced().with(noRunsOut())
            << QStringList{u"1 low 8"_s, u"2 back 40"_s};
        QTest::newRow("back after a reset") << falling({30, 8}) + at(2 * minute, 100).resetsAt(10 * hour) +
                                                   at(3 * minute, 100).resetsAt(10 * hour)
                                            << QStringList{u"1 low 8"_s, u"2 back 100"_s};
        // 20 % reached 25 but not 10. A rise from there is no return, even in a new window.
        QTest::newRow("back needs the lowest level")
            << falling({30, 20}) + at(2 * minute, 100).resetsAt(10 * hour) << QStringList{u"1 low 20"_s};
        // With one level, 5 is both the lowest and the highest: 0 % reaches it, and 11 is above 5
        // + 5.
        QTest::newRow("back after 0 % with a single level of 5")
            << falling({30, 0}, only({5})) + at(2 * minute, 11).with(only({5}))
            << QStringList{u"1 low 0"_s, u"2 back 11"_s};
        // The lowest level starts the wait, the highest ends it: 8 reaches 10, 30 is not above 25
        // + 5, 31 is.
        QTest::newRow("back only above the highest level + 5")
            << falling({30, 8, 30, 31}) << QStringList{u"1 low 8"_s, u"3 back 31"_s};
        // 20 % marks the level of 25 while low is off, so 19 % is no news once it is on. The level
        // of 10 was not marked and is told at 8 %.
        QTest::newRow("levels are tracked while low is off")
            << falling({30, 20}, noLow) + at(2 * minute, 19) + at(3 * minute, 8) << QStringList{u"3 low 8"_s};
        QTest::newRow("back is told although low was off")
            << falling({30, 5}, noLow) + at(2 * minute, 100).resetsAt(10 * hour)
            << QStringList{u"2 back 100"_s};
        NotificationPreferences nothing;
        nothing.low = nothing.runsOut = nothing.back = false;
        // The first step marks both the level and the pace without sending. The second uses the
        // default preferences and must not catch up on either.
        QTest::newRow("all off sends nothing and still remembers")
            << QList<Step>{at(0, 20).resetsAt(reset).paced().with(nothing),
                           at(minute, 19).resetsAt(reset).paced()}
            << QStringList{};

        QTest::newRow("a hidden provider tells nothing") << QList<Step>{at(0, 20).hidden()} << QStringList{};
        QTest::newRow("a failed refresh tells nothing")
            << falling({30}) + at(minute, 20).failed() << QStringList{};
        // This row and the next sit on both sides of the limit: 10 minutes still count, one second
        // more does not.
        QTest::newRow("a reading older than 10 minutes tells nothing")
            << QList<Step>{at(0, 20).observedBefore(10 * minute + 1)} << QStringList{};
        QTest::newRow("a reading 10 minutes old still counts")
            << QList<Step>{at(0, 20).observedBefore(10 * minute)} << QStringList{u"0 low 20"_s};
        // The restarts fall before steps 1, 3, 4 and 5, so the file has to carry the levels
        // reached, the pace told and the pending return. Step 4 needs the wait begun by 5 % in
        // step 2; step 5 needs the record that the return was told.
        QTest::newRow("nothing twice across restarts")
            << QList<Step>{at(0, 20).resetsAt(reset).paced(),
                           at(minute, 19).resetsAt(reset).paced().afterRestart(),
                           at(2 * minute, 5).resetsAt(reset).paced(),
                           at(3 * minute, 4).resetsAt(reset).paced().afterRestart(),
                           at(4 * minute, 100).resetsAt(10 * hour).afterRestart(),
                           at(5 * minute, 100).resetsAt(10 * hour).afterRestart()}
            << QStringList{u"0 low 20"_s, u"2 low 5"_s, u"4 back 100"_s};
        // The reading returns with the same reset, so no new window re-arms it and the outcome
        // depends on the memory alone. Exactly 7 days after it was last seen the entry is kept;
        // one second later, in the next row, it is gone and 20 % is told as if new.
        QTest::newRow("a missing reading is remembered for 7 days")
            << falling({20}) + at(7 * day) + at(7 * day, 20) << QStringList{u"0 low 20"_s};
        QTest::newRow("a missing reading is forgotten after 7 days")
            << falling({20}) + at(7 * day + 1) + at(7 * day + 1, 20)
            << QStringList{u"0 low 20"_s, u"2 low 20"_s};
    }

    void sequences()
    {
        QFETCH(QList<Step>, steps);
        QFETCH(QStringList, sent);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"notifications.json"_s);
        NotificationState state;
        QStringList told;
        for (qsizetype i = 0; i < steps.size(); ++i) {
            const Step &step = steps[i];
            // Saving and loading before the decision makes this step see just what the file can
            // hold, as a newly started program would.
            if (step.restarts) {
                QVERIFY(state.save(path));
                state = NotificationState::load(path);
            }
            // decide() returns a new state and leaves its argument alone, so the old one is still
            // there to compare with below.
            NotificationRule::Decision decision =
                NotificationRule::decide(state, QuotaProvider::codex, snapshotOf(step), step.shown,
                                         start.addSecs(step.seconds), step.preferences);
            for (const Notification &notification : toldBy(decision)) {
                QCOMPARE(notification.readingKey, u"codex/codex-primary"_s);
                // "… zbývá N %" or "Zbývá N %." or the pace; the percentage is checked through the step.
                told << u"%1 %2 %3"_s.arg(i).arg(kindName(notification.kind),
                                                 ReadingText::number(*step.remaining));
            }
            // A failed or hidden refresh has to leave the memory as it was, including the time of
            // last sight. This comparison must come before the move that replaces `state`.
            if (step.fails || !step.shown)
                QCOMPARE(decision.state, state);
            state = std::move(decision.state);
        }
        QCOMPARE(told, sent);
    }

    void texts_data()
    {
        QTest::addColumn<Step>("before");
        QTest::addColumn<Step>("step");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("critical");

        // 12:30: the test runs in UTC.
        const qint64 reset = 2 * hour + 30 * minute;
        // `before` is decided first and builds the memory; the text comes from `step`. 30 %
        // reaches no level, so 24.4 % is the first news, rounded down to 24.
        QTest::newRow("low with its reset")
            << at(0, 30).resetsAt(reset) << at(minute, 24.4).resetsAt(reset)
            << u"OpenAI Codex: zbývá 24 % · 5 h"_s << u"Obnovení: dnes 12:30"_s << false;
        // 80 % went in 150 min, so 20 % lasts 37.5 min, shown as 37. The pace itself was already
        // news at 30 %, but the low text still mentions it.
        QTest::newRow("low with its reset and pace")
            << at(0, 30).resetsAt(reset).paced() << at(0, 20).resetsAt(reset).paced()
            << u"OpenAI Codex: zbývá 20 % · 5 h"_s
            << u"Obnovení: dnes 12:30\nPři tomto tempu dojde za 37 min, obnovení za 2 h 30 min"_s << false;
        // Without a reset there is neither a time nor a pace to write, so the body is empty. 0 %
        // is what makes it critical; the 20 % above is not.
        QTest::newRow("low without a reset, at 0 %")
            << at(0, 30).resetsAt(std::nullopt) << at(minute, 0).resetsAt(std::nullopt)
            << u"OpenAI Codex: zbývá 0 % · 5 h"_s << QString() << true;
        // The earlier window starts only at 12:30 and tells nothing. In the current one 45 % lasts
        // 45 / 55 of 150 min, about 122.7, written as 2 h 2 min.
        QTest::newRow("runs out") << at(0, 50).resetsAt(reset + 5 * hour).paced()
                                  << at(0, 45).resetsAt(reset).paced()
                                  << u"OpenAI Codex: nevydrží do obnovení · 5 h"_s
                                  << u"Při tomto tempu dojde za 2 h 2 min, obnovení za 2 h 30 min."_s
                                  << false;
        // 5 % started the wait for a return. 99.6 rounds to 100 in the text.
        QTest::newRow("back") << at(0, 5).resetsAt(reset) << at(minute, 99.6).resetsAt(reset + 5 * hour)
                              << u"OpenAI Codex: je znovu k dispozici · 5 h"_s << u"Zbývá 100 %."_s << false;
    }

    void texts()
    {
        QFETCH(Step, before);
        QFETCH(Step, step);
        QFETCH(QString, summary);
        QFETCH(QString, body);
        QFETCH(bool, critical);
        // The locale is passed in, so the Czech date and number forms do not depend on the
        // machine's settings.
        const QLocale czech(QLocale::Czech, QLocale::Czechia);
        const NotificationState state =
            NotificationRule::decide({}, QuotaProvider::codex, snapshotOf(before), true,
                                     start.addSecs(before.seconds), {}, czech)
                .state;
        const NotificationRule::Decision decision = NotificationRule::decide(
            state, QuotaProvider::codex, snapshotOf(step), true, start.addSecs(step.seconds), {}, czech);
        const QList<Notification> notifications = toldBy(decision);
        // Checked before the list is indexed below: a step without news would leave it empty.
        QCOMPARE(notifications.size(), 1);
        QCOMPARE(notifications[0].summary, summary);
        QCOMPARE(notifications[0].body, body);
        QCOMPARE(notifications[0].critical, critical);
    }

    void oneNotificationPerRefresh_data()
    {
        QTest::addColumn<QList<Pool>>("pools");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("firstLine");
        QTest::addColumn<QString>("key");

        QTest::newRow("one low reading") << QList<Pool>{{u"a"_s, 20}} << u"OpenAI Codex: zbývá 20 % · a"_s
                                         << u"Obnovení: dnes 12:30"_s << u"codex/a"_s;
        // The order is used up, low, runs out, back, and the next rows check each neighbouring
        // pair. The lows at 20 and 24 are not used up, so they are counted as further
        // notifications and not under the verb for 0 %.
        QTest::newRow("used up before low")
            << QList<Pool>{{u"a"_s, 20}, {u"b"_s, 0}, {u"c"_s, 24}} << u"OpenAI Codex: zbývá 0 % · b"_s
            << u"Další upozornění: 2."_s << u"codex/b"_s;
        // Both are low and neither is used up, so they share one state: the lower gives the
        // summary and the other is counted with the same verb.
        QTest::newRow("the lower of two lows")
            << QList<Pool>{{u"a"_s, 20}, {u"b"_s, 9}} << u"OpenAI Codex: zbývá 9 % · b"_s
            << u"b a 1 další limit docházejí."_s << u"codex/b"_s;
        QTest::newRow("low before runs out")
            << QList<Pool>{{u"a"_s, 45, true}, {u"b"_s, 20}} << u"OpenAI Codex: zbývá 20 % · b"_s
            << u"Další upozornění: 1."_s << u"codex/b"_s;
        QTest::newRow("runs out before back")
            << QList<Pool>{{u"a"_s, 100, false, true}, {u"b"_s, 45, true}}
            << u"OpenAI Codex: nevydrží do obnovení · b"_s << u"Další upozornění: 1."_s << u"codex/b"_s;
        // b has a pace but its 60 % lasts, so it is no news. a stands alone and no line counting
        // others precedes the detail.
        QTest::newRow("back alone") << QList<Pool>{{u"a"_s, 100, false, true}, {u"b"_s, 60, true}}
                                    << u"OpenAI Codex: je znovu k dispozici · a"_s << u"Zbývá 100 %."_s
                                    << u"codex/a"_s;
        // Equal news keep the order of the readings, so the first one gives the summary and the
        // key.
        QTest::newRow("two back") << QList<Pool>{{u"a"_s, 100, false, true}, {u"b"_s, 100, false, true}}
                                  << u"OpenAI Codex: je znovu k dispozici · a"_s
                                  << u"a a 1 další limit jsou znovu k dispozici."_s << u"codex/a"_s;
        // Five and six equal pools leave four and five others, the two sides of a change in Czech
        // grammar: "další limity" up to 4, "dalších limitů" from 5.
        QList<Pool> five, six;
        for (const char *id : {"a", "b", "c", "d", "e"})
            five.append({QString::fromLatin1(id), 20});
        six = five + QList<Pool>{{u"f"_s, 20}};
        QTest::newRow("four others") << five << u"OpenAI Codex: zbývá 20 % · a"_s
                                     << u"a a 4 další limity docházejí."_s << u"codex/a"_s;
        QTest::newRow("five others") << six << u"OpenAI Codex: zbývá 20 % · a"_s
                                     << u"a a 5 dalších limitů docházejí."_s << u"codex/a"_s;
    }

    // The worst news of the refresh, how many more there were ahead of its details, and none of them
    // again.
    void oneNotificationPerRefresh()
    {
        QFETCH(QList<Pool>, pools);
        QFETCH(QString, summary);
        QFETCH(QString, firstLine);
        QFETCH(QString, key);
        NotificationState state;
        // Seeds a pool that reached both levels in this same window and still waits for its
        // return. With the reset unchanged its 100 % can't pass for a new window, so what is told
        // comes from the remembered wait.
        for (const Pool &pool : pools) {
            if (pool.wasEmpty)
                state.readings.insert(u"codex/"_s + pool.id,
                                      {{10, 25}, start.addSecs(2 * hour + 30 * minute), false, true, start});
        }
        const NotificationRule::Decision first =
            NotificationRule::decide(state, QuotaProvider::codex, snapshotOf(pools), true, start, {});
        const QList<Notification> notifications = toldBy(first);
        QCOMPARE(notifications.size(), 1);
        QCOMPARE(notifications[0].summary, summary);
        QCOMPARE(notifications[0].body.section(u'\n', 0, 0), firstLine);
        QCOMPARE(notifications[0].readingKey, key);
        // Each pool must be remembered, not just the one named in the notification. The second
        // decision, a minute later with the same readings, would otherwise tell one of those that
        // were merely counted.
        QCOMPARE(first.state.readings.size(), pools.size());
        const NotificationRule::Decision second = NotificationRule::decide(
            first.state, QuotaProvider::codex, snapshotOf(pools), true, start.addSecs(minute), {});
        QCOMPARE(toldBy(second), QList<Notification>{});
    }

    // The others counted in Czech: the subject is plural, the count agrees, the verb is plural.
    void othersLine_data()
    {
        QTest::addColumn<Notification::Kind>("kind");
        QTest::addColumn<bool>("critical");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        const auto low = Notification::Kind::low, runsOut = Notification::Kind::runsOut,
                   back = Notification::Kind::back;
        // The noun follows the whole number: 1 takes "další limit", 2 to 4 "další limity", from 5
        // on "dalších limitů". 22 belongs to the last group although it ends in 2.
        QTest::newRow("back, 1") << back << false << 1 << u"5 h a 1 další limit jsou znovu k dispozici."_s;
        QTest::newRow("back, 2") << back << false << 2 << u"5 h a 2 další limity jsou znovu k dispozici."_s;
        QTest::newRow("back, 4") << back << false << 4 << u"5 h a 4 další limity jsou znovu k dispozici."_s;
        QTest::newRow("back, 5") << back << false << 5 << u"5 h a 5 dalších limitů jsou znovu k dispozici."_s;
        QTest::newRow("low, 1") << low << false << 1 << u"5 h a 1 další limit docházejí."_s;
        QTest::newRow("low, 3") << low << false << 3 << u"5 h a 3 další limity docházejí."_s;
        QTest::newRow("low, 22") << low << false << 22 << u"5 h a 22 dalších limitů docházejí."_s;
        // `critical` separates two verbs within the low kind: "došly" for used up, "docházejí" for
        // running low.
        QTest::newRow("used up, 1") << low << true << 1 << u"5 h a 1 další limit došly."_s;
        QTest::newRow("used up, 1499") << low << true << 1499 << u"5 h a 1499 dalších limitů došly."_s;
        QTest::newRow("runs out, 2") << runsOut << false << 2
                                     << u"5 h a 2 další limity nevydrží do obnovení."_s;
        QTest::newRow("runs out, 11")
            << runsOut << false << 11 << u"5 h a 11 dalších limitů nevydrží do obnovení."_s;
    }

    void othersLine()
    {
        QFETCH(Notification::Kind, kind);
        QFETCH(bool, critical);
        QFETCH(int, count);
        QFETCH(QString, text);
        // Kind and critical flag select the verb; the name and count are passed separately, so
        // summary and body can stay empty.
        const Notification notification{u"codex/r"_s, kind, {}, {}, critical};
        QCOMPARE(NotificationRule::othersLine(notification, u"5 h"_s, count), text);
    }

    // The worst is told; its verb is said only of the others in its own state, the rest are counted.
    void toldCountsEachStateApart_data()
    {
        QTest::addColumn<QList<int>>("states"); // 0 low, 1 used up, 2 back
        QTest::addColumn<QString>("worst");
        QTest::addColumn<QString>("body");
        // The single news keeps its detail as the whole body. The other rows put their counting
        // lines ahead of it.
        QTest::newRow("alone") << QList<int>{1} << u"r0"_s << u"detail"_s;
        QTest::newRow("two used up") << QList<int>{1, 1} << u"r0"_s << u"r0 a 1 další limit došly.\ndetail"_s;
        QTest::newRow("used up and back") << QList<int>{1, 2} << u"r0"_s << u"Další upozornění: 1.\ndetail"_s;
        // r1 and r3 are used up: r1 is told and r3 is counted under its verb. r0, r2 and r4 are
        // back or merely low, so they make the 3 in the second line.
        QTest::newRow("mixed") << QList<int>{2, 1, 0, 1, 2} << u"r1"_s
                               << u"r1 a 1 další limit došly.\nDalší upozornění: 3.\ndetail"_s;
    }

    void toldCountsEachStateApart()
    {
        QFETCH(QList<int>, states);
        QFETCH(QString, worst);
        QFETCH(QString, body);
        QList<NotificationRule::News> news;
        for (qsizetype i = 0; i < states.size(); ++i) {
            const auto kind = states[i] == 2 ? Notification::Kind::back : Notification::Kind::low;
            // The number rises with the index, giving r1 10 and r3 30. It does not outrank the
            // state: in the mixed row r0 has 0 but is back, and r1 is still the worst.
            news << NotificationRule::News{
                {u"codex/r"_s + QString::number(i), kind, u"s"_s, u"detail"_s, states[i] == 1},
                u"r"_s + QString::number(i),
                double(10 * i)};
        }
        const std::optional<Notification> told = NotificationRule::told(news);
        QVERIFY(told);
        QCOMPARE(told->readingKey, u"codex/"_s + worst);
        QCOMPARE(told->body, body);
    }

    // A state file from before there were accounts holds the default account's readings.
    void accounts_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("stateFile");
        QTest::addColumn<QStringList>("summaries");
        QTest::addColumn<QString>("key");
        // The key has no account part, and the entry was seen an hour before `start`, well within
        // the 7 days it is kept. The level of 25 counts as told, so 20 % is silent wherever this
        // entry applies.
        const QByteArray old = R"({"readings":{"codex/r":{"awaitingBack":false,"firedLevels":[25],)"
                               R"("runsOutFired":false,"seenAt":"2026-12-20T09:00:00.000Z"}}})";
        QTest::newRow("the default account, told before the upgrade")
            << QString() << QString() << old << QStringList{} << u"codex/r"_s;
        QTest::newRow("the default account, not told before")
            << QString() << QString() << QByteArray() << QStringList{u"OpenAI Codex: zbývá 20 % · r"_s}
            << u"codex/r"_s;
        // The new account's key contains its id, so it does not find the old entry and is told,
        // with its name in the summary.
        QTest::newRow("an added account beside the old state")
            << u"1a2b3c4d"_s << u"Práce"_s << old << QStringList{u"OpenAI Codex · Práce: zbývá 20 % · r"_s}
            << u"codex#1a2b3c4d/r"_s;
    }

    void accounts()
    {
        QFETCH(QString, account);
        QFETCH(QString, name);
        QFETCH(QByteArray, stateFile);
        QFETCH(QStringList, summaries);
        QFETCH(QString, key);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"notifications.json"_s);
        // An empty column means that no file is written; loading then gives an empty state, as on
        // a first start.
        if (!stateFile.isEmpty())
            QVERIFY(FileOperations::writeAtomically(path, stateFile, 0600));
        ProviderSnapshot snapshot;
        snapshot.observedAt = start;
        snapshot.readings << QuotaReading{u"r"_s, u"r"_s, 20.0, std::nullopt, std::nullopt, std::nullopt};
        const NotificationRule::Decision decision = NotificationRule::decide(
            NotificationState::load(path), {QuotaProvider::codex, account, name}, snapshot, true, start, {});
        QStringList told;
        for (const Notification &notification : toldBy(decision)) {
            told << notification.summary;
            QCOMPARE(notification.readingKey, key);
        }
        QCOMPARE(told, summaries);
        // The reading must be remembered under its account's key even when nothing was told.
        QVERIFY(decision.state.readings.contains(key));
        // Both accounts' readings live side by side in one file.
        QVERIFY(decision.state.save(path));
        QCOMPARE(NotificationState::load(path).readings.keys(), decision.state.readings.keys());
    }

    void eachReadingOnItsOwn()
    {
        ProviderSnapshot snapshot;
        snapshot.observedAt = start;
        snapshot.readings << QuotaReading{u"a"_s, u"5 h"_s, 20.0, std::nullopt, std::nullopt, std::nullopt}
                          << QuotaReading{u"b"_s, u"Týden"_s, 50.0, std::nullopt, std::nullopt, std::nullopt}
                          << QuotaReading{u"c"_s, u"Kredity"_s, std::nullopt,
                                          5.0,    std::nullopt, std::nullopt};
        // a is below 25, b is above it, and c has an amount but no percentage. The rule can't
        // compare c with a level, so it is neither told nor remembered and is missing from the
        // keys below.
        const NotificationRule::Decision first =
            NotificationRule::decide({}, QuotaProvider::claude, snapshot, true, start, {});
        QCOMPARE(toldBy(first).size(), 1);
        QCOMPARE(toldBy(first)[0].readingKey, u"claude/a"_s);
        QCOMPARE(toldBy(first)[0].summary, u"Claude: zbývá 20 % · 5 h"_s);
        QCOMPARE(first.state.readings.keys(), (QStringList{u"claude/a"_s, u"claude/b"_s}));
        // Now b falls to 10 % while a stays at 20 %. a's history silences a alone, so the single
        // notification is b's.
        snapshot.readings[1].remainingPercent = 10;
        const NotificationRule::Decision second = NotificationRule::decide(
            first.state, QuotaProvider::claude, snapshot, true, start.addSecs(60), {});
        QCOMPARE(toldBy(second).size(), 1);
        QCOMPARE(toldBy(second)[0].readingKey, u"claude/b"_s);
    }

    void stateFile()
    {
        QTemporaryDir dir;
        // Neither folder exists yet; save() has to create both.
        const QString path = dir.filePath(u"support/Quotaglass/notifications.json"_s);
        NotificationState state;
        // One entry has each field filled, the other has no levels, no reset and no flags set. The
        // 250 ms check that times are not cut to seconds, which would make the loaded state
        // unequal.
        state.readings.insert(u"codex/codex-primary"_s,
                              {{25, 10}, start.addSecs(3 * hour).addMSecs(250), true, true, start});
        state.readings.insert(u"gemini/pro"_s, {{}, std::nullopt, false, false, start.addSecs(-day)});
        QVERIFY(state.save(path));
        QCOMPARE(NotificationState::load(path), state);
        QCOMPARE(FileOperations::modeOf(path), mode_t(0600));
        // The second save is shorter than the first. Nothing of the longer contents may stay
        // behind the new JSON, or loading would fail.
        state.readings.remove(u"gemini/pro"_s);
        QVERIFY(state.save(path));
        QCOMPARE(NotificationState::load(path), state);
        // Hidden files are listed too, so a temporary file left over from replacing the old one
        // would show up here.
        QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{u"notifications.json"_s});
    }

    void unreadableStateFiles_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("not JSON") << QByteArray("{\"readings\": ") << QStringList{};
        QTest::newRow("an array") << QByteArray("[1, 2]") << QStringList{};
        // a lacks the time it was last seen, without which its age can't be judged, so it is
        // dropped. b is complete enough without any levels, and one bad entry doesn't cost the
        // others.
        QTest::newRow("an entry without a time")
            << QByteArray(
                   R"({"readings": {"a": {"firedLevels": [25]}, "b": {"seenAt": "2026-12-20T10:00:00Z"}}})")
            << QStringList{u"b"_s};
        // Bad levels are dropped one by one: 0, 100 and "x" go, 25 stays, and the entry survives.
        QTest::newRow("levels out of range")
            << QByteArray(
                   R"({"readings": {"a": {"seenAt": "2026-12-20T10:00:00Z", "firedLevels": [0, 25, 100, "x"]}}})")
            << QStringList{u"a"_s};
    }

    void unreadableStateFiles()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QStringList, kept);
        const NotificationState state = NotificationState::fromJson(contents);
        QCOMPARE(state.readings.keys(), kept);
        // One check serves all rows: b has no levels and a keeps just 25. A 0, a 100 or a
        // converted "x" would fail it.
        for (const NotificationState::Reading &reading : state.readings)
            QVERIFY(reading.firedLevels == QList<int>{} || reading.firedLevels == QList<int>{25});
    }

    void stateFileThatIsNoStateFile_data()
    {
        QTest::addColumn<QString>("kind");
        // The two bound kinds are regular files differing by one byte, "missing" creates nothing,
        // and the rest are made by a helper as things that are not regular files.
        for (const char *kind : {"missing", "FIFO", "device", "folder", "over the bound", "at the bound"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }

    void stateFileThatIsNoStateFile()
    {
        // Only a regular file within the bound is read, and nothing waits on what is there.
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"notifications.json"_s);
        NotificationState state;
        state.readings.insert(u"codex/codex-primary"_s, {{25}, std::nullopt, false, false, start});
        // The JSON is valid in itself, so for the padded files the size alone decides whether it
        // loads. Trailing spaces don't change its meaning, and the padding is what is missing up
        // to the limit, plus one byte for "over the bound".
        const QByteArray json = state.toJson();
        if (!kind.contains(u"bound"_s) && kind != u"missing")
            QVERIFY(TestSupport::makeNoRegularFile(kind, path));
        else if (kind != u"missing")
            TestSupport::writeFile(path, json + QByteArray(NotificationState::sizeLimit - json.size() +
                                                               (kind == u"over the bound" ? 1 : 0),
                                                           ' '));
        // Whatever can't be read gives an empty state, the same as a missing file, so the program
        // can start in either case.
        QCOMPARE(NotificationState::load(path), kind == u"at the bound" ? state : NotificationState{});
    }

    void levels_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<QList<int>>>("levels");
        // A valid text gives the levels from highest to lowest without repeats. One bad entry
        // makes the whole text invalid: nullopt, not the part that could be read.
        QTest::newRow("default") << u"25, 10"_s << std::optional(QList<int>{25, 10});
        // The two 10s become one, spaces around the numbers are ignored, and 10, 25, 10, 5 comes
        // out as 25, 10, 5.
        QTest::newRow("any order, repeats, spaces")
            << u" 10,25 ,10,  5"_s << std::optional(QList<int>{25, 10, 5});
        QTest::newRow("one") << u"95"_s << std::optional(QList<int>{95});
        // 1 and 99 are the outermost levels accepted; 0 and 100 are refused in the rows below.
        QTest::newRow("bounds") << u"1, 99"_s << std::optional(QList<int>{99, 1});
        QTest::newRow("empty") << QString() << std::optional<QList<int>>();
        QTest::newRow("zero") << u"25, 0"_s << std::optional<QList<int>>();
        QTest::newRow("100") << u"100"_s << std::optional<QList<int>>();
        QTest::newRow("a fraction") << u"25.5"_s << std::optional<QList<int>>();
        // +25 has a numeric value but is refused, as an entry may hold digits alone.
        QTest::newRow("a sign") << u"+25"_s << std::optional<QList<int>>();
        QTest::newRow("an empty entry") << u"25,,10"_s << std::optional<QList<int>>();
        QTest::newRow("a trailing comma") << u"25, 10,"_s << std::optional<QList<int>>();
        QTest::newRow("a percent sign") << u"25 %"_s << std::optional<QList<int>>();
        QTest::newRow("semicolons") << u"25; 10"_s << std::optional<QList<int>>();
    }

    void levels()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<QList<int>>, levels);
        QCOMPARE(NotificationPreferences::parseLevels(text), levels);
    }

    void preferences()
    {
        QTemporaryDir dir;
        QSettings settings(dir.filePath(u"settings.ini"_s), QSettings::IniFormat);
        // With nothing stored, reading must give the same values as a default-constructed object,
        // so the defaults in the two places can't drift apart.
        QCOMPARE(NotificationPreferences::read(settings), NotificationPreferences{});
        settings.setValue(u"notifyLow"_s, false);
        settings.setValue(u"notifyRunsOut"_s, false);
        settings.setValue(u"notifyBack"_s, false);
        settings.setValue(u"notifyLevels"_s, u"5, 50"_s);
        QCOMPARE(NotificationPreferences::read(settings),
                 (NotificationPreferences{false, false, false, {50, 5}}));
        // Unlike parseLevels(), read() has to return usable levels, so an invalid text falls back
        // to 25 and 10 and not to an empty list, which would tell no low at all.
        settings.setValue(u"notifyLevels"_s, u"abc"_s);
        QCOMPARE(NotificationPreferences::read(settings).levels, (QList<int>{25, 10}));
    }
};

// The class is defined in this .cpp file, so its moc output is included after it.
QUOTAGLASS_REGISTER_TEST(NotificationRuleTest)
#include "NotificationRuleTest.moc"
