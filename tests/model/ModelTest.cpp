// SPDX-License-Identifier: MIT
#include "AppPaths.h"
#include "ProviderSnapshot.h"
#include "QuotaProvider.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Checks the plain values the program is built on: provider names and keys, equality of readings,
// the unavailable snapshot and the folders files go to. Texts are compared literally, so changing
// a raw value or preference key fails here. The two path tests alter the process's environment,
// and each puts it back before its first comparison.
class ModelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void providersAreListedInDeclarationOrder()
    {
        // The order is neither alphabetical nor arbitrary to callers: whoever walks allCases gets
        // the providers in this sequence.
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
        // The way back from the raw text must give the same provider, so no two rows may share a
        // raw value.
        QCOMPARE(QuotaProviders::fromRawValue(raw), std::optional(provider));
    }

    void providerFromForeignText_data()
    {
        QTest::addColumn<QString>("text");
        // The match is exact: case counts, spaces are not trimmed, and anything else gives no
        // provider instead of a default.
        QTest::newRow("capital") << u"Codex"_s;
        QTest::newRow("trailing space") << u"codex "_s;
        QTest::newRow("empty") << QString();
        // Differs from the raw value "claude" in its capital alone, so a title can't be used where
        // a raw value is expected.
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
        // The shown time moves two hours ahead while the instant stays the same, and QDateTime
        // compares instants.
        sameInstant.resetsAt = withReset.resetsAt->toOffsetFromUtc(7200);
        QVERIFY(withReset == sameInstant);

        QuotaReading withAmount = base;
        // Zero is a known amount and not the same as no amount, so these two must differ.
        withAmount.remainingAmount = 0.0;
        QVERIFY(base != withAmount);
    }

    void unavailableSnapshotDropsReadings()
    {
        // Filled in first, so that the checks below show the old readings, time and detail being
        // replaced and not merely absent from the start.
        ProviderSnapshot snapshot{
            .readings = {QuotaReading{u"a"_s, u"A"_s, 10.0, std::nullopt, std::nullopt, std::nullopt}},
            .observedAt = QDateTime::currentDateTimeUtc(),
            .error = std::nullopt,
            .detail = u"Pro"_s,
        };
        snapshot = ProviderSnapshot::unavailable(u"x"_s);
        QVERIFY(snapshot.readings.isEmpty());
        QCOMPARE(snapshot.observedAt, std::nullopt);
        QCOMPARE(snapshot.error, std::optional(u"x"_s));
        QCOMPARE(snapshot.detail, std::nullopt);
        QCOMPARE(ProviderSnapshot{}, ProviderSnapshot());
    }

    void dataFolder_data()
    {
        QTest::addColumn<QString>("dataHome");
        QTest::addColumn<QString>("dataFolder");
        QTest::newRow("unset") << QString() << u"HOME/.local/share/Quotaglass"_s;
        // The XDG rules have a relative path ignored, so this falls back to the same folder as an
        // unset variable.
        QTest::newRow("relative") << u"data"_s << u"HOME/.local/share/Quotaglass"_s;
        // The doubled and the trailing slash are both tidied away before the app's folder is
        // added.
        QTest::newRow("absolute, untidy") << u"/srv//data/"_s << u"/srv/data/Quotaglass"_s;
    }

    void dataFolder()
    {
        QFETCH(QString, dataHome);
        QFETCH(QString, dataFolder);
        QTemporaryDir dir;
        const QByteArray home = qgetenv("HOME"), savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("HOME", QFile::encodeName(dir.path()));
        // A null string stands for an unset variable, which is how the first row reaches the
        // fallback.
        if (dataHome.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", dataHome.toUtf8());
        // Read while the changed environment is in place and compared after it is put back: a
        // failing QCOMPARE returns at once and would otherwise leave the temporary HOME to later
        // tests.
        const QString data = AppPaths::dataFolder();
        qputenv("HOME", home);
        qputenv("XDG_DATA_HOME", savedDataHome);
        // HOME in the expected text stands for the temporary folder; the absolute row has none and
        // stays as it is.
        QCOMPARE(data, QString(dataFolder).replace(u"HOME"_s, dir.path()));
    }

    // QSettings fixes its folder at its first use in a process, so this is compared once.
    void preferencesFileIsTheOneQSettingsOpens()
    {
        QTemporaryDir dir;
        const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(u"config"_s)));
        // A QSettings without arguments builds its file name from these two names, so they must be
        // set before it is created.
        QCoreApplication::setOrganizationName(u"Quotaglass"_s);
        QCoreApplication::setApplicationName(u"Quotaglass"_s);
        const QString preferences = QSettings().fileName();
        const QString ours = AppPaths::preferencesFile();
        qputenv("XDG_CONFIG_HOME", configHome);
        // Two comparisons: the literal path catches both sides changing together, the next one
        // catches them drifting apart.
        QCOMPARE(ours, dir.filePath(u"config/Quotaglass/Quotaglass.conf"_s));
        QCOMPARE(ours, preferences);
    }
};

// Gives this class a main of its own, so it runs in a separate process, where no other test class
// can have used QSettings before.
QTEST_GUILESS_MAIN(ModelTest)
#include "ModelTest.moc"
