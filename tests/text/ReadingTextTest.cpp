// SPDX-License-Identifier: MIT
#include "ReadingText.h"

#include "TestSupport.h"

#include <QTest>

using namespace Qt::StringLiterals;

// The test tables keep their cells in QVariant, so the types used as columns are declared as
// metatypes before the first table names them.
Q_DECLARE_METATYPE(Pace)
Q_DECLARE_METATYPE(QuotaProvider)

class ReadingTextTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void durations_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        // A span already over reads like one under a minute, so no minus sign reaches the user.
        // The paceLines row with a passed projection relies on this.
        QTest::newRow("negative") << qint64(-5) << u"méně než minutu"_s;
        QTest::newRow("59 s") << qint64(59) << u"méně než minutu"_s;
        QTest::newRow("60 s") << qint64(60) << u"1 min"_s;
        // Spans are cut down, not rounded: 3599 seconds stay at 59 min instead of becoming an
        // hour.
        QTest::newRow("59 min 59 s") << qint64(59 * 60 + 59) << u"59 min"_s;
        QTest::newRow("1 h") << qint64(3600) << u"1 h"_s;
        // 3719 seconds are one hour and 119 seconds, of which one full minute is shown and 59
        // seconds are dropped.
        QTest::newRow("1 h 1 min 59 s") << qint64(3600 + 119) << u"1 h 1 min"_s;
        QTest::newRow("47 h 59 min") << qint64(47 * 3600 + 59 * 60) << u"47 h 59 min"_s;
        // Days begin at 48 hours, not 24, so the row above still counts 47 hours with its minutes.
        QTest::newRow("48 h") << qint64(48 * 3600) << u"2 d"_s;
        // From two days on, the second unit is hours. Here it is zero and left out, and the 59
        // minutes are not shown in its place.
        QTest::newRow("2 d 0 h 59 min") << qint64(48 * 3600 + 59 * 60) << u"2 d"_s;
        // 77 hours are three days of 24 and 5 hours; the ten seconds vanish.
        QTest::newRow("3 d 5 h") << qint64(77 * 3600 + 10) << u"3 d 5 h"_s;
    }

    void durations()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(ReadingText::duration(seconds), text);
    }

    // The amount's noun agrees with the number as shown, rounded; only 1 itself is singular.
    void amountLines_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("text");
        QTest::newRow("1") << 1.0 << u"Zbývá 1 jednotka"_s;
        QTest::newRow("1.4 shown as 1") << 1.4 << u"Zbývá 1 jednotka"_s;
        QTest::newRow("0.6 shown as 1") << 0.6 << u"Zbývá 1 jednotka"_s;
        // The verb changes along with the noun: "Zbývají" goes with 2 to 4, "Zbývá" with the other
        // amounts here.
        QTest::newRow("2") << 2.0 << u"Zbývají 2 jednotky"_s;
        QTest::newRow("4.4 shown as 4") << 4.4 << u"Zbývají 4 jednotky"_s;
        // 4.6 is rounded to 5 before the form is chosen, so it takes "jednotek", while 4.4 above
        // takes the form for 4.
        QTest::newRow("4.6 shown as 5") << 4.6 << u"Zbývá 5 jednotek"_s;
        QTest::newRow("0") << 0.0 << u"Zbývá 0 jednotek"_s;
        QTest::newRow("0.4 shown as 0") << 0.4 << u"Zbývá 0 jednotek"_s;
        QTest::newRow("17") << 17.0 << u"Zbývá 17 jednotek"_s;
        QTest::newRow("22") << 22.0 << u"Zbývá 22 jednotek"_s;
        QTest::newRow("-1") << -1.0 << u"Zbývá -1 jednotek"_s;
        // Negative amounts do not borrow the forms of 1 or of 2 to 4.
        QTest::newRow("-3") << -3.0 << u"Zbývá -3 jednotek"_s;
        // The amount is far beyond a 64-bit integer, so it cannot be printed by way of one. The
        // digits are the exact value of the double nearest to 1e30.
        QTest::newRow("beyond any count") << 1e30 << u"Zbývá 1000000000000000019884624838656 jednotek"_s;
    }

    void amountLines()
    {
        QFETCH(double, amount);
        QFETCH(QString, text);
        // A percentage is present as well, and the line still speaks of the amount.
        const QuotaReading reading{u"r"_s, u"r"_s, 40.0, amount, std::nullopt, std::nullopt};
        QCOMPARE(ReadingText::amountLine(reading), std::optional(text));
    }

    void paceLines_data()
    {
        const QDateTime now(QDate(2026, 12, 20), QTime(10, 0), Qt::UTC);
        QTest::addColumn<Pace>("pace");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("tone");
        // The reset is not in the row: the slot gives every reading one 150 minutes after now,
        // hence "2 h 30 min" in these texts.
        QTest::newRow("exhausted") << Pace{Pace::State::exhausted, 40.0, std::nullopt} << now
                                   << u"Vyčerpáno · obnovení za 2 h 30 min"_s
                                   << int(ReadingText::Tone::critical);
        // The extra 30 seconds are dropped, as in durations, so the text says 45 min.
        QTest::newRow("runs out") << Pace{Pace::State::runsOut, 50.0, now.addSecs(45 * 60 + 30)} << now
                                  << u"Při tomto tempu dojde za 45 min, obnovení za 2 h 30 min"_s
                                  << int(ReadingText::Tone::warning);
        // The projection lies 90 seconds back. The line keeps its wording and shows the shortest
        // span instead of a negative one.
        QTest::newRow("runs out, projection already passed")
            << Pace{Pace::State::runsOut, 50.0, now.addSecs(-90)} << now
            << u"Při tomto tempu dojde za méně než minutu, obnovení za 2 h 30 min"_s
            << int(ReadingText::Tone::warning);
        QTest::newRow("lasts") << Pace{Pace::State::lasts, 50.0, std::nullopt} << now
                               << u"Vydrží do obnovení"_s << int(ReadingText::Tone::secondary);
    }

    void paceLines()
    {
        QFETCH(Pace, pace);
        QFETCH(QDateTime, now);
        QFETCH(QString, text);
        QFETCH(int, tone);
        const QuotaReading reading{u"w"_s, u"5 h"_s, 50.0, std::nullopt, now.addSecs(150 * 60), 300};
        const ReadingText::PaceLine line = ReadingText::paceLine(pace, reading, now);
        QCOMPARE(line.text, text);
        // The tone column holds an int, so the enum is converted on this side too.
        QCOMPARE(int(line.tone), tone);
    }

    // The provider once, then the account, then the reading.
    void readingTitles_data()
    {
        QTest::addColumn<QuotaProvider>("provider");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("reading");
        QTest::addColumn<QString>("title");
        QTest::newRow("added Claude account")
            << QuotaProvider::claude << u"Práce"_s << u"Claude · 5 h"_s << u"Claude · Práce · 5 h"_s;
        // "Codex" is dropped because the provider's title already contains it, although the two
        // are not equal.
        QTest::newRow("default Codex account")
            << QuotaProvider::codex << QString() << u"Codex · 5 h"_s << u"OpenAI Codex · 5 h"_s;
        // This name contains "Codex" but is not itself contained in "OpenAI Codex", so dropping it
        // would lose the model.
        QTest::newRow("a model the title does not name")
            << QuotaProvider::codex << QString() << u"GPT-5-Codex-Mini · 7 dní"_s
            << u"OpenAI Codex · GPT-5-Codex-Mini · 7 dní"_s;
        QTest::newRow("Gemini models stay")
            << QuotaProvider::gemini << u"Práce"_s << u"gemini-2.5-pro · REQUESTS"_s
            << u"Google Gemini CLI · Práce · gemini-2.5-pro · REQUESTS"_s;
        // Dropping the only part would leave the reading unnamed, so the repetition is accepted.
        QTest::newRow("a name of one part stays")
            << QuotaProvider::claude << QString() << u"Claude"_s << u"Claude · Claude"_s;
    }

    void readingTitles()
    {
        QFETCH(QuotaProvider, provider);
        QFETCH(QString, account);
        QFETCH(QString, reading);
        QFETCH(QString, title);
        QCOMPARE(ReadingText::readingTitle(provider, account, reading), title);
    }

    void tooltipLines()
    {
        // Nine in the morning of local time, since the tooltip shows clock times as the user reads
        // them.
        const QDateTime now = QDateTime(QDate(2026, 12, 20), QTime(9, 0), Qt::LocalTime).toUTC();
        const QuotaReading reading{u"w"_s,       u"Claude · 5 h"_s, 50.0,
                                   std::nullopt, now.addDays(3),    7 * 24 * 60};
        // Only the projected time and the account vary; the reading, the percentage and now stay
        // the same.
        const auto line = [&](const QDateTime &at, const QString &account) {
            return ReadingText::paceTooltipLine(QuotaProvider::claude, account, reading,
                                                Pace{Pace::State::runsOut, 50.0, at}, now);
        };
        // 9:00 plus 5 h 20 min is 14:20 on the same day, so the time is enough.
        QCOMPARE(line(now.addSecs(5 * 3600 + 20 * 60), QString()), u"Claude · 5 h: dojde v 14:20"_s);
        // A day later the time alone would mislead, so the date goes before it. The account sits
        // between provider and window, as in readingTitles.
        QCOMPARE(line(now.addDays(1), u"Práce"_s), u"Claude · Práce · 5 h: dojde 21. 12. 2026 v 9:00"_s);
        // A pace that lasts until the reset gets no tooltip line at all, unlike paceLine, which
        // has a text for it.
        QCOMPARE(ReadingText::paceTooltipLine(QuotaProvider::claude, QString(), reading,
                                              Pace{Pace::State::lasts, 50.0, std::nullopt}, now),
                 std::nullopt);
    }
};

QUOTAGLASS_REGISTER_TEST(ReadingTextTest)
#include "ReadingTextTest.moc"
