// SPDX-License-Identifier: MIT
// Quiet refresh: which sources a tick of the timer fetches, from the tools' own files in temporary
// tool folders and a clock the test sets; and no cycles while the session is away.
#include "ScriptedSources.h"
#include "SettableClock.h"
#include "TestSupport.h"
#include "UsageStore.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <climits>
#include <fcntl.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Checks which providers a timer tick fetches when quiet refresh is on, and what changes on
// battery or while the session is away. The tools' folders are redirected through environment
// variables into a temporary folder, where `touch` writes files with chosen times, and a settable
// clock supplies the store's time. The tests run a first cycle, then move the clock and call
// `refreshDue` through `tick`, which reports the providers whose call counts changed. File times,
// reset times and ticks are all seconds relative to `m_start`, so they can be compared directly.
constexpr int noReset = INT_MIN;
// The order here is the index order of the lists `calls` returns, so comparisons of two such lists
// depend on it. Antigravity is not counted.
const QList<QuotaProvider> active{QuotaProvider::codex, QuotaProvider::claude, QuotaProvider::gemini};

void setTime(const QString &path, const QDateTime &when)
{
    // Whole seconds with no nanoseconds, so file times line up exactly with the second offsets the
    // tests use.
    const timespec time{when.toSecsSinceEpoch(), 0};
    const timespec times[2] = {time, time};
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0);
}

// Written as a tool writes it at `when`: a file new to its folder moves the folder's time too.
void touch(const QString &path, const QDateTime &when)
{
    // Asked before the file is opened, because opening it for appending creates it.
    const bool isNew = !QFileInfo::exists(path);
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    // Append leaves the old content in place, so an existing session grows as it would under its
    // tool.
    QVERIFY(file.open(QIODevice::Append));
    file.write("{}\n");
    file.close();
    // Comes after the close: a write still buffered until then would set the time back to the real
    // present.
    setTime(path, when);
    // Creating a file gives its folder the real present as its time, a day behind the test's
    // clock. Parent folders made by `mkpath` keep that older time; just the innermost one is
    // moved.
    if (isNew)
        setTime(QFileInfo(path).path(), when);
}

} // namespace

// Every data row starts from a new folder, settings file and script, while the clock object and
// `m_start` are shared by them all. The environment is changed for the whole process, so `init`
// and `cleanup` must stay paired.
class QuietRefreshTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Declared after the folder, so it is also destroyed before it.
    std::unique_ptr<QSettings> m_settings;
    Script m_script;
    SettableClock m_clock;
    // A day ahead of the files this test makes without setting their times.
    QDateTime m_start = QDateTime::currentDateTimeUtc().addDays(1);
    // A null value records a variable that was not set, as distinct from one set to an empty
    // string.
    QList<std::pair<QByteArray, QByteArray>> m_savedVariables;

    QString tool(const QString &relative) const { return m_dir->filePath(relative); }
    // Negative offsets give times before the first cycle.
    QDateTime at(int seconds) const { return m_start.addSecs(seconds); }

    // The counts add up from the fresh Script made in `init`, so a caller compares them with an
    // earlier list.
    QList<int> calls()
    {
        QList<int> counts;
        for (QuotaProvider provider : active)
            counts << m_script[provider].calls;
        return counts;
    }
    // The providers fetched since `before`, by their raw values.
    QStringList fetchedSince(const QList<int> &before)
    {
        QStringList fetched;
        const QList<int> now = calls();
        for (qsizetype i = 0; i < active.size(); ++i) {
            if (now[i] != before[i])
                fetched << QuotaProviders::rawValue(active[i]);
        }
        return fetched;
    }
    // `seconds` counts from `m_start`, not from the previous tick. The counts are taken before the
    // clock moves, so the result covers this tick alone.
    QStringList tick(UsageStore &store, int seconds)
    {
        const QList<int> before = calls();
        m_clock.set(at(seconds));
        QCoro::waitFor(store.refreshDue());
        return fetchedSince(before);
    }
    static QStringList all()
    {
        QStringList names;
        for (QuotaProvider provider : active)
            names << QuotaProviders::rawValue(provider);
        return names;
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        for (const auto &[variable, folder] : {std::pair{"HOME", "home"},
                                               {"CODEX_HOME", "codex"},
                                               {"CLAUDE_CONFIG_DIR", "claude"},
                                               {"GEMINI_CLI_HOME", "gemini"}}) {
            // Saved before it is overwritten on the next line, since `cleanup` has nothing else to
            // restore from.
            m_savedVariables.append({variable, qgetenv(variable)});
            qputenv(variable, QFile::encodeName(tool(QString::fromLatin1(folder))));
        }
        m_settings = std::make_unique<QSettings>(tool(u"Quotaglass.conf"_s), QSettings::IniFormat);
        m_script = Script{};
        // The previous row's ticks moved this clock forward; it has to go back, or the offsets
        // would no longer match the file times.
        m_clock.set(m_start);
        // Each tool has been used before: a session of each, an hour before the first reading.
        for (const QString &session :
             {u"codex/sessions/2027/01/02/rollout-old.jsonl"_s, u"claude/projects/-home-p/old.jsonl"_s,
              u"gemini/.gemini/tmp/p/chats/session-old.jsonl"_s})
            touch(tool(session), at(-3600));
    }

    void cleanup()
    {
        // QSettings writes pending changes when destroyed, so it must go while its folder still
        // exists.
        m_settings.reset();
        m_dir.reset();
        for (const auto &[variable, value] : std::as_const(m_savedVariables)) {
            // Putting back an empty value instead would leave the variable set, which is not the
            // state it was found in.
            if (value.isNull())
                qunsetenv(variable.constData());
            else
                qputenv(variable.constData(), value);
        }
        m_savedVariables.clear();
    }

    // After a first cycle at 0 and a tick at 60 that fetches nothing, a file written at `usedAt`
    // (seconds after the first cycle), and the tick at `tick`.
    void quietSourcesWaitForUseOrReset_data()
    {
        QTest::addColumn<QString>("written");
        QTest::addColumn<int>("usedAt");
        QTest::addColumn<int>("resetAt"); // Claude's window, seconds after the first cycle
        QTest::addColumn<bool>("onBattery");
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<int>("tickAt");
        QTest::addColumn<QStringList>("fetched");

        const QStringList none, codex{u"codex"_s}, claude{u"claude"_s}, gemini{u"gemini"_s};
        QTest::newRow("nothing used, a minute on")
            << QString() << 0 << noReset << false << true << 120 << none;
        // Five minutes after the last reading every provider is due, used or not.
        QTest::newRow("nothing used, five minutes on")
            << QString() << 0 << noReset << false << true << 300 << all();
        // Ten seconds short of five minutes still counts as due; otherwise a timer firing slightly
        // early would put the fetch off by a whole tick.
        QTest::newRow("the timer a little early")
            << QString() << 0 << noReset << false << true << 290 << all();
        // Second 100 lies after the reading at 0 and before the tick at 120, so the file counts as
        // use since that reading.
        QTest::newRow("Codex: a session appended to") << u"codex/sessions/2027/01/02/rollout-old.jsonl"_s
                                                      << 100 << noReset << false << true << 120 << codex;
        QTest::newRow("Codex: a session begun") << u"codex/sessions/2027/01/02/rollout-new.jsonl"_s << 100
                                                << noReset << false << true << 120 << codex;
        // The day's folder is new as well, so the session is found although no known folder
        // contains it.
        QTest::newRow("Codex: a session begun on a new day")
            << u"codex/sessions/2027/01/03/rollout-new.jsonl"_s << 100 << noReset << false << true << 120
            << codex;
        QTest::newRow("Codex: a prompt")
            << u"codex/history.jsonl"_s << 100 << noReset << false << true << 120 << codex;
        // If this file counted as use, each fetch would give a reason for the next one.
        QTest::newRow("Codex: the state our fetch writes")
            << u"codex/state_5.sqlite"_s << 100 << noReset << false << true << 120 << none;
        QTest::newRow("Codex: the log our fetch writes")
            << u"codex/logs_2.sqlite-wal"_s << 100 << noReset << false << true << 120 << none;
        QTest::newRow("Claude: a session appended to")
            << u"claude/projects/-home-p/old.jsonl"_s << 100 << noReset << false << true << 120 << claude;
        QTest::newRow("Claude: a session in a new project")
            << u"claude/projects/-home-q/new.jsonl"_s << 100 << noReset << false << true << 120 << claude;
        QTest::newRow("Gemini: a chat appended to") << u"gemini/.gemini/tmp/p/chats/session-old.jsonl"_s
                                                    << 100 << noReset << false << true << 120 << gemini;
        QTest::newRow("Gemini: a chat in a new project") << u"gemini/.gemini/tmp/q/chats/session-new.jsonl"_s
                                                         << 100 << noReset << false << true << 120 << gemini;
        QTest::newRow("Gemini: its settings")
            << u"gemini/.gemini/settings.json"_s << 100 << noReset << false << true << 120 << none;
        // Ten seconds before the first cycle: that reading already covers the use.
        QTest::newRow("used before the last reading")
            << u"codex/history.jsonl"_s << -10 << noReset << false << true << 120 << none;
        // The reset at 100 has passed by the tick at 120, so Claude alone is fetched, with no file
        // written.
        QTest::newRow("a window reset") << QString() << 0 << 100 << false << true << 120 << claude;
        QTest::newRow("a window to reset later") << QString() << 0 << 200 << false << true << 120 << none;
        // On battery the same file that triggers a fetch on mains power does not. A window reset
        // still does, as the row after this one shows.
        QTest::newRow("on battery, used")
            << u"codex/history.jsonl"_s << 100 << noReset << true << true << 120 << none;
        QTest::newRow("on battery, a window reset") << QString() << 0 << 100 << true << true << 120 << claude;
        QTest::newRow("on battery, five minutes on")
            << QString() << 0 << noReset << true << true << 300 << all();
        // With quiet refresh off, the battery makes no difference and every tick fetches all
        // three.
        QTest::newRow("quiet refresh off") << QString() << 0 << noReset << true << false << 120 << all();
    }

    // The first cycle and the tick at 60 are the same for all rows apart from `quiet`; battery
    // state and file use come in after them.
    void quietSourcesWaitForUseOrReset()
    {
        QFETCH(QString, written);
        QFETCH(int, usedAt);
        QFETCH(int, resetAt);
        QFETCH(bool, onBattery);
        QFETCH(bool, quiet);
        QFETCH(int, tickAt);
        QFETCH(QStringList, fetched);

        // Without a reset the Script's own answer stays. Otherwise Claude gets one reading with a
        // reset time and a 300-minute window.
        if (resetAt != noReset)
            m_script[QuotaProvider::claude].answer =
                QList<QuotaReading>{QuotaReading{u"r"_s, u"r"_s, 70, std::nullopt, at(resetAt), 300}};
        UsageStore store(*m_settings, false, m_script.sources(), m_clock);
        store.setQuietRefresh(quiet);
        QCoro::waitFor(store.refresh());
        QCOMPARE(calls(), QList<int>({1, 1, 1}));
        // This tick has found nothing new, so a later fetch cannot be put down to the files made
        // in `init`.
        QCOMPARE(tick(store, 60), quiet ? QStringList() : all());

        store.setOnBattery(onBattery);
        if (!written.isEmpty())
            touch(tool(written), at(usedAt));
        QCOMPARE(tick(store, tickAt), fetched);
        // What the user asks for is fetched whatever the rule says.
        const QList<int> before = calls();
        QCoro::waitFor(store.refresh());
        QCOMPARE(fetchedSince(before), all());
    }

    // While the session is away no tick fetches anything; back, one cycle runs at once.
    void awaySessionHoldsTheCycles_data()
    {
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<int>("awayFor");
        QTest::addColumn<QStringList>("fetchedWhileAway");
        QTest::addColumn<QStringList>("fetchedOnReturn");

        // 660 seconds is past the five-minute limit, so all three are due on return, and past ten
        // minutes, so the reading also counts as stale.
        QTest::newRow("away eleven minutes") << true << 660 << QStringList() << all();
        QTest::newRow("away a minute, nothing used") << true << 60 << QStringList() << QStringList();
        // The tick while away has just fetched everything, so nothing is left to fetch on return.
        QTest::newRow("quiet refresh off") << false << 660 << all() << QStringList();
    }

    void awaySessionHoldsTheCycles()
    {
        QFETCH(bool, quiet);
        QFETCH(int, awayFor);
        QFETCH(QStringList, fetchedWhileAway);
        QFETCH(QStringList, fetchedOnReturn);

        m_settings->setValue(u"refreshSeconds"_s, 300); // no tick of its own while the test runs
        m_settings->setValue(UsageStore::quietRefreshKey, quiet);
        UsageStore store(*m_settings, true, m_script.sources(), m_clock);
        // The automatic store starts this cycle itself. A call is counted before its cycle has
        // ended, so the wait also asks for an idle store.
        QTRY_VERIFY(calls() == QList<int>({1, 1, 1}) && !store.isRefreshing());

        store.setAway(true);
        QCOMPARE(tick(store, awayFor), fetchedWhileAway);
        const AccountId codex{QuotaProvider::codex, {}};
        // Being held back depends on the setting and the absence, not on the reading's age, so it
        // holds after one minute too.
        QCOMPARE(store.isHeldBack(codex), quiet);
        // A reading stale for being held back says so, and is no trouble.
        const QList<StatusText::Section> shown = store.shownSections();
        // With quiet refresh off the reading was renewed during the tick, so it is not stale even
        // at 660 seconds.
        const bool stale = quiet && awayFor > 600;
        QCOMPARE(StatusText::troubleLines(shown, m_clock.now()).isEmpty(), true);
        QCOMPARE(StatusText::heldBackLines(shown, m_clock.now())
                     .contains(u"OpenAI Codex: údaje starší než 10 min — úsporné obnovování"_s),
                 stale);

        // Taken after the tick while away, so that just the fetches caused by the return are
        // compared.
        const QList<int> before = calls();
        store.setAway(false);
        QTRY_VERIFY(!store.isRefreshing());
        QCOMPARE(fetchedSince(before), fetchedOnReturn);
    }
};

QUOTAGLASS_REGISTER_TEST(QuietRefreshTest)
#include "QuietRefreshTest.moc"
