// SPDX-License-Identifier: MIT
#include "ProviderSnapshot.h"
#include "QuotaProvider.h"

#include "TestSupport.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Checks the plain value types for providers, readings and snapshots, without network or files.
// Provider tests pin the order of the list and the texts tied to each provider, and check that the
// raw value leads back to the same provider while near misses lead to none. Reading tests change
// one field at a time on a copy to see what equality takes into account. The last test replaces a
// filled snapshot with an unavailable one and checks that nothing of the old one remains.
class ModelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void providersAreListedInDeclarationOrder()
    {
        const QList<QuotaProvider> expected{QuotaProvider::codex, QuotaProvider::antigravity,
                                            QuotaProvider::claude, QuotaProvider::gemini};
        QCOMPARE(QuotaProviders::allCases(), expected);
    }

    void providerTexts_data()
    {
        QTest::addColumn<QuotaProvider>("provider");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("key");
        QTest::newRow("codex") << QuotaProvider::codex << u"codex"_s << u"OpenAI Codex"_s << u"showCodex"_s;
        QTest::newRow("antigravity") << QuotaProvider::antigravity << u"antigravity"_s << u"Antigravity CLI"_s
                                     << u"showAntigravity"_s;
        QTest::newRow("claude") << QuotaProvider::claude << u"claude"_s << u"Claude"_s << u"showClaude"_s;
        QTest::newRow("gemini") << QuotaProvider::gemini << u"gemini"_s << u"Google Gemini CLI"_s
                                << u"showGemini"_s;
    }

    void providerTexts()
    {
        QFETCH(QuotaProvider, provider);
        QFETCH(QString, raw);
        QFETCH(QString, title);
        QFETCH(QString, key);
        QCOMPARE(QuotaProviders::rawValue(provider), raw);
        QCOMPARE(QuotaProviders::title(provider), title);
        QCOMPARE(QuotaProviders::preferenceKey(provider), key);
        // The way back must give the same provider, so no two may share a raw value.
        QCOMPARE(QuotaProviders::fromRawValue(raw), std::optional(provider));
    }

    // Matching is exact: case and surrounding spaces count, so "Codex" and "codex " are both
    // unknown. The display title "Claude" is not accepted in place of "claude".
    void providerFromForeignText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("capital") << u"Codex"_s;
        QTest::newRow("trailing space") << u"codex "_s;
        QTest::newRow("empty") << QString();
        QTest::newRow("title") << u"Claude"_s;
    }

    void providerFromForeignText()
    {
        QFETCH(QString, text);
        QCOMPARE(QuotaProviders::fromRawValue(text), std::nullopt);
    }

    void readingEquality()
    {
        const QuotaReading base{u"five_hour"_s, u"Claude · 5 h"_s, 40.0, std::nullopt, std::nullopt, 300};
        QuotaReading withReset = base;
        withReset.resetsAt = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
        QVERIFY(base == QuotaReading(base));
        QVERIFY(base != withReset);

        // The same instant in another zone is the same reset.
        QuotaReading sameInstant = withReset;
        // 7200 seconds is two hours east of UTC; the clock reading changes but the instant does
        // not, and equality compares instants.
        sameInstant.resetsAt = withReset.resetsAt->toOffsetFromUtc(7200);
        QVERIFY(withReset == sameInstant);

        QuotaReading withAmount = base;
        // An amount of zero is a known amount and differs from having none.
        withAmount.remainingAmount = 0.0;
        QVERIFY(base != withAmount);
    }

    void unavailableSnapshotDropsReadings()
    {
        ProviderSnapshot snapshot{
            .readings = {QuotaReading{u"a"_s, u"A"_s, 10.0, std::nullopt, std::nullopt, std::nullopt}},
            .observedAt = QDateTime::currentDateTimeUtc(),
            .error = std::nullopt,
            .detail = u"Pro"_s,
        };
        // The assignment replaces the whole snapshot, so the time and detail go along with the
        // readings and only the error is set.
        snapshot = ProviderSnapshot::unavailable(u"x"_s);
        QVERIFY(snapshot.readings.isEmpty());
        QCOMPARE(snapshot.observedAt, std::nullopt);
        QCOMPARE(snapshot.error, std::optional(u"x"_s));
        QCOMPARE(snapshot.detail, std::nullopt);
        QCOMPARE(ProviderSnapshot{}, ProviderSnapshot());
    }
};

QUOTAGLASS_REGISTER_TEST(ModelTest)
#include "ModelTest.moc"
