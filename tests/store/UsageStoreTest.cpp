// SPDX-License-Identifier: MIT
#include "UsageStore.h"

#include "AntigravityBridge.h"
#include "AppPaths.h"
#include "ChildProcess.h"
#include "CodexClient.h"
#include "CodexError.h"
#include "HistoryStore.h"
#include "ScriptedSources.h"
#include "SettableClock.h"
#include "StatusDocument.h"
#include "TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Exercises UsageStore as a whole: its fetch cycles, the timer, visibility, errors, connecting and
// disconnecting, the snapshot watch, history and the status text. Most tests use sources driven by
// one shared Script, which can be changed between refreshes to alter the next answer. Others use
// the real Antigravity bridge on a temporary HOME, or Codex clients that start a fake executable.
// A store made with `automatic` false acts when the test calls it, while an automatic one begins a
// cycle on its own, which must be awaited before anything is counted. Settings and HOME have to be
// in place before a store is built.
class UsageStoreTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Declared after the folder, so that even without `cleanup` it would be destroyed first.
    std::unique_ptr<QSettings> m_settings;
    // The scripted sources read it at each fetch, so a change made after the store exists applies
    // from the next refresh.
    Script m_script;
    QByteArray m_savedHome;

    // Reads the settings as they are at the time of the call, so a test that needs other
    // visibility writes its settings first.
    std::unique_ptr<UsageStore> store(bool automatic = false)
    {
        return std::make_unique<UsageStore>(*m_settings, automatic, m_script.sources());
    }

    // Runs the event loop until the cycle is over, so results can be checked on the next line.
    static void refresh(UsageStore &store) { QCoro::waitFor(store.refresh()); }

    // The real Antigravity bridge on this test's HOME, counting its reads.
    class CountedAntigravity : public QuotaSource {
    public:
        // The counters are held by reference and must outlive the store that owns this source, so
        // tests declare them before the store.
        CountedAntigravity(int &settingsReads, int &snapshotReads)
            : QuotaSource(Account{.provider = QuotaProvider::antigravity}), m_settingsReads(settingsReads),
              m_snapshotReads(snapshotReads)
        {
        }
        // Each fetch costs one settings read, and one snapshot read more if the bridge turns out
        // to be connected. The tests' expected counts rest on this.
        QCoro::Task<Result<ProviderSnapshot>> fetch(Request) override
        {
            checkConnection();
            // Returns before the snapshot counter rises, so `m_snapshotReads` counts real reads of
            // the snapshot.
            if (!m_connected)
                co_return std::unexpected(BridgeError::notConnected);
            ++m_snapshotReads;
            co_return AntigravityBridge::readSnapshot();
        }
        bool isPassive() const override { return true; }
        QString watchedFile() const override { return AppPaths::bridgeSnapshotFile(); }
        bool hasConnection() const override { return true; }
        // Answers from the flag of the last check, so asking does not add to the settings count.
        bool isConnected() const override { return m_connected; }
        void checkConnection() override
        {
            // The single place where this counter rises, whether the check comes from the store or
            // from `fetch`.
            ++m_settingsReads;
            m_connected = AntigravityBridge::isConnected();
        }

    private:
        int &m_settingsReads, &m_snapshotReads;
        bool m_connected = false;
    };

    // The scripted providers, with the real Antigravity bridge counting its reads.
    QuotaSourceList withRealAntigravity(int &settingsReads, int &snapshotReads)
    {
        // The replacement goes into the same position, so the order of the providers stays as the
        // Script gave it.
        QuotaSourceList sources = m_script.sources();
        for (std::unique_ptr<QuotaSource> &source : sources) {
            if (source->provider() == QuotaProvider::antigravity)
                source = std::make_unique<CountedAntigravity>(settingsReads, snapshotReads);
        }
        return sources;
    }

    // An event given to the connected status line as the CLI gives it; its filter renames the new
    // snapshot into place.
    static void deliver(double remainingFraction)
    {
        // Taken from the settings file that `AntigravityBridge::install` wrote, so a test must
        // install the bridge before it delivers anything.
        const QString command =
            QJsonDocument::fromJson(TestSupport::readAll(AntigravityBridge::settingsPath()))
                .object()
                .value("statusLine"_L1)
                .toObject()
                .value("command"_L1)
                .toString();
        QProcess shell;
        shell.start(u"/bin/sh"_s, {u"-c"_s, command});
        QVERIFY(shell.waitForStarted());
        shell.write(R"({"quota":{"m":{"remaining_fraction":)" + QByteArray::number(remainingFraction) +
                    "}}}");
        // Ends the command's standard input, so that a reader waiting for the end of the event can
        // go on.
        shell.closeWriteChannel();
        // The command has exited by the time this helper returns, so a caller may look for the new
        // snapshot at once.
        QVERIFY(shell.waitForFinished(20000));
        QCOMPARE(shell.exitCode(), 0);
    }

    // For automatic stores with Claude shown: if Claude were hidden, its call count would stay at
    // 0 and the wait would time out. The idle check is needed because the call is counted while
    // the cycle is still running.
    void firstCycleDone(const UsageStore &store)
    {
        QTRY_VERIFY(m_script[QuotaProvider::claude].calls == 1 && !store.isRefreshing());
    }

private Q_SLOTS:
    // Kept once for the whole class, because `init` points HOME to a new folder before every test
    // and data row.
    void initTestCase() { m_savedHome = qgetenv("HOME"); }
    void cleanupTestCase() { qputenv("HOME", m_savedHome); }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        qputenv("HOME", QFile::encodeName(m_dir->filePath(u"home"_s)));
        // Without this variable the data folder falls back to one below HOME, which is the
        // temporary one.
        qunsetenv("XDG_DATA_HOME");
        // The Antigravity CLI is installed, so the bridge can be connected.
        QDir().mkpath(m_dir->filePath(u"home/.gemini/antigravity-cli"_s));
        m_settings = std::make_unique<QSettings>(m_dir->filePath(u"Quotaglass.conf"_s), QSettings::IniFormat);
        // Drops call counts, answers and delays left by the previous test.
        m_script = Script{};
    }

    // Settings write what is still pending when they go, so they go before their folder.
    void cleanup()
    {
        m_settings.reset();
        m_dir.reset();
    }

    // With an empty settings file every provider is visible and the interval is a minute.
    void firstStartShowsAllAndRefreshes()
    {
        auto usage = store(true);
        QCOMPARE(usage->visibleProviders(), QuotaProviders::allCases());
        QCOMPARE(usage->refreshTimerInterval(), 60'000);
        // The event loop has not run since the store was made, so no reading has arrived yet and
        // each provider shows a dash.
        QCOMPARE(usage->menuSummary(), u"C — · A — · Cl — · G —"_s);
        QTRY_COMPARE(m_script[QuotaProvider::claude].calls, 1);
        QTRY_VERIFY(!usage->isRefreshing());
        QCOMPARE(m_script[QuotaProvider::codex].calls, 1);
        QCOMPARE(m_script[QuotaProvider::gemini].calls, 1);
        // Antigravity keeps its dash after the cycle because the Script does not have it
        // connected.
        QCOMPARE(usage->menuSummary(), u"C 30% · A — · Cl 70% · G 50%"_s);
    }

    void passiveStoreDoesNothingByItself()
    {
        auto usage = store(false);
        QVERIFY(!usage->hasTimers());
        // Runs the event loop for a moment, so that a timer or a queued start would have its
        // chance to show up in the counts.
        QTest::qWait(50);
        QCOMPARE(m_script[QuotaProvider::codex].calls + m_script[QuotaProvider::gemini].calls +
                     m_script[QuotaProvider::claude].calls + m_script[QuotaProvider::antigravity].calls,
                 0);
    }

    void refreshInterval_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("seconds");
        QTest::newRow("unset") << QVariant() << 60;
        QTest::newRow("30") << QVariant(30) << 30;
        // A number between two accepted values is not rounded to either; it gives the default of
        // 60, just as 0 and text do.
        QTest::newRow("45") << QVariant(45) << 60;
        QTest::newRow("120") << QVariant(120) << 120;
        QTest::newRow("300") << QVariant(300) << 300;
        QTest::newRow("0") << QVariant(0) << 60;
        QTest::newRow("text") << QVariant(u"soon"_s) << 60;
    }

    void refreshInterval()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, seconds);
        auto usage = store(true);
        if (stored.isValid())
            m_settings->setValue(u"refreshSeconds"_s, stored);
        // The store was built before the value was stored, so the timer has to be configured again
        // to pick it up.
        usage->configureTimer();
        QCOMPARE(usage->refreshTimerInterval(), seconds * 1000);
        // Lets the automatic first cycle finish before the store is destroyed at the end of the
        // test.
        QTRY_VERIFY(!usage->isRefreshing());
    }

    void hiddenProvidersAreNotFetched()
    {
        // Connected, so that its fetches are counted and the later checks can tell shown from
        // hidden.
        m_script[QuotaProvider::antigravity].connected = true;
        m_settings->setValue(u"showClaude"_s, false);
        m_settings->setValue(u"showGemini"_s, true);
        auto usage = store();
        QCOMPARE(
            usage->visibleProviders(),
            (QList<QuotaProvider>{QuotaProvider::codex, QuotaProvider::antigravity, QuotaProvider::gemini}));
        refresh(*usage);
        QCOMPARE(m_script[QuotaProvider::claude].calls, 0);
        // Hidden from the start, Claude keeps an empty snapshot rather than an error.
        QCOMPARE(usage->snapshot(QuotaProvider::claude), ProviderSnapshot());
        QCOMPARE(usage->menuSummary(), u"C 30% · A — · G 50%"_s);

        // Hiding keeps the snapshot and stops the fetches; it is stored at once.
        usage->setVisible(QuotaProvider::codex, false);
        QCOMPARE(m_settings->value(u"showCodex"_s).toBool(), false);
        refresh(*usage);
        // Codex was fetched in the first cycle and hidden before the second, while Antigravity,
        // still shown, has reached two calls.
        QCOMPARE(m_script[QuotaProvider::codex].calls, 1);
        QCOMPARE(m_script[QuotaProvider::antigravity].calls, 2);
        QCOMPARE(usage->snapshot(QuotaProvider::codex).readings.size(), 1);
        usage->setVisible(QuotaProvider::antigravity, false);
        usage->setVisible(QuotaProvider::gemini, false);
        // With no provider left to show, the summary falls back to the application's name.
        QCOMPARE(usage->menuSummary(), u"Quotaglass"_s);
        // Taken before the refresh, to show that a hidden provider's connection is not checked
        // again either.
        const int checks = m_script[QuotaProvider::antigravity].connectionChecks;
        refresh(*usage);
        QCOMPARE(m_script[QuotaProvider::antigravity].calls, 2);
        QCOMPARE(m_script[QuotaProvider::antigravity].connectionChecks, checks);
        // A store that starts with it hidden reads its connection once, for the settings.
        m_script[QuotaProvider::antigravity].connectionChecks = 0;
        // A second, temporary store on the same settings, where Antigravity is already hidden.
        QVERIFY(store()->isConnected({QuotaProvider::antigravity, {}}));
        QCOMPARE(m_script[QuotaProvider::antigravity].connectionChecks, 1);
        QCOMPARE(m_script[QuotaProvider::antigravity].calls, 2);

        usage->setVisible(QuotaProvider::codex, true);
        QCOMPARE(usage->visibleProviders(), QList<QuotaProvider>{QuotaProvider::codex});
    }

    void overlappingRefreshIsDropped()
    {
        m_script[QuotaProvider::codex].delay = 200ms;
        auto usage = store();
        // Not awaited: the coroutine runs up to its first suspension and returns, which leaves a
        // cycle in progress for the lines below.
        QCoro::Task<> first = usage->refresh();
        QVERIFY(usage->isRefreshing());
        QCoro::waitFor(usage->refresh());
        // A prompted fetch is dropped during a cycle just like a second refresh, so Claude stays
        // at one call.
        QCoro::waitFor(usage->fetchWithPrompt({QuotaProvider::claude, {}}));
        QCOMPARE(m_script[QuotaProvider::codex].calls, 1);
        QCOMPARE(m_script[QuotaProvider::claude].calls, 1);
        // The first cycle has to end before the store goes, and the refresh after it proves that
        // dropping the others left nothing blocked.
        QCoro::waitFor(first);
        QVERIFY(!usage->isRefreshing());
        refresh(*usage);
        QCOMPARE(m_script[QuotaProvider::codex].calls, 2);
    }

    // Readings must be published as each source answers. If the store waited for the whole cycle,
    // all three would appear in a single signal, in the loop's order with Codex first.
    void slowProviderDoesNotHoldTheOthers()
    {
        m_script[QuotaProvider::codex].delay = 300ms;
        auto usage = store();
        QStringList order;
        connect(usage.get(), &UsageStore::changed, this, [&] {
            for (QuotaProvider provider :
                 {QuotaProvider::codex, QuotaProvider::gemini, QuotaProvider::claude}) {
                const QString name = QuotaProviders::rawValue(provider);
                // A name is added when its readings are first seen, so `order` lists the providers
                // by arrival, however many signals are sent.
                if (!usage->snapshot(provider).readings.isEmpty() && !order.contains(name))
                    order << name;
            }
        });
        refresh(*usage);
        QCOMPARE(order.last(), u"codex"_s);
        QCOMPARE(order.size(), 3);
    }

    void cycleRunsAFewFetchesAtOnce_data()
    {
        QTest::addColumn<int>("accounts");
        QTest::addColumn<int>("removedWhileWaiting"); // the last ones, once the cycle has begun
        constexpr int atOnce = UsageStore::concurrentFetches;
        QTest::newRow("one") << 1 << 0;
        QTest::newRow("as many as run at once") << atOnce << 0;
        QTest::newRow("one more") << atOnce + 1 << 0;
        QTest::newRow("many") << 3 * atOnce + 1 << 0;
        // With four at once, this is 13 accounts of which the last 4 are removed, leaving 9 to be
        // fetched.
        QTest::newRow("many, some removed before their turn") << 3 * atOnce + 1 << atOnce;
    }

    // Sources that count how many of them are running show both the limit on parallel fetches and
    // the order in which they start.
    void cycleRunsAFewFetchesAtOnce()
    {
        QFETCH(int, accounts);
        QFETCH(int, removedWhileWaiting);

        // Codex accounts whose fetches note when they run.
        struct Counts {
            int running = 0, most = 0;
            QStringList started;
        } counts;
        class CountedSource : public QuotaSource {
        public:
            CountedSource(Account account, Counts &counts) : QuotaSource(std::move(account)), m_counts(counts)
            {
            }
            QCoro::Task<Result<ProviderSnapshot>> fetch(Request) override
            {
                Counts &counts = m_counts;
                counts.started << account().key;
                // Raises the running count first and then takes the maximum, so the fetch counts
                // itself.
                counts.most = std::max(counts.most, ++counts.running);
                // Suspends so that other fetches can start meanwhile. Without it each would finish
                // before the next began, and `most` would stay at 1.
                co_await QCoro::sleepFor(10ms);
                --counts.running;
                co_return ProviderSnapshot{*readings(40), std::nullopt, std::nullopt, std::nullopt};
            }

        private:
            Counts &m_counts;
        };
        QList<Account> added;
        QStringList keys;
        QuotaSourceList sources;
        for (int i = 0; i < accounts; ++i) {
            added << Account{.provider = QuotaProvider::codex, .key = u"k%1"_s.arg(i), .order = i};
            keys << added.last().key;
            sources.push_back(std::make_unique<CountedSource>(added.last(), counts));
        }
        UsageStore usage(*m_settings, false, std::move(sources));

        // The first fetches start within this call, up to the limit; the others are still waiting
        // when the next line changes the accounts.
        QCoro::Task<> cycle = usage.refresh();
        usage.setAddedAccounts(added.first(accounts - removedWhileWaiting));
        QCoro::waitFor(cycle);
        QVERIFY(!usage.isRefreshing());
        // With fewer accounts than places, the peak is the number of accounts.
        QCOMPARE(counts.most, std::min(accounts, UsageStore::concurrentFetches));
        // No fetch times are known yet, so accounts start in their given order, and the removed
        // ones do not start at all.
        QCOMPARE(counts.started, keys.first(accounts - removedWhileWaiting));
        for (const QString &key : counts.started)
            QCOMPARE(usage.snapshot(AccountId{QuotaProvider::codex, key}).readings.size(), 1);
    }

    // A cycle starts the sources slowest last time first: the quick ones wait for a place, not the
    // slow one, so the cycle ends about when its slowest fetch does.
    void slowestLastTimeGoFirst()
    {
        QStringList started;
        class Slow : public QuotaSource {
        public:
            Slow(Account account, std::chrono::milliseconds takes, QStringList &started)
                : QuotaSource(std::move(account)), m_takes(takes), m_started(started)
            {
            }
            QCoro::Task<Result<ProviderSnapshot>> fetch(Request) override
            {
                // Noted before the sleep, so the list shows the order of starting and not of
                // finishing.
                m_started << account().key;
                co_await QCoro::sleepFor(m_takes);
                co_return ProviderSnapshot{*readings(40), std::nullopt, std::nullopt, std::nullopt};
            }

        private:
            std::chrono::milliseconds m_takes;
            QStringList &m_started;
        };
        // Two more than can run at once, so in the first cycle the slow pair has to wait for a
        // place.
        const int sources = UsageStore::concurrentFetches + 2;
        QList<Account> added;
        QuotaSourceList list;
        for (int i = 0; i < sources; ++i) {
            added << Account{.provider = QuotaProvider::codex, .key = u"k%1"_s.arg(i), .order = i};
            // The last two take long; the others answer at once.
            list.push_back(std::make_unique<Slow>(added.last(), i >= sources - 2 ? 300ms : 0ms, started));
        }
        UsageStore usage(*m_settings, false, std::move(list));
        usage.setAddedAccounts(added);
        QCoro::waitFor(usage.refresh());
        // Nothing has been timed yet, so the given order holds. Six keys here go with a limit of
        // four; a change of `concurrentFetches` needs a change of this list.
        QCOMPARE(started, (QStringList{u"k0"_s, u"k1"_s, u"k2"_s, u"k3"_s, u"k4"_s, u"k5"_s}));
        started.clear();
        QCoro::waitFor(usage.refresh());
        QCOMPARE(started.size(), sources);
        // Compared as a set: both slow sources take about 300 ms, so either may come first.
        QCOMPARE(QSet<QString>(started.begin(), started.begin() + 2), (QSet<QString>{u"k4"_s, u"k5"_s}));
    }

    void childrenStayWithinTheBound_data()
    {
        QTest::addColumn<int>("kept"); // app-servers kept between fetches at most
        QTest::newRow("a server per fetch") << 0;
        // One below the limit: kept servers hold their places, and the remaining one serves the
        // accounts without a kept server.
        QTest::newRow("servers kept") << UsageStore::concurrentFetches - 1;
    }

    void childrenStayWithinTheBound()
    {
        QFETCH(int, kept);
        // Ten Codex accounts on real children whose shutdown takes a while: the next fetch waits for
        // the last one's child to be gone, and a kept one holds a place.
        const QString live = m_dir->filePath(u"live"_s), counts = m_dir->filePath(u"counts"_s);
        QVERIFY(QDir().mkpath(live));
        qputenv("FAKE_CODEX_LIVE", QFile::encodeName(live));
        qputenv("FAKE_CODEX_LIVE_COUNTS", QFile::encodeName(counts));
        // Makes each child linger after it is told to stop, so a fetch started too early would be
        // seen as one child too many.
        qputenv("FAKE_CODEX_EXIT_DELAY", "0.2");
        // These settings belong to the process, not to the store, so they are undone even when a
        // check fails and returns early.
        const auto restore = qScopeGuard([] {
            CodexClient::keepServersFor(std::chrono::milliseconds(0));
            for (const char *name : {"FAKE_CODEX_LIVE", "FAKE_CODEX_LIVE_COUNTS", "FAKE_CODEX_EXIT_DELAY"})
                qunsetenv(name);
        });
        // A minute is meant to outlast the two cycles, so the servers kept by the first are still
        // there for the second.
        CodexClient::keepServersFor(kept ? std::chrono::milliseconds(60s) : std::chrono::milliseconds(0),
                                    kept);
        m_settings->setValue(u"codexExecutable"_s, TestSupport::fake(u"fake-codex"_s));
        constexpr int accounts = 10;
        QList<Account> added;
        QuotaSourceList sources;
        for (int i = 0; i < accounts; ++i) {
            // Every account has a key and a folder of its own, so each needs its own server.
            added << Account{.provider = QuotaProvider::codex,
                             .key = u"k%1"_s.arg(i),
                             .folder = m_dir->filePath(u"codex-%1"_s.arg(i)),
                             .order = i};
            QVERIFY(QDir().mkpath(added.last().folder));
            sources.push_back(QuotaSources::added(added.last(), *m_settings, Clock::system()));
        }
        {
            // The enclosing block destroys the store before the last check looks for children left
            // behind.
            UsageStore usage(*m_settings, false, std::move(sources));
            usage.setAddedAccounts(added);
            // The first cycle starts a server for every account; the second shows how many of them
            // were used again.
            for (int cycle = 0; cycle < 2; ++cycle) {
                QCoro::waitFor(usage.refresh());
                for (const Account &account : std::as_const(added))
                    QCOMPARE(usage.snapshot(AccountId::of(account)).readings.size(), 2);
                // Children may still be on their way out after the refresh returns, so the kept
                // servers are counted once the others are gone.
                QTRY_COMPARE(ChildProcess::stopping(), 0);
                QCOMPARE(CodexClient::keptServers(), kept);
            }
            const QList<QByteArray> seen = TestSupport::readAll(counts).trimmed().split('\n');
            // The second cycle reads the kept ones again and starts the rest.
            QCOMPARE(seen.size(), 2 * accounts - kept);
            // Each line holds the number of children alive when one of them started, so the limit
            // is checked at every start.
            for (const QByteArray &count : seen)
                QVERIFY2(count.toInt() <= UsageStore::concurrentFetches, count.constData());
        }
        QVERIFY(TestSupport::noChildLeft(10000));
    }

    // A Codex account's kept app-server goes as soon as the account is no longer shown.
    void keptServerGoesWithItsAccount_data()
    {
        QTest::addColumn<bool>("hide"); // else the account is removed
        QTest::newRow("Codex hidden") << true;
        QTest::newRow("account removed") << false;
    }

    void keptServerGoesWithItsAccount()
    {
        QFETCH(bool, hide);
        qputenv("FAKE_CODEX_MODE", "serve");
        qputenv("FAKE_CODEX_STARTS", QFile::encodeName(m_dir->filePath(u"starts"_s)));
        const auto restore = qScopeGuard([] {
            CodexClient::keepServersFor(std::chrono::milliseconds(0));
            qunsetenv("FAKE_CODEX_MODE");
            qunsetenv("FAKE_CODEX_STARTS");
        });
        // An hour rules out that the server goes because its time ran out; hiding or removing the
        // account must be the cause.
        CodexClient::keepServersFor(1h, 3);
        m_settings->setValue(u"codexExecutable"_s, TestSupport::fake(u"fake-codex"_s));
        const Account account{
            .provider = QuotaProvider::codex, .key = u"k"_s, .folder = m_dir->filePath(u"codex"_s)};
        QVERIFY(QDir().mkpath(account.folder));
        QuotaSourceList sources;
        sources.push_back(QuotaSources::added(account, *m_settings, Clock::system()));
        UsageStore usage(*m_settings, false, std::move(sources));
        usage.setAddedAccounts({account});
        QCoro::waitFor(usage.refresh());
        QCOMPARE(usage.snapshot(AccountId::of(account)).readings.size(), 2);
        // Confirms that there is a server to lose, without which the check for 0 below would prove
        // nothing.
        QCOMPARE(CodexClient::keptServers(), 1);
        if (hide)
            usage.setVisible(QuotaProvider::codex, false);
        else
            usage.setAddedAccounts({});
        // Checked without running the event loop, so the server must be given up within the call
        // itself.
        QCOMPARE(CodexClient::keptServers(), 0);
        QVERIFY(TestSupport::noChildLeft());
    }

    void failureKeepsTheLastReadings()
    {
        auto usage = store();
        refresh(*usage);
        // A copy, so that the later comparisons are with the values from before the failure.
        const ProviderSnapshot before = usage->snapshot(QuotaProvider::codex);
        QVERIFY(before.observedAt);

        // Both a timeout and a missing executable are set up; the message for the missing one is
        // expected, so that check comes first.
        m_script[QuotaProvider::codex].answer = std::unexpected(CodexError::timedOut());
        m_script[QuotaProvider::codex].installed = false;
        refresh(*usage);
        QCOMPARE(usage->snapshot(QuotaProvider::codex).readings, before.readings);
        QCOMPARE(usage->snapshot(QuotaProvider::codex).observedAt, before.observedAt);
        QCOMPARE(
            usage->snapshot(QuotaProvider::codex).error,
            std::optional(u"Codex CLI nebylo nalezeno. Nastav cestu k binárnímu souboru v Nastavení."_s));
        // The summary keeps showing the last readings; an error alone does not turn 30 % into a
        // dash.
        QCOMPARE(usage->menuSummary(), u"C 30% · A — · Cl 70% · G 50%"_s);

        // The executable is back but the answer is still the timeout, so now that message shows.
        // The time of the reading stays that of the last success.
        m_script[QuotaProvider::codex].installed = true;
        refresh(*usage);
        QCOMPARE(usage->snapshot(QuotaProvider::codex).error,
                 std::optional(u"Codex neodpověděl do 15 sekund."_s));
        QCOMPARE(usage->snapshot(QuotaProvider::codex).observedAt, before.observedAt);

        m_script[QuotaProvider::codex].answer = readings(10);
        refresh(*usage);
        QCOMPARE(usage->snapshot(QuotaProvider::codex).error, std::nullopt);
        QCOMPARE(usage->snapshot(QuotaProvider::codex).readings.first().remainingPercent,
                 std::optional(10.0));
        // A success moves the time forward, which sets it apart from the failures above.
        QVERIFY(*usage->snapshot(QuotaProvider::codex).observedAt > *before.observedAt);

        m_script[QuotaProvider::gemini].installed = false;
        refresh(*usage);
        // This is the fifth refresh, but a source that is not installed is not called, so Gemini
        // stays at four.
        QCOMPARE(m_script[QuotaProvider::gemini].calls, 4);
        QCOMPARE(
            usage->snapshot(QuotaProvider::gemini).error,
            std::optional(
                u"Gemini CLI nebylo nalezeno. Nainstaluj @google/gemini-cli nebo nastav cestu v Nastavení."_s));
    }

    // The flag follows the latest outcome: it is set by one particular error and cleared by any of
    // the other outcomes tried here.
    void keychainPermissionFlag()
    {
        auto usage = store();
        m_script[QuotaProvider::claude].answer =
            std::unexpected(ClaudeClientError::keychainPermissionRequired);
        refresh(*usage);
        QVERIFY(usage->needsPermission({QuotaProvider::claude, {}}));
        QCOMPARE(usage->snapshot(QuotaProvider::claude).error,
                 std::optional(description(ClaudeClientError::keychainPermissionRequired)));

        // Another error of the same type must clear the flag, so the store cannot set it for every
        // Claude error.
        m_script[QuotaProvider::claude].answer = std::unexpected(ClaudeClientError::rateLimited);
        refresh(*usage);
        QVERIFY(!usage->needsPermission({QuotaProvider::claude, {}}));
        QCOMPARE(usage->snapshot(QuotaProvider::claude).error,
                 std::optional(description(ClaudeClientError::rateLimited)));

        m_script[QuotaProvider::claude].answer =
            std::unexpected(ClaudeClientError::keychainPermissionRequired);
        refresh(*usage);
        QVERIFY(usage->needsPermission({QuotaProvider::claude, {}}));
        // An error of a different type clears it as well.
        m_script[QuotaProvider::claude].answer = std::unexpected(QuotaParsingError::noQuotas);
        refresh(*usage);
        QVERIFY(!usage->needsPermission({QuotaProvider::claude, {}}));

        // The button's action: only Claude, with the dialog allowed, counted as refreshing.
        m_script[QuotaProvider::claude].answer = readings(90);
        // Keeps the fetch open long enough for the refreshing state to be seen from outside.
        m_script[QuotaProvider::claude].delay = 100ms;
        const int codexBefore = m_script[QuotaProvider::codex].calls,
                  antigravityBefore = m_script[QuotaProvider::antigravity].calls;
        QCoro::Task<> authorizing = usage->fetchWithPrompt({QuotaProvider::claude, {}});
        QVERIFY(usage->isRefreshing());
        QCoro::waitFor(authorizing);
        QVERIFY(!usage->isRefreshing());
        QCOMPARE(m_script[QuotaProvider::claude].prompts.last(), true);
        // The refreshes before it passed false, so the permission dialog is allowed just by the
        // explicit action.
        QCOMPARE(m_script[QuotaProvider::claude].prompts.count(true), 1);
        QCOMPARE(m_script[QuotaProvider::codex].calls, codexBefore);
        QCOMPARE(m_script[QuotaProvider::antigravity].calls, antigravityBefore);
        QCOMPARE(usage->snapshot(QuotaProvider::claude).error, std::nullopt);
        QVERIFY(!usage->needsPermission({QuotaProvider::claude, {}}));
    }

    // Follows one source through a failed connect, a successful one, a read, a failed read, a
    // failed disconnect and a successful one. Each step starts from the state the previous one
    // left, so their order cannot be changed.
    void antigravityActions()
    {
        auto usage = store();
        QVERIFY(!usage->isConnected({QuotaProvider::antigravity, {}}));
        m_script[QuotaProvider::antigravity].connectResult = std::unexpected(BridgeError::pythonMissing);
        usage->connectSource({QuotaProvider::antigravity, {}});
        QCOMPARE(usage->notice(), std::optional(description(BridgeError::pythonMissing)));
        QVERIFY(!usage->isConnected({QuotaProvider::antigravity, {}}));
        // A failed connect is reported through the notice and leaves the snapshot as it was.
        QCOMPARE(usage->snapshot(QuotaProvider::antigravity), ProviderSnapshot());

        m_script[QuotaProvider::antigravity].connectResult = {};
        usage->connectSource({QuotaProvider::antigravity, {}});
        QVERIFY(usage->isConnected({QuotaProvider::antigravity, {}}));
        // Connected but without data: the snapshot's error field carries the instruction until the
        // first reading replaces it.
        QCOMPARE(usage->snapshot(QuotaProvider::antigravity).error,
                 std::optional(u"Propojeno. Restartuj Antigravity CLI a spusť jednu akci."_s));
        QCOMPARE(usage->notice(),
                 std::optional(
                     u"Propojení nastaveno. Restartuj Antigravity CLI; data se objeví po další události."_s));

        m_script[QuotaProvider::antigravity].connected = true;
        m_script[QuotaProvider::antigravity].snapshot =
            ProviderSnapshot{{reading(u"m"_s, 42)}, QDateTime::currentDateTimeUtc(), {}, u"Pro"_s};
        usage->readPassiveSources();
        // Taken over whole, with its own time and detail, not stamped anew by the store.
        QCOMPARE(usage->snapshot(QuotaProvider::antigravity), *m_script[QuotaProvider::antigravity].snapshot);
        QCOMPARE(usage->menuSummary(), u"C — · A 42% · Cl — · G —"_s);
        m_script[QuotaProvider::antigravity].snapshot = std::unexpected(BridgeError::noSignal);
        usage->readPassiveSources();
        // A failed read keeps the readings and the detail and adds the error, as a failed fetch
        // does for the other providers.
        QCOMPARE(usage->snapshot(QuotaProvider::antigravity).readings.size(), 1);
        QCOMPARE(usage->snapshot(QuotaProvider::antigravity).detail, std::optional(u"Pro"_s));
        QCOMPARE(usage->snapshot(QuotaProvider::antigravity).error,
                 std::optional(description(BridgeError::noSignal)));

        m_script[QuotaProvider::antigravity].disconnectResult =
            std::unexpected(PlatformError{u"settings.json: Permission denied"_s});
        usage->disconnectSource({QuotaProvider::antigravity, {}});
        QCOMPARE(usage->notice(), std::optional(u"settings.json: Permission denied"_s));
        // The settings could not be changed, so the source still counts as connected.
        QVERIFY(usage->isConnected({QuotaProvider::antigravity, {}}));

        m_script[QuotaProvider::antigravity].disconnectResult = {};
        usage->disconnectSource({QuotaProvider::antigravity, {}});
        QVERIFY(!usage->isConnected({QuotaProvider::antigravity, {}}));
        // Unlike a failed read, disconnecting drops the old readings, so the summary goes back to
        // a dash.
        QCOMPARE(usage->snapshot(QuotaProvider::antigravity),
                 ProviderSnapshot::unavailable(u"Propojení je vypnuto."_s));
        QCOMPARE(usage->notice(), std::optional(u"Propojení Antigravity bylo vypnuto."_s));
        QCOMPARE(usage->menuSummary(), u"C — · A — · Cl — · G —"_s);
    }

    void antigravitySnapshotIsReadWhenItArrives()
    {
        // Installed before the store exists, so the first cycle already finds the bridge
        // connected.
        QVERIFY(AntigravityBridge::install().has_value());
        // Five minutes between cycles keeps a timed refresh from being mistaken for the watch at
        // work.
        m_settings->setValue(u"refreshSeconds"_s, 300);
        int settingsReads = 0, snapshotReads = 0;
        UsageStore usage(*m_settings, true, withRealAntigravity(settingsReads, snapshotReads));
        firstCycleDone(usage);
        // The bridge is connected but no event has been delivered, which gives an error and not an
        // empty success.
        QCOMPARE(usage.snapshot(QuotaProvider::antigravity).error,
                 std::optional(description(BridgeError::noSignal)));
        QVERIFY(usage.isAntigravityWatched());
        QVERIFY(!usage.isAntigravityPolled());
        // No timer runs but the refresh cycle's own, five minutes here.
        for (const QTimer *timer : usage.findChildren<QTimer *>())
            QVERIFY(!timer->isActive() || timer->interval() == usage.refreshTimerInterval());

        // Other files of the folder coming and going are no reason to read anything.
        const int settingsBefore = settingsReads, snapshotsBefore = snapshotReads;
        // In the application's data folder, where a change could reach a watch on the folder
        // without concerning the snapshot.
        const QString journal = AppPaths::dataFolder() + u"/history.sqlite-journal"_s;
        TestSupport::writeFile(journal, "x");
        QFile::remove(journal);
        // Time for a notification to arrive, so that unchanged counts mean it was ignored and not
        // just late.
        QTest::qWait(100);
        QCOMPARE(settingsReads, settingsBefore);
        QCOMPARE(snapshotReads, snapshotsBefore);

        for (const double fraction : {0.25, 0.75}) {
            deliver(fraction);
            // 0.25 becomes 25 and 0.75 becomes 75. One second is far below the cycle's five
            // minutes, so the value has to come through the watch.
            QTRY_COMPARE_WITH_TIMEOUT(usage.summaryPercent(QuotaProvider::antigravity),
                                      std::optional(qint64(fraction * 100)), 1000);
            QCOMPARE(usage.snapshot(QuotaProvider::antigravity).error, std::nullopt);
        }
        // One check per snapshot, each reading the settings once.
        QCOMPARE(snapshotReads, snapshotsBefore + 2);
        QCOMPARE(settingsReads, settingsBefore + 2);
        QVERIFY(!usage.isAntigravityPolled());
    }

    void nothingIsReadWhileAntigravityIsHidden()
    {
        QVERIFY(AntigravityBridge::install().has_value());
        // A snapshot exists before the store does, so an unwanted read would have something to
        // find.
        deliver(0.25);
        m_settings->setValue(QuotaProviders::preferenceKey(QuotaProvider::antigravity), false);
        int settingsReads = 0, snapshotReads = 0;
        UsageStore usage(*m_settings, true, withRealAntigravity(settingsReads, snapshotReads));
        firstCycleDone(usage);
        deliver(0.5);
        QTest::qWait(100);
        // Only the connection, once at start, so that it can be undone from the settings.
        QCOMPARE(settingsReads, 1);
        QVERIFY(usage.isConnected({QuotaProvider::antigravity, {}}));
        QCOMPARE(snapshotReads, 0);
        QVERIFY(!usage.isAntigravityWatched());
        QVERIFY(!usage.isAntigravityPolled());
        QCOMPARE(usage.snapshot(QuotaProvider::antigravity), ProviderSnapshot());

        // Shown, it is read and watched; hidden again, neither.
        usage.setVisible(QuotaProvider::antigravity, true);
        refresh(usage);
        // Once shown, the store catches up with the delivery of 0.5 made while it was hidden.
        QCOMPARE(usage.summaryPercent(QuotaProvider::antigravity), std::optional(qint64(50)));
        QVERIFY(usage.isAntigravityWatched());
        usage.setVisible(QuotaProvider::antigravity, false);
        QVERIFY(!usage.isAntigravityWatched());
        QVERIFY(!usage.isAntigravityPolled());
        // One sum is enough here, since neither count can fall: an unchanged sum means both are
        // unchanged.
        const int reads = settingsReads + snapshotReads;
        deliver(0.75);
        QTest::qWait(100);
        QCOMPARE(settingsReads + snapshotReads, reads);
        // The file now says 75 %, but the hidden provider keeps the last value the store read.
        QCOMPARE(usage.summaryPercent(QuotaProvider::antigravity), std::optional(qint64(50)));
    }

    // Forty snapshots in a row leave one row, then the last of the window and the new window's first.
    void antigravityHistoryIsThrottled()
    {
        m_script[QuotaProvider::antigravity].connected = true;
        HistoryStore history(m_dir->filePath(u"history.sqlite3"_s), HistoryStore::Role::command);
        UsageStore usage(*m_settings, false, m_script.sources());
        usage.setHistory(&history);
        const QDateTime start = QDateTime::currentDateTimeUtc();
        // Readings are stamped `second` seconds after `start`, while the real calls follow each
        // other without a pause. A different `resetHours` makes the reading belong to another
        // window.
        const auto deliver = [&](int second, double percent, int resetHours) {
            m_script[QuotaProvider::antigravity].snapshot =
                ProviderSnapshot{{QuotaReading{u"m"_s, u"m"_s, percent, std::nullopt,
                                               start.addSecs(resetHours * 3600), std::nullopt}},
                                 start.addSecs(second),
                                 {},
                                 {}};
            usage.readPassiveSources();
        };
        // The shares run from 90 down to 90 - 39 * 0.5 = 70.5. The first is written at once and
        // the latest is held back.
        for (int i = 0; i < 40; ++i)
            deliver(i, 90 - i * 0.5, 5);
        // The reset moves from 5 to 10 hours, so the held 70.5 is written to close the old window,
        // followed by 100.
        deliver(40, 100, 10);
        // Rows are written in the background, so reading them earlier could miss some.
        history.waitForPendingWork();
        QList<double> written;
        for (const HistoryRow &row : history.rows(QuotaProvider::antigravity, start.addDays(-1)).result())
            written << *row.remainingPercent;
        QCOMPARE(written, (QList<double>{90, 70.5, 100}));
        // Just the history is thinned out; the value shown is the latest one delivered.
        QCOMPARE(usage.summaryPercent(QuotaProvider::antigravity), std::optional(qint64(100)));
    }

    void antigravityIsPolledOnlyWhereItsFolderCannotBeWatched()
    {
        m_script[QuotaProvider::antigravity].connected = true;
        m_script[QuotaProvider::antigravity].snapshot =
            ProviderSnapshot{{reading(u"m"_s, 42)}, QDateTime::currentDateTimeUtc(), {}, {}};
        // Its folder does not exist yet, so there is nothing to put a watch on and the store has
        // to poll.
        m_script[QuotaProvider::antigravity].watchedFile =
            m_dir->filePath(u"data/Quotaglass/antigravity.json"_s);
        auto usage = store(true);
        firstCycleDone(*usage);
        QVERIFY(usage->isAntigravityPolled());
        QVERIFY(!usage->isAntigravityWatched());
        // Taken after the first cycle, so its own fetch is left out of the count below.
        const int before = m_script[QuotaProvider::antigravity].calls;

        // The next look finds the file, reads it once and hands over to the watch.
        TestSupport::writeFile(m_script[QuotaProvider::antigravity].watchedFile, "{}");
        QTRY_VERIFY_WITH_TIMEOUT(usage->isAntigravityWatched(), 10000);
        QVERIFY(!usage->isAntigravityPolled());
        // The handover reads the file once, not a second time when the watch begins.
        QTRY_COMPARE(m_script[QuotaProvider::antigravity].calls, before + 1);

        // Not connected: neither watched nor polled.
        usage->disconnectSource({QuotaProvider::antigravity, {}});
        QVERIFY(!usage->isAntigravityWatched());
        QVERIFY(!usage->isAntigravityPolled());
    }

    void summary_data()
    {
        QTest::addColumn<QList<QuotaReading>>("codexReadings");
        QTest::addColumn<QString>("expected");
        // The tightest limit represents the provider: of 80 and 5 the summary shows 5.
        QTest::newRow("smallest percent") << QList{reading(u"a"_s, 80), reading(u"b"_s, 5)} << u"C 5%"_s;
        QTest::newRow("half rounds up") << QList{reading(u"a"_s, 12.5)} << u"C 13%"_s;
        QTest::newRow("0.5") << QList{reading(u"a"_s, 0.5)} << u"C 1%"_s;
        // Rounding is to the nearest whole number, so a share just below one half shows as 0
        // although something is left.
        QTest::newRow("0.49") << QList{reading(u"a"_s, 0.49)} << u"C 0%"_s;
        QTest::newRow("99.5") << QList{reading(u"a"_s, 99.5)} << u"C 100%"_s;
        // Any percentage is preferred to an amount, even though 42.6 is the smaller number here.
        QTest::newRow("percent beats amount")
            << QList{reading(u"a"_s, std::nullopt, 42.6), reading(u"b"_s, 70)} << u"C 70%"_s;
        // With no percentage at hand the smallest amount is shown, with its unit: 250 out of 1000
        // and 250.
        QTest::newRow("amounts") << QList{reading(u"a"_s, std::nullopt, 1000),
                                          reading(u"b"_s, std::nullopt, 250)}
                                 << u"C 250 ks"_s;
        QTest::newRow("amount rounds") << QList{reading(u"a"_s, std::nullopt, 42.5)} << u"C 43 ks"_s;
        QTest::newRow("neither") << QList{reading(u"a"_s, std::nullopt)} << u"C —"_s;
        // An infinite amount counts as no amount, so a dash appears instead of a meaningless
        // number.
        QTest::newRow("not finite") << QList{reading(u"a"_s, std::nullopt, qInf())} << u"C —"_s;
        QTest::newRow("no readings") << QList<QuotaReading>() << u"C —"_s;
    }

    void summary()
    {
        QFETCH(QList<QuotaReading>, codexReadings);
        QFETCH(QString, expected);
        // With the others hidden, the summary consists of the Codex part alone and can be compared
        // whole.
        for (QuotaProvider hidden :
             {QuotaProvider::antigravity, QuotaProvider::claude, QuotaProvider::gemini})
            m_settings->setValue(QuotaProviders::preferenceKey(hidden), false);
        m_script[QuotaProvider::codex].answer = codexReadings;
        auto usage = store();
        refresh(*usage);
        QCOMPARE(usage->menuSummary(), expected);
    }

    void everyAssignmentIsPublished()
    {
        auto usage = store();
        QSignalSpy changes(usage.get(), &UsageStore::changed);
        // The signal is sent even when the value does not change, so listeners cannot take it as
        // proof of a difference.
        usage->setVisible(QuotaProvider::codex, true); // the same value again
        QCOMPARE(changes.size(), 1);
        refresh(*usage);
        // isRefreshing twice, the Antigravity flag and read, Codex, Gemini, and Claude's flag and snapshot.
        QCOMPARE(changes.size(), 1 + 8);
    }

    // A fetched reading is as of the store's clock; a delivered snapshot keeps its own time.
    void readingsAreStampedByTheStoresClock()
    {
        // A fixed time, which a store using the system clock by mistake would not produce.
        const QDateTime now(QDate(2026, 5, 1), QTime(8, 30), Qt::UTC);
        const QDateTime captured = now.addSecs(-300);
        SettableClock clock(now);
        m_script[QuotaProvider::antigravity].connected = true;
        m_script[QuotaProvider::antigravity].snapshot =
            ProviderSnapshot{{reading(u"m"_s, 42)}, captured, {}, {}};
        UsageStore usage(*m_settings, false, m_script.sources(), clock);
        refresh(usage);
        for (QuotaProvider provider : {QuotaProvider::codex, QuotaProvider::claude, QuotaProvider::gemini})
            QCOMPARE(usage.snapshot(provider).observedAt, std::optional(now));
        // Five minutes older than the store's clock: a delivered snapshot shows when its data was
        // captured, not when it was read.
        QCOMPARE(usage.snapshot(QuotaProvider::antigravity).observedAt, std::optional(captured));
    }

    // Another process gets the document as JSON text; what it prints from it must match ours.
    void statusFormatsTheSameFromATransportedDocument()
    {
        const QDateTime start = QDateTime::currentDateTimeUtc();
        // The name contains markup characters, and one reading has a percentage while the other
        // has just an amount, so differing kinds of values make the trip through JSON.
        m_script[QuotaProvider::claude].answer = QList<QuotaReading>{
            QuotaReading{u"five_hour"_s, u"5 h <b>"_s, 10.25, std::nullopt, start.addSecs(2 * 3600), 300},
            QuotaReading{u"extra"_s, u"Extra"_s, std::nullopt, 17, start.addSecs(40 * 3600), std::nullopt}};
        m_script[QuotaProvider::codex].answer = std::unexpected(CodexError::server(u"not signed in"_s));
        m_settings->setValue(QuotaProviders::preferenceKey(QuotaProvider::gemini), false);
        auto usage = store();
        refresh(*usage);
        // The document and all the texts use this one time; with separate times the remaining
        // durations could differ for no fault of the transport.
        const QDateTime now = start.addSecs(600);
        const QJsonObject document = StatusDocument::build(*usage, now);
        const QJsonObject transported =
            QJsonDocument::fromJson(QJsonDocument(document).toJson(QJsonDocument::Compact)).object();
        // Compact and indented JSON must parse to the same object, so the form the sender chooses
        // does not matter.
        QCOMPARE(transported, QJsonDocument::fromJson(QJsonDocument(document).toJson()).object());
        // Claude is at index 2, after Codex and Antigravity. About 90 % was used in three of its
        // five hours, roughly 30 %/h, so the last 10.25 % goes in some 20 minutes, well before the
        // reset.
        QVERIFY(document.value("providers"_L1)[2]["readings"_L1][0]["pace"_L1].isObject());
        const QString plain = StatusText::plain(document, now);
        QVERIFY2(plain.contains(u"\n    Při tomto tempu dojde za "_s), qPrintable(plain));
        QVERIFY2(plain.contains(u"\n  Codex: not signed in\n"_s), qPrintable(plain));
        QVERIFY(!plain.contains(u"Gemini"_s));
        // Compared with the text of the original document, which the lines above have already
        // checked for its contents.
        QCOMPARE(StatusText::plain(transported, now), plain);
        QCOMPARE(StatusText::waybar(transported, now), StatusText::waybar(document, now));
    }
};

QUOTAGLASS_REGISTER_TEST(UsageStoreTest)
#include "UsageStoreTest.moc"
