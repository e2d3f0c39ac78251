// SPDX-License-Identifier: MIT
#include "StatusText.h"

#include "TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The tables write ages and projections as offsets from this moment, and the slots pass the same
// one to the code under test. Both sides must share it, or rows at an exact limit, such as 600 and
// 601 seconds, would shift.
const QDateTime now(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

QJsonObject reading(const QString &id, const QJsonValue &percent, const QJsonValue &pace = QJsonValue::Null)
{
    // Values that are not known are written as explicit nulls, so the keys stay in place. The id
    // serves as the name too, which is how it gets into the expected texts.
    return QJsonObject{{u"id"_s, id},
                       {u"name"_s, id},
                       {u"remainingPercent"_s, percent},
                       {u"remainingAmount"_s, QJsonValue::Null},
                       {u"resetsAt"_s, QJsonValue::Null},
                       {u"durationMinutes"_s, QJsonValue::Null},
                       {u"pace"_s, pace}};
}

QJsonObject entry(const QString &id, bool visible, const QJsonArray &readings,
                  const QJsonValue &error = QJsonValue::Null)
{
    // One account of the status document. The visible flag travels with the data, so the code
    // under test has to leave hidden entries out itself.
    return QJsonObject{
        {u"id"_s, id},       {u"visible"_s, visible},         {u"observedAt"_s, QJsonValue::Null},
        {u"error"_s, error}, {u"detail"_s, QJsonValue::Null}, {u"readings"_s, readings}};
}

QJsonObject document(const QJsonArray &providers, const QString &summary = u"C —"_s)
{
    // The summary is given as finished text and need not match the readings beside it.
    return QJsonObject{{u"summary"_s, summary}, {u"providers"_s, providers}};
}

QJsonObject runsOutAt(const QDateTime &at)
{
    // The quoted Z is literal text and converts nothing, so the time given must already be in UTC,
    // as those built from now are. An hour after now becomes 2026-03-01T13:00:00.000Z.
    return QJsonObject{{u"state"_s, u"runsOut"_s},
                       {u"plannedRemainingPercent"_s, 80},
                       {u"projectedExhaustionAt"_s, at.toString(u"yyyy-MM-ddTHH:mm:ss.zzz'Z'"_s)}};
}

} // namespace

class StatusTextTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void summaries_data()
    {
        QTest::addColumn<QList<QuotaReading>>("readings");
        QTest::addColumn<QString>("value");
        // A share and an amount are separate optionals, so a row can give either one alone.
        const auto make = [](std::optional<double> percent, std::optional<double> amount) {
            return QuotaReading{u"r"_s, u"r"_s, percent, amount, std::nullopt, std::nullopt};
        };
        QTest::newRow("none") << QList<QuotaReading>{} << u"—"_s;
        // The smallest value is taken and then rounded: 40.5 becomes 41, not the even 40.
        QTest::newRow("smallest share, half away from zero")
            << QList{make(40.5, std::nullopt), make(70, std::nullopt)} << u"41%"_s;
        // The kinds are not compared with each other: the 3 is the smaller number but a count, so
        // the 90% is shown.
        QTest::newRow("a share hides every amount")
            << QList{make(std::nullopt, 3), make(90, std::nullopt)} << u"90%"_s;
        QTest::newRow("amounts alone")
            << QList{make(std::nullopt, 17.4), make(std::nullopt, 250)} << u"17 ks"_s;
        // A number too large for an integer shows the same dash as no reading, rather than a
        // converted value that means nothing.
        QTest::newRow("a share with no whole-number form") << QList{make(1e300, std::nullopt)} << u"—"_s;
    }

    void summaries()
    {
        QFETCH(QList<QuotaReading>, readings);
        QFETCH(QString, value);
        QCOMPARE(StatusText::summaryValue(readings), value);
        // The same value has to come back inside the joined line, behind its label. For the second
        // row that line is "Cl 41% · G —", the dash standing for a provider with no readings.
        QCOMPARE(
            StatusText::summary({{QuotaProvider::claude, ProviderSnapshot{readings, {}, {}, {}}, {}, u"Cl"_s},
                                 {QuotaProvider::gemini, ProviderSnapshot{}, {}, u"G"_s}}),
            u"Cl "_s + value + u" · G —"_s);
    }

    // With no sections the line would be blank, so the program's name fills it.
    void nothingShownIsTheName() { QCOMPARE(StatusText::summary({}), u"Quotaglass"_s); }

    void waybarModules_data()
    {
        QTest::addColumn<QJsonObject>("status");
        QTest::addColumn<QString>("level");
        QTest::addColumn<QJsonValue>("percentage");
        // Undefined stands for a key that is absent, which differs from a key holding null.
        const QJsonValue none = QJsonValue::Undefined;
        QTest::newRow("no provider") << document({}) << u"unknown"_s << none;
        QTest::newRow("errors only") << document({entry(u"codex"_s, true, {}, u"Codex: not signed in"_s),
                                                  entry(u"gemini"_s, true, {})})
                                     << u"unknown"_s << none;
        // The hidden 5 % would make the level critical if it were counted.
        QTest::newRow("a hidden provider's reading counts for nothing")
            << document({entry(u"codex"_s, false, {reading(u"a"_s, 5)}), entry(u"claude"_s, true, {})})
            << u"unknown"_s << none;
        QTest::newRow("amounts alone give no gauge")
            << document({entry(u"codex"_s, true, {reading(u"a"_s, QJsonValue::Null)})}) << u"unknown"_s
            << none;
        QTest::newRow("plenty left") << document({entry(u"codex"_s, true, {reading(u"a"_s, 80)})})
                                     << u"normal"_s << QJsonValue(80);
        // 24.5 is the smallest share and is shown as 25, the number the percentage key has to
        // carry.
        QTest::newRow("the smallest decides, rounded")
            << document({entry(u"codex"_s, true, {reading(u"a"_s, 80)}),
                         entry(u"claude"_s, true, {reading(u"b"_s, 24.5)})})
            << u"warning"_s << QJsonValue(25);
        // The limit belongs to the critical side: exactly 10 is already critical.
        QTest::newRow("ten or less") << document({entry(u"gemini"_s, true, {reading(u"a"_s, 10)})})
                                     << u"critical"_s << QJsonValue(10);
        // A share of 60 would be normal by itself; the projected end raises it. Exactly 3600
        // seconds ahead still counts as within the hour, and the next row, one second later, does
        // not.
        QTest::newRow("runs out within the hour")
            << document({entry(u"claude"_s, true, {reading(u"a"_s, 60, runsOutAt(now.addSecs(3600)))})})
            << u"critical"_s << QJsonValue(60);
        QTest::newRow("runs out later")
            << document({entry(u"claude"_s, true, {reading(u"a"_s, 60, runsOutAt(now.addSecs(3601)))})})
            << u"normal"_s << QJsonValue(60);
    }

    void waybarModules()
    {
        QFETCH(QJsonObject, status);
        QFETCH(QString, level);
        QFETCH(QJsonValue, percentage);
        const QJsonObject module = StatusText::waybar(status, now);
        QCOMPARE(module.value("class"_L1).toString(), level);
        // value() returns Undefined for a missing key, so this comparison also covers the rows
        // without a gauge.
        QCOMPARE(module.value("percentage"_L1), percentage);
        // States outright that the key is left out when there is no number.
        QCOMPARE(module.contains("percentage"_L1), !percentage.isUndefined());
    }

    void troubleLines_data()
    {
        QTest::addColumn<QString>("accountName");
        QTest::addColumn<QString>("error"); // none when empty
        QTest::addColumn<bool>("errorIsTrouble");
        QTest::addColumn<int>("observedSecondsAgo"); // never read when negative
        QTest::addColumn<QString>("line");           // none when empty
        // Seventy letters. With the five added in the "cut to 80" row and the 14 characters of
        // "OpenAI Codex: " in front, the line would be 89 long.
        const QString long80 = QString(70, u'x');
        QTest::newRow("read, no error") << QString() << QString() << true << 60 << QString();
        // An account that has never been read, with no error to report, is not trouble.
        QTest::newRow("never read") << QString() << QString() << true << -1 << QString();
        QTest::newRow("an error") << QString() << u"Codex neodpověděl do 15 sekund."_s << true << -1
                                  << u"OpenAI Codex: Codex neodpověděl do 15 sekund."_s;
        // These readings are an hour old, yet the error is the one line given: it takes the place
        // of the remark about age.
        QTest::newRow("an added account's error beside old readings")
            << u"Práce"_s << u"Spojení s Codex CLI bylo ukončeno."_s << true << 3600
            << u"OpenAI Codex · Práce: Spojení s Codex CLI bylo ukončeno."_s;
        // When the section says its error is not trouble, the account stays silent, even about
        // readings an hour old.
        QTest::newRow("not installed or not connected")
            << QString() << u"Codex CLI nebylo nalezeno."_s << false << 3600 << QString();
        QTest::newRow("stale") << u"Práce"_s << QString() << true << 601
                               << u"OpenAI Codex · Práce: údaje starší než 10 min"_s;
        // Ten minutes exactly is still fresh; the row above is one second over and is reported.
        QTest::newRow("ten minutes old") << QString() << QString() << true << 600 << QString();
        // 14 characters of prefix, 65 letters and the ellipsis make exactly 80.
        QTest::newRow("cut to 80") << QString() << long80 + u"yyyyy"_s << true << -1
                                   << u"OpenAI Codex: "_s + long80.left(65) + u'…';
        // The cut would fall right after a space. The space goes too, so the ellipsis touches the
        // word and the line is 79 long.
        QTest::newRow("cut at a space") << QString() << QString(64, u'x') + u"  abc"_s << true << -1
                                        << u"OpenAI Codex: "_s + QString(64, u'x') + u'…';
        // Each emoji is two UTF-16 units. Keeping 65 units of the error would split the first pair
        // and leave half a character, so the cut moves back by one.
        QTest::newRow("cut before a pair of surrogates")
            << QString() << QString(64, u'x') + u"😀😀"_s << true << -1
            << u"OpenAI Codex: "_s + QString(64, u'x') + u'…';
        // The line break and the spaces after it shrink to one space, and the bell character
        // becomes the replacement character, so the message stays on one row.
        QTest::newRow("one line of printable text") << QString() << u"Chyba:\n  server\a odmítl"_s << true
                                                    << -1 << u"OpenAI Codex: Chyba: server\uFFFD odmítl"_s;
    }

    void troubleLines()
    {
        QFETCH(QString, accountName);
        QFETCH(QString, error);
        QFETCH(bool, errorIsTrouble);
        QFETCH(int, observedSecondsAgo);
        QFETCH(QString, line);
        ProviderSnapshot snapshot;
        // A negative age leaves the snapshot without readings and without a time, which is what
        // never having been read looks like.
        if (observedSecondsAgo >= 0) {
            snapshot.readings = {
                QuotaReading{u"r"_s, u"5 h"_s, 50.0, std::nullopt, std::nullopt, std::nullopt}};
            snapshot.observedAt = now.addSecs(-observedSecondsAgo);
        }
        // The error is set just for rows that have one, because an optional holding an empty text
        // would still count as present.
        if (!error.isEmpty())
            snapshot.error = error;
        const StatusText::Section codex{QuotaProvider::codex, snapshot, accountName, u"C"_s, errorIsTrouble};
        // A second account, observed right now and with no error. It comes first and must add no
        // line, so each row also shows that accounts in order are passed over.
        const StatusText::Section fresh{QuotaProvider::claude,
                                        ProviderSnapshot{snapshot.readings, now, std::nullopt, std::nullopt},
                                        QString(), u"Cl"_s, true};
        const QStringList lines = StatusText::troubleLines({fresh, codex}, now);
        QCOMPARE(lines, line.isEmpty() ? QStringList{} : QStringList{line});
        // The limit is in UTF-16 units and includes the account's name and the ellipsis.
        for (const QString &each : lines)
            QVERIFY(each.size() <= 80);
    }

    void headline_data()
    {
        QTest::addColumn<QList<QuotaReading>>("codex");
        QTest::addColumn<QList<QuotaReading>>("gemini"); // an added account's
        QTest::addColumn<QString>("headline");           // none when empty
        // The date is taken from now in local time, because noon in UTC can already be the next
        // day in a far eastern zone. That keeps "zítra 4:27" true wherever the test runs.
        const QDateTime tomorrow(now.toLocalTime().date().addDays(1), QTime(4, 27));
        const auto make = [](const QString &name, std::optional<double> percent,
                             std::optional<QDateTime> resetsAt = std::nullopt) {
            return QuotaReading{name, name, percent, std::nullopt, resetsAt, std::nullopt};
        };
        QTest::newRow("nothing read") << QList<QuotaReading>{} << QList<QuotaReading>{} << QString();
        // An amount cannot be ranked against shares, so it gives no headline.
        QTest::newRow("amounts alone")
            << QList{QuotaReading{u"c"_s, u"credits"_s, std::nullopt, 17.0, std::nullopt, std::nullopt}}
            << QList<QuotaReading>{} << QString();
        // 5 is the lowest of 40, 60 and 5. Its owner is an added account, so the account's name
        // goes into the line, and the known reset is put at the end.
        QTest::newRow("the lowest over all accounts, with its reset")
            << QList{make(u"5 h"_s, 40)}
            << QList{make(u"gemini-2.5-flash"_s, 60), make(u"gemini-2.5-pro · REQUESTS"_s, 5, tomorrow)}
            << u"Nejméně: Google Gemini CLI · Práce · gemini-2.5-pro · REQUESTS 5 %, obnovení zítra 4:27"_s;
        // 12.5 is shown as 13, and with no reset time the part after the comma is left out.
        QTest::newRow("no reset known") << QList{make(u"5 h"_s, 12.5)} << QList{make(u"pro"_s, 30)}
                                        << u"Nejméně: OpenAI Codex · 5 h 13 %"_s;
        // Both shares would be shown as 5 %. Comparing after rounding would make this a tie and
        // pick Codex, but 5.2 is the lower one.
        QTest::newRow("the unrounded value decides")
            << QList{make(u"5 h"_s, 5.4)} << QList{make(u"pro"_s, 5.2)}
            << u"Nejméně: Google Gemini CLI · Práce · pro 5 %"_s;
        // Three readings stand at zero. The first reading of the first section wins, so a later
        // equal value must not replace it.
        QTest::newRow("a tie goes to the first shown")
            << QList{make(u"5 h"_s, 0), make(u"7 d"_s, 0)} << QList{make(u"pro"_s, 0)}
            << u"Nejméně: OpenAI Codex · 5 h 0 %"_s;
        // The escape character is replaced and the characters after it stay, so a terminal shows
        // them as text instead of changing colour.
        QTest::newRow("a reading's name made printable")
            << QList{make(u"a\x1b[31m"_s, 50)} << QList<QuotaReading>{}
            << u"Nejméně: OpenAI Codex · a\uFFFD[31m 50 %"_s;
    }

    void headline()
    {
        QFETCH(QList<QuotaReading>, codex);
        QFETCH(QList<QuotaReading>, gemini);
        QFETCH(QString, headline);
        // Codex comes first in this list, and the tie row depends on that order.
        const QList<StatusText::Section> shown{
            {QuotaProvider::codex, ProviderSnapshot{codex, now, std::nullopt, std::nullopt}, QString(),
             u"C"_s},
            {QuotaProvider::gemini, ProviderSnapshot{gemini, now, std::nullopt, std::nullopt}, u"Práce"_s,
             u"G"_s}};
        QCOMPARE(StatusText::headline(shown, now).value_or(QString()), headline);
        const std::optional<qint64> lowest = StatusText::lowestPercent(shown);
        // The lowest share and the headline must agree on whether there is anything to show: one
        // has a value exactly when the other does.
        QCOMPARE(lowest.has_value(), !headline.isEmpty());
    }

    void textIsSafeForTerminalsAndMarkup()
    {
        // Control characters and markup signs are placed in a name, an error and the summary, the
        // three texts that come from the document. The second entry is hidden, and neither its
        // title nor its reading may turn up below.
        const QJsonObject status =
            document({entry(u"codex"_s, true, {reading(u"<b>\x1b[31m"_s, 50)}, u"bad & \a worse"_s),
                      entry(u"claude"_s, false, {reading(u"hidden"_s, 50)})},
                     u"C 50% <i>"_s);
        const QString plain = StatusText::plain(status, now);
        // Plain output replaces control characters but leaves angle brackets and ampersands alone,
        // since a terminal gives them no meaning. The order is title, readings, error and then the
        // summary as the last line.
        QCOMPARE(plain, u"OpenAI Codex\n  <b>\uFFFD[31m · 50 % zbývá\n  bad & \uFFFD worse\nC 50% <i>"_s);
        const QJsonObject module = StatusText::waybar(status, now);
        // Waybar reads its text as markup, so the brackets are escaped here.
        QCOMPARE(module.value("text"_L1).toString(), u"C 50% &lt;i&gt;"_s);
        // The tooltip holds the same lines as the plain text, escaped as a whole. The control
        // characters are still replaced, because escaping does not touch them.
        QCOMPARE(
            module.value("tooltip"_L1).toString(),
            u"OpenAI Codex\n  &lt;b&gt;\uFFFD[31m · 50 % zbývá\n  bad &amp; \uFFFD worse\nC 50% &lt;i&gt;"_s);
    }
};

QUOTAGLASS_REGISTER_TEST(StatusTextTest)
#include "StatusTextTest.moc"
