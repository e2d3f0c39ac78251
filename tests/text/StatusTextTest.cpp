// SPDX-License-Identifier: MIT
#include "StatusText.h"

#include "TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QDateTime now(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

QJsonObject reading(const QString &id, const QJsonValue &percent, const QJsonValue &pace = QJsonValue::Null)
{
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
    return QJsonObject{
        {u"id"_s, id},       {u"visible"_s, visible},         {u"observedAt"_s, QJsonValue::Null},
        {u"error"_s, error}, {u"detail"_s, QJsonValue::Null}, {u"readings"_s, readings}};
}

QJsonObject document(const QJsonArray &providers, const QString &summary = u"C —"_s)
{
    return QJsonObject{{u"summary"_s, summary}, {u"providers"_s, providers}};
}

QJsonObject runsOutAt(const QDateTime &at)
{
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
        const auto make = [](std::optional<double> percent, std::optional<double> amount) {
            return QuotaReading{u"r"_s, u"r"_s, percent, amount, std::nullopt, std::nullopt};
        };
        QTest::newRow("none") << QList<QuotaReading>{} << u"—"_s;
        QTest::newRow("smallest share, half away from zero")
            << QList{make(40.5, std::nullopt), make(70, std::nullopt)} << u"41%"_s;
        QTest::newRow("a share hides every amount")
            << QList{make(std::nullopt, 3), make(90, std::nullopt)} << u"90%"_s;
        QTest::newRow("amounts alone")
            << QList{make(std::nullopt, 17.4), make(std::nullopt, 250)} << u"17 ks"_s;
        QTest::newRow("a share with no whole-number form") << QList{make(1e300, std::nullopt)} << u"—"_s;
    }

    void summaries()
    {
        QFETCH(QList<QuotaReading>, readings);
        QFETCH(QString, value);
        QCOMPARE(StatusText::summaryValue(readings), value);
        QCOMPARE(
            StatusText::summary({{QuotaProvider::claude, ProviderSnapshot{readings, {}, {}, {}}, {}, u"Cl"_s},
                                 {QuotaProvider::gemini, ProviderSnapshot{}, {}, u"G"_s}}),
            u"Cl "_s + value + u" · G —"_s);
    }

    void nothingShownIsTheName() { QCOMPARE(StatusText::summary({}), u"Quotaglass"_s); }

    void waybarModules_data()
    {
        QTest::addColumn<QJsonObject>("status");
        QTest::addColumn<QString>("level");
        QTest::addColumn<QJsonValue>("percentage");
        const QJsonValue none = QJsonValue::Undefined;
        QTest::newRow("no provider") << document({}) << u"unknown"_s << none;
        QTest::newRow("errors only") << document({entry(u"codex"_s, true, {}, u"Codex: not signed in"_s),
                                                  entry(u"gemini"_s, true, {})})
                                     << u"unknown"_s << none;
        QTest::newRow("a hidden provider's reading counts for nothing")
            << document({entry(u"codex"_s, false, {reading(u"a"_s, 5)}), entry(u"claude"_s, true, {})})
            << u"unknown"_s << none;
        QTest::newRow("amounts alone give no gauge")
            << document({entry(u"codex"_s, true, {reading(u"a"_s, QJsonValue::Null)})}) << u"unknown"_s
            << none;
        QTest::newRow("plenty left") << document({entry(u"codex"_s, true, {reading(u"a"_s, 80)})})
                                     << u"normal"_s << QJsonValue(80);
        QTest::newRow("the smallest decides, rounded")
            << document({entry(u"codex"_s, true, {reading(u"a"_s, 80)}),
                         entry(u"claude"_s, true, {reading(u"b"_s, 24.5)})})
            << u"warning"_s << QJsonValue(25);
        QTest::newRow("ten or less") << document({entry(u"gemini"_s, true, {reading(u"a"_s, 10)})})
                                     << u"critical"_s << QJsonValue(10);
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
        QCOMPARE(module.value("percentage"_L1), percentage);
        QCOMPARE(module.contains("percentage"_L1), !percentage.isUndefined());
    }

    void textIsSafeForTerminalsAndMarkup()
    {
        const QJsonObject status =
            document({entry(u"codex"_s, true, {reading(u"<b>\x1b[31m"_s, 50)}, u"bad & \a worse"_s),
                      entry(u"claude"_s, false, {reading(u"hidden"_s, 50)})},
                     u"C 50% <i>"_s);
        const QString plain = StatusText::plain(status, now);
        QCOMPARE(plain, u"OpenAI Codex\n  <b>\uFFFD[31m · 50 % zbývá\n  bad & \uFFFD worse\nC 50% <i>"_s);
        const QJsonObject module = StatusText::waybar(status, now);
        QCOMPARE(module.value("text"_L1).toString(), u"C 50% &lt;i&gt;"_s);
        QCOMPARE(
            module.value("tooltip"_L1).toString(),
            u"OpenAI Codex\n  &lt;b&gt;\uFFFD[31m · 50 % zbývá\n  bad &amp; \uFFFD worse\nC 50% &lt;i&gt;"_s);
    }
};

QUOTAGLASS_REGISTER_TEST(StatusTextTest)
#include "StatusTextTest.moc"
