// SPDX-License-Identifier: MIT
// `quotaglass history` end to end, and `quotaglass status` filling the history, under throw-away
// HOME and XDG folders.
#include "HistoryDatabase.h"
#include "TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Drives the history command as a user would and also opens the same SQLite file directly, to
// prepare rows, hold locks and check what was kept. Run carries one process's exit code and output
// from quotaglass() to the tests. Rows come either from seed(), which writes through
// HistoryDatabase, or from status runs answered by fake programs; historyRows() reads them back
// through the binary. Since init() makes a new folder tree for each test, a history file exists
// only once a test, or a command it runs, creates it.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// One reading has a percentage and a reset time, the other only an amount, so both kinds of empty
// field occur. The names hold a comma, quotes and a line break to exercise the output formats.
// Tests that need one row take the first.
QList<QuotaReading> twoReadings(double percent)
{
    return {QuotaReading{u"primary"_s, u"5h, \"rolling\""_s, percent, std::nullopt,
                         QDateTime(QDate(2030, 1, 1), QTime(10, 0), Qt::UTC), 300},
            QuotaReading{u"credits"_s, u"Kredity\nnavíc"_s, std::nullopt, 12.5, std::nullopt, std::nullopt}};
}

} // namespace

class HistoryCommandTest : public QObject {
    Q_OBJECT

    const QString notWritten = u"quotaglass status: přečtené údaje se do historie neuložily: "_s;

    std::unique_ptr<QTemporaryDir> m_root;
    QProcessEnvironment m_environment;

    QString path(const QString &relative) const { return m_root->filePath(relative); }
    // Must name the file the binary uses under XDG_DATA_HOME, because the tests open, replace and
    // inspect it directly.
    QString historyPath() const { return path(u"data/Quotaglass/history.sqlite3"_s); }

    // Leaves the exit code to the caller, since several tests expect a failure.
    Run quotaglass(const QStringList &arguments)
    {
        QProcess process;
        process.setProcessEnvironment(m_environment);
        process.start(QString::fromLocal8Bit(qgetenv("QUOTAGLASS_BINARY")), arguments);
        if (!process.waitForStarted() || !process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
        }
        // The values fill Run in the order its fields are declared. Output and errors have the
        // same type, so swapping them would still compile.
        return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
    }

    // Without a --since option the command applies its own time window, which leaves out a row
    // from eight days ago. Tests with older rows must pass --since.
    QJsonArray historyRows(const QStringList &options = {})
    {
        const Run run = quotaglass(QStringList{u"history"_s, u"--json"_s} + options);
        // The lambda lets QVERIFY2 return on failure. The method itself goes on and yields
        // whatever could be parsed, possibly an empty array.
        [&] { QVERIFY2(run.exitCode == 0, run.err.constData()); }();
        return QJsonDocument::fromJson(run.out).object().value("rows"_L1).toArray();
    }

    // Writes at a chosen time, which a status run cannot do. A failed check returns from this
    // helper only; the calling test continues, already marked as failed.
    void seed(const QString &provider, const QList<QuotaReading> &readings, const QDateTime &at,
              const QString &account = {})
    {
        SqliteResult<HistoryDatabase> database =
            HistoryDatabase::open(historyPath(), SqliteDatabase::Access::readWrite);
        QVERIFY(database);
        QVERIFY(database->record(provider, readings, at, account));
    }

    // Codex alone, answered by the fake, so `status` writes one reading's rows.
    void useFakeCodexOnly()
    {
        const QString codex = path(u"tools/codex"_s);
        QDir().mkpath(path(u"tools"_s));
        // The copy fails if the target exists, so a test can call this helper once.
        QVERIFY(QFile::copy(TestSupport::fake(u"fake-codex"_s), codex));
        QVERIFY(QFile::setPermissions(codex, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // The settings reach the disk when this object is destroyed on return, so the helper must
        // finish before status is started.
        QSettings settings(path(u"config/Quotaglass/Quotaglass.conf"_s), QSettings::IniFormat);
        settings.setValue(u"codexExecutable"_s, codex);
        for (const QString &hidden : {u"showAntigravity"_s, u"showClaude"_s, u"showGemini"_s})
            settings.setValue(hidden, false);
        m_environment.insert(u"FAKE_CODEX_MODE"_s, u"normal"_s);
    }

    // The mask keeps the permission bits and drops the file type: 0100644 becomes 0644. A file
    // that cannot be examined gives 0, which matches no mode the tests expect.
    static uint mode(const QString &file)
    {
        struct stat status {};
        return ::stat(QFile::encodeName(file).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
    }

private Q_SLOTS:
    void init()
    {
        // No settings are written here. Tests that run status first choose a fake provider
        // themselves.
        m_root = std::make_unique<QTemporaryDir>();
        QDir().mkpath(path(u"home"_s));
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(u"HOME"_s, path(u"home"_s));
        m_environment.insert(u"XDG_CONFIG_HOME"_s, path(u"config"_s));
        m_environment.insert(u"XDG_DATA_HOME"_s, path(u"data"_s));
        // Points the children at a bus that does not exist, away from the real desktop session.
        m_environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path=/nonexistent/bus"_s);
        m_environment.insert(u"TZ"_s, u"UTC"_s);
    }

    void noFileMeansNoRowsAndNoFile()
    {
        // This also requires exit code 0: a missing history is an empty result, not an error.
        QCOMPARE(historyRows(), QJsonArray());
        const Run csv = quotaglass({u"history"_s, u"--csv"_s});
        QCOMPARE(csv.exitCode, 0);
        QCOMPARE(csv.out, "provider,id,name,observedAt,remainingPercent,remainingAmount,resetsAt,"
                          "durationMinutes,account\r\n");
        // Reading must leave no trace, neither the database nor its folder.
        QVERIFY(!QFile::exists(historyPath()));
        QVERIFY(!QDir(path(u"data/Quotaglass"_s)).exists());
    }

    // As another process has just made it, before its tables.
    void aFileJustBegunHasNoRows()
    {
        // SQLite accepts a file of zero bytes as an empty database, so this one opens but has no
        // table to query.
        TestSupport::writeFile(historyPath(), QByteArray());
        QCOMPARE(historyRows(), QJsonArray());
        // The size shows that the reader did not create the tables itself.
        QCOMPARE(QFileInfo(historyPath()).size(), 0);
    }

    void statusWritesByTheSameRule()
    {
        const QString codex = path(u"tools/codex"_s);
        QDir().mkpath(path(u"tools"_s));
        QVERIFY(QFile::copy(TestSupport::fake(u"fake-codex"_s), codex));
        QVERIFY(QFile::setPermissions(codex, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        {
            // The scope ends before status starts, so the settings are on disk by then.
            QSettings settings(path(u"config/Quotaglass/Quotaglass.conf"_s), QSettings::IniFormat);
            settings.setValue(u"codexExecutable"_s, codex);
            for (const QString &hidden : {u"showAntigravity"_s, u"showClaude"_s, u"showGemini"_s})
                settings.setValue(hidden, false);
        }
        m_environment.insert(u"FAKE_CODEX_MODE"_s, u"normal"_s);
        QCOMPARE(quotaglass({u"status"_s}).exitCode, 0);
        const QJsonArray first = historyRows();
        // One answer of the fake gives two rows, and the first holds the 75 percent.
        QCOMPARE(first.size(), 2);
        QCOMPARE(first[0].toObject().value("provider"_L1).toString(), u"codex"_s);
        QCOMPARE(first[0].toObject().value("remainingPercent"_L1).toDouble(), 75.0);
        // Unchanged a moment later: nothing new.
        QCOMPARE(quotaglass({u"status"_s, u"--json"_s}).exitCode, 0);
        QCOMPARE(historyRows().size(), 2);
    }

    void formats()
    {
        // Ten minutes back lies inside the command's default time window, so no --since is needed.
        const QDateTime at = QDateTime::currentDateTimeUtc().addSecs(-600);
        const QDateTime stamp = QDateTime::fromMSecsSinceEpoch(at.toMSecsSinceEpoch(), Qt::UTC);
        seed(u"claude"_s, twoReadings(41.5), stamp);
        const QString time = stamp.toString(u"yyyy-MM-ddTHH:mm:ss.zzz'Z'"_s);

        const QJsonArray rows = historyRows();
        QCOMPARE(rows.size(), 2);
        // Comparing whole objects fixes the set of fields too. Values that do not exist are
        // explicit nulls, and the default account is an empty string.
        QCOMPARE(rows[0].toObject(), (QJsonObject{{u"provider"_s, u"claude"_s},
                                                  {u"id"_s, u"primary"_s},
                                                  {u"name"_s, u"5h, \"rolling\""_s},
                                                  {u"observedAt"_s, time},
                                                  {u"remainingPercent"_s, 41.5},
                                                  {u"remainingAmount"_s, QJsonValue::Null},
                                                  {u"resetsAt"_s, u"2030-01-01T10:00:00.000Z"_s},
                                                  {u"durationMinutes"_s, 300},
                                                  {u"account"_s, u""_s}}));
        // An absent field would be undefined and unequal to null, so the key itself has to be
        // there.
        QCOMPARE(rows[1].toObject().value("remainingPercent"_L1), QJsonValue(QJsonValue::Null));
        QCOMPARE(rows[1].toObject().value("remainingAmount"_L1), QJsonValue(12.5));

        const Run csv = quotaglass({u"history"_s, u"--csv"_s});
        QCOMPARE(csv.exitCode, 0);
        // The comma and quotes in the first name force quoting, with inner quotes doubled. The
        // line break in the second becomes U+FFFD, so that field needs no quotes. Missing values
        // are empty, and both lines end with the empty account.
        QCOMPARE(QString::fromUtf8(csv.out),
                 u"provider,id,name,observedAt,remainingPercent,remainingAmount,resetsAt,durationMinutes,"
                 u"account\r\n"
                 u"claude,primary,\"5h, \"\"rolling\"\"\",%1,41.5,,2030-01-01T10:00:00.000Z,300,\r\n"
                 u"claude,credits,Kredity\uFFFDnavíc,%1,,12.5,,,\r\n"_s.arg(time));

        const Run text = quotaglass({u"history"_s});
        QCOMPARE(text.exitCode, 0);
        const QStringList lines = QString::fromUtf8(text.out).split(u'\n', Qt::SkipEmptyParts);
        // A header and two rows. A line break let through from the second name would make it four.
        QCOMPARE(lines.size(), 3);
        // Column widths follow the longest cell: primary has 7 letters and the gap is 2, so name
        // starts 9 places after id.
        QVERIFY(lines[0].startsWith(u"provider  id       name"_s));
        // Columns line up, and the name's line break stays out of the terminal.
        QCOMPARE(lines[1].indexOf(time), lines[0].indexOf(u"observedAt"_s));
        QCOMPARE(lines[2].indexOf(time), lines[0].indexOf(u"observedAt"_s));
        QVERIFY(lines[2].contains(u"Kredity\uFFFDnavíc"_s));
    }

    void providerAndSince()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The three ages, 8 days, 2 hours and 30 minutes, are spaced so that each limit below
        // separates them differently.
        seed(u"gemini"_s, {twoReadings(10).first()}, now.addDays(-8));
        seed(u"gemini"_s, {twoReadings(20).first()}, now.addSecs(-2 * 3600));
        seed(u"codex"_s, {twoReadings(30).first()}, now.addSecs(-30 * 60));
        // The default window drops the row from 8 days ago. With 90m only the 30-minute row
        // remains, and 9d takes in all three.
        QCOMPARE(historyRows().size(), 2);
        QCOMPARE(historyRows({u"--since"_s, u"90m"_s}).size(), 1);
        QCOMPARE(historyRows({u"--since"_s, u"9d"_s}).size(), 3);
        QCOMPARE(historyRows({u"--since"_s, u"3h"_s, u"--provider"_s, u"gemini"_s}).size(), 1);
        // A known provider without rows gives an empty list and exit code 0, unlike the unknown
        // name in the usage errors.
        QCOMPARE(historyRows({u"--provider"_s, u"claude"_s}).size(), 0);
    }

    // Qt Test runs usageErrors() once for each row added here.
    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("duration without unit") << QStringList{u"--since"_s, u"7"_s};
        QTest::newRow("zero duration") << QStringList{u"--since"_s, u"0d"_s};
        QTest::newRow("weeks") << QStringList{u"--since"_s, u"2w"_s};
        QTest::newRow("fraction") << QStringList{u"--since"_s, u"1.5h"_s};
        // Joined with an equals sign, so that -1d is taken as the value and not as another option.
        QTest::newRow("negative") << QStringList{u"--since=-1d"_s};
        // Provider ids are case-sensitive: codex is accepted elsewhere in these tests, Codex is
        // not.
        QTest::newRow("unknown provider") << QStringList{u"--provider"_s, u"Codex"_s};
        QTest::newRow("two formats") << QStringList{u"--json"_s, u"--csv"_s};
        QTest::newRow("unknown option") << QStringList{u"--all"_s};
        QTest::newRow("extra argument") << QStringList{u"codex"_s};
    }

    void usageErrors()
    {
        QFETCH(QStringList, arguments);
        const Run run = quotaglass(QStringList{u"history"_s} + arguments);
        // Exit code 2 marks wrong usage, while an unusable history file gives 1. Standard output
        // stays empty, so a script reading it gets no partial data.
        QCOMPARE(run.exitCode, 2);
        QVERIFY(run.out.isEmpty());
        QVERIFY(run.err.startsWith("quotaglass history: "));
    }

    // Spreadsheets may run a cell that begins with a sign such as = or + as a formula, so the
    // export puts an apostrophe before it. The fields column holds the expected text of the name
    // cell alone.
    void csvKeepsTextAsText_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("fields");
        // The apostrophe is added first and the quoting wraps the result, so it stands inside the
        // outer quotes.
        QTest::newRow("formula") << u"=HYPERLINK(\"http://x\",\"y\")"_s << u""_s
                                 << u"\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""_s;
        QTest::newRow("plus") << u"+1"_s << u""_s << u"'+1"_s;
        QTest::newRow("minus") << u"-2+3"_s << u""_s << u"'-2+3"_s;
        QTest::newRow("at") << u"@SUM(A1)"_s << u""_s << u"'@SUM(A1)"_s;
        // The tab has already become U+FFFD, so the cell does not start with a formula sign and
        // gets no apostrophe.
        QTest::newRow("tab") << u"\tx"_s << u""_s << u"\uFFFDx"_s;
        QTest::newRow("escape and bell") << u"a\x1b[31mb\x07"_s << u""_s << u"a\uFFFD[31mb\uFFFD"_s;
        // Only the first character counts: an equals sign further on changes nothing.
        QTest::newRow("formula in the middle") << u"a=b"_s << u""_s << u"a=b"_s;
        QTest::newRow("account") << u"Weekly"_s << u"=cmd"_s << u"Weekly"_s;
    }

    void csvKeepsTextAsText()
    {
        QFETCH(QString, name);
        QFETCH(QString, account);
        QFETCH(QString, fields);
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(
            QDateTime::currentDateTimeUtc().addSecs(-60).toMSecsSinceEpoch(), Qt::UTC);
        // The id starts with a minus and both numbers are negative, so one row shows that text is
        // guarded and numbers are not.
        seed(u"codex"_s, {QuotaReading{u"-id"_s, name, -5, -1.5, std::nullopt, std::nullopt}}, at, account);
        const Run csv = quotaglass({u"history"_s, u"--csv"_s});
        QCOMPARE(csv.exitCode, 0);
        const QStringList lines = QString::fromUtf8(csv.out).split(u"\r\n"_s, Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        // Numbers stay numbers, signs and all; the id and the account are text.
        QCOMPARE(lines[1],
                 u"codex,'-id,%1,%2,-5,-1.5,,,%3"_s.arg(fields, at.toString(u"yyyy-MM-ddTHH:mm:ss.zzz'Z'"_s),
                                                        account.isEmpty() ? QString() : u"'"_s + account));
    }

    void accountsOfAnUnmigratedFile()
    {
        QDir().mkpath(QFileInfo(historyPath()).path());
        QVERIFY(QFile::copy(QString::fromLocal8Bit(qgetenv("QUOTAGLASS_TEST_FIXTURES")) +
                                u"/history-schema2.sqlite3"_s,
                            historyPath()));
        // The later seed() calls write to this copy, so it needs write permission whatever the
        // fixture's own mode is.
        QVERIFY(QFile::setPermissions(historyPath(), QFile::ReadOwner | QFile::WriteOwner));
        // Kept byte by byte, to show afterwards that reading changed nothing in the file.
        const QByteArray before = TestSupport::readAll(historyPath());
        const QJsonArray rows = historyRows({u"--since"_s, u"999d"_s});
        QCOMPARE(rows.size(), 8);
        // Rows from the older file are reported with an empty account, which means the default
        // one.
        for (const QJsonValue &row : rows)
            QCOMPARE(row.toObject().value("account"_L1), QJsonValue(u""_s));
        // An empty --account selects the default account; it does not switch the filter off. The
        // difference shows below, where the same option leaves out the row of a1b2c3d4.
        QCOMPARE(historyRows({u"--since"_s, u"999d"_s, u"--account"_s, u""_s}).size(), 8);
        QCOMPARE(historyRows({u"--since"_s, u"999d"_s, u"--account"_s, u"a1b2c3d4"_s}).size(), 0);
        // Only a reader: the file is not migrated.
        QCOMPARE(TestSupport::readAll(historyPath()), before);

        // Written by this version: a second account beside the default one.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The first write access to the copied file. From here on it must hold the old rows and
        // the new accounts together.
        seed(u"codex"_s, {twoReadings(30).first()}, now.addSecs(-60), u"a1b2c3d4"_s);
        seed(u"codex"_s, {twoReadings(40).first()}, now.addSecs(-50));
        const QJsonArray work = historyRows({u"--account"_s, u"a1b2c3d4"_s});
        QCOMPARE(work.size(), 1);
        QCOMPARE(work[0].toObject().value("account"_L1), QJsonValue(u"a1b2c3d4"_s));
        QCOMPARE(work[0].toObject().value("remainingPercent"_L1), QJsonValue(30));
        // Two rows were just added, but one belongs to the other account, and the fixture's rows
        // fall outside the default window.
        QCOMPARE(historyRows({u"--account"_s, u""_s}).size(), 1);
        // The 8 old rows and the 2 new ones: writing must not lose what was there before.
        QCOMPARE(historyRows({u"--since"_s, u"999d"_s}).size(), 10);
        const Run csv = quotaglass({u"history"_s, u"--csv"_s, u"--account"_s, u"a1b2c3d4"_s});
        QVERIFY(csv.out.trimmed().endsWith(",a1b2c3d4"));
    }

    void aFifoIsNoHistory()
    {
        QDir().mkpath(QFileInfo(historyPath()).path());
        // Opening a FIFO for reading normally blocks until a writer appears. The command has to
        // refuse it promptly, or the 60-second limit in quotaglass() would end it.
        QCOMPARE(::mkfifo(QFile::encodeName(historyPath()).constData(), 0600), 0);
        const Run history = quotaglass({u"history"_s});
        QCOMPARE(history.exitCode, 1);
        QVERIFY2(history.err.endsWith(": not a regular file\n"), history.err.constData());
        useFakeCodexOnly();
        const Run status = quotaglass({u"status"_s, u"--json"_s});
        // A broken history must not cost the user the current readings, so status still succeeds
        // and prints them.
        QCOMPARE(status.exitCode, 0);
        QVERIFY(status.out.contains("\"id\":\"codex\""));
        // The FIFO is still in place: status neither deleted it nor put a regular file there.
        QVERIFY(!QFileInfo(historyPath()).isFile() && QFileInfo::exists(historyPath()));
    }

    void onlyWritersTightenTheMode()
    {
        seed(u"codex"_s, twoReadings(50), QDateTime::currentDateTimeUtc().addSecs(-3600));
        // Loosens the mode by hand, so the test can tell who restores it: the history command
        // leaves 0644 alone and the status command sets 0600.
        QVERIFY(::chmod(QFile::encodeName(historyPath()).constData(), 0644) == 0);
        QCOMPARE(historyRows().size(), 2);
        QCOMPARE(mode(historyPath()), 0644u);
        useFakeCodexOnly();
        QCOMPARE(quotaglass({u"status"_s}).exitCode, 0);
        QCOMPARE(mode(historyPath()), 0600u);
    }

    void statusWritesOnceAndGivesUpOnALock()
    {
        useFakeCodexOnly();
        SqliteResult<HistoryDatabase> holder =
            HistoryDatabase::open(historyPath(), SqliteDatabase::Access::readWrite);
        QVERIFY(holder);
        // BEGIN IMMEDIATE takes SQLite's write lock at once, without any change being made, so the
        // status run finds the file locked.
        QVERIFY(holder->connection().execute("BEGIN IMMEDIATE").has_value());
        const Run locked = quotaglass({u"status"_s, u"--json"_s});
        QCOMPARE(locked.exitCode, 0);
        QVERIFY(locked.out.contains("\"remainingPercent\":75"));
        // The full text is compared, so the message must appear exactly once and with nothing
        // beside it.
        QCOMPARE(QString::fromUtf8(locked.err),
                 notWritten + u"soubor historie drží zamčený jiný proces.\n"_s);
        QVERIFY(holder->connection().execute("COMMIT").has_value());
        // Releasing the lock brings no rows: the readings of the blocked run were given up, not
        // saved for later.
        QCOMPARE(historyRows().size(), 0);
    }

    // A follower without a tray keeps each cycle's readings as it goes, not only when it ends.
    void followWritesEachCycle()
    {
        useFakeCodexOnly();
        QProcess follow;
        follow.setProcessEnvironment(m_environment);
        follow.start(QString::fromLocal8Bit(qgetenv("QUOTAGLASS_BINARY")),
                     {u"status"_s, u"--json"_s, u"--follow"_s});
        // The first line of output proves that one cycle has finished while the process goes on
        // running.
        QVERIFY(follow.waitForReadyRead(30000));
        QVERIFY(follow.readLine().contains("\"remainingPercent\":75"));
        // Each attempt starts another history process, so the rows are seen from outside while the
        // follower is still alive. After termination it would be too late to tell.
        QTRY_COMPARE_WITH_TIMEOUT(historyRows().size(), 2, 20000);
        follow.terminate();
        QVERIFY(follow.waitForFinished(20000));
        // A follower stopped by terminate() must end without complaint.
        QCOMPARE(follow.readAllStandardError(), QByteArray());
    }

    // Commands that fetched at the same instant, even at the same millisecond, each keep their
    // readings; one that cannot says so, and keeps none of them.
    void runsAtOnceKeepTheirReadingsOrSaySo()
    {
        // Large batches make the writes long enough to overlap: ten processes bring up to 40000
        // rows in total.
        constexpr int runs = 10, readings = 4000;
        const QString program = path(u"prefix/bin/quotaglass"_s);
        QDir().mkpath(path(u"prefix/bin"_s));
        QDir().mkpath(path(u"prefix/share/quotaglass"_s));
        // The binary is copied so that the fake helper can sit in the share folder of the same
        // prefix. That is why the runs start this copy and not QUOTAGLASS_BINARY.
        QVERIFY(QFile::copy(qEnvironmentVariable("QUOTAGLASS_BINARY"), program));
        QVERIFY(QFile::copy(TestSupport::fake(u"fake-gemini-helper.mjs"_s),
                            path(u"prefix/share/quotaglass/gemini-quota.mjs"_s)));
        TestSupport::writeFile(path(u"tools/gemini"_s), "#!/bin/sh\n");
        for (const QString &executable : {program, path(u"tools/gemini"_s)})
            QVERIFY(
                QFile::setPermissions(executable, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        {
            QSettings settings(path(u"config/Quotaglass/Quotaglass.conf"_s), QSettings::IniFormat);
            settings.setValue(u"geminiExecutable"_s, path(u"tools/gemini"_s));
            for (const QString &hidden : {u"showCodex"_s, u"showAntigravity"_s, u"showClaude"_s})
                settings.setValue(hidden, false);
        }
        std::vector<std::unique_ptr<QProcess>> processes;
        for (int run = 0; run < runs; ++run) {
            // Each run gets its own copy, because the run number differs and decides which
            // percentages the helper answers.
            QProcessEnvironment environment = m_environment;
            environment.insert(u"FAKE_GEMINI_MODE"_s, u"numbered"_s);
            environment.insert(u"FAKE_GEMINI_RUN"_s, QString::number(run));
            environment.insert(u"FAKE_GEMINI_BUCKETS"_s, QString::number(readings));
            // QProcess can be neither copied nor moved, so the vector holds pointers.
            auto &process = processes.emplace_back(std::make_unique<QProcess>());
            process->setProcessEnvironment(environment);
            process->setStandardOutputFile(QProcess::nullDevice());
            // All runs are started before the first is waited for; waiting inside this loop would
            // put them one after another.
            process->start(program, {u"status"_s, u"--json"_s});
        }
        // Filled in starting order, so the index is the run number used in the checks below.
        QList<QByteArray> said;
        for (const std::unique_ptr<QProcess> &process : processes) {
            QVERIFY(process->waitForFinished(120000));
            QCOMPARE(process->exitCode(), 0);
            said << process->readAllStandardError();
        }

        // Bucket b of run r answered (7 r + b) % 100 percent.
        SqliteResult<HistoryDatabase> database =
            HistoryDatabase::open(historyPath(), SqliteDatabase::Access::readOnly);
        QVERIFY(database);
        const QList<HistoryRow> rows = database->rows({}, {}, QDateTime::fromMSecsSinceEpoch(0)).value();
        // Parentheses give ten zeros. Braces would make a list with the single element 10.
        QList<int> kept(runs);
        for (const HistoryRow &row : rows) {
            // The bucket number stands between the first character and the colon: in x12:y the
            // colon is at 3, so two characters from position 1 give 12.
            const int bucket = row.id.mid(1, row.id.indexOf(u':') - 1).toInt();
            // Rounding absorbs small floating-point errors. A missing percentage becomes -1, which
            // no run can match.
            const int percent = int(std::lround(row.remainingPercent.value_or(-1)));
            // For ten runs the offsets 0, 7, 14 up to 63 all differ, so a row fits at most one
            // run. Bucket 12 with 33 percent belongs to run 3, as 21 + 12 = 33.
            for (int run = 0; run < runs; ++run)
                kept[run] += (run * 7 + bucket) % 100 == percent ? 1 : 0;
        }
        for (int run = 0; run < runs; ++run) {
            // All or nothing: a silent run must have all 4000 readings stored, and one that
            // reported a failure must have none.
            if (said[run].isEmpty())
                QCOMPARE(kept[run], readings);
            else
                QVERIFY2(kept[run] == 0 && said[run].startsWith(notWritten.toUtf8()), said[run].constData());
        }
    }

    void helpNamesTheCommand()
    {
        const Run run = quotaglass({u"--help"_s});
        QVERIFY(run.out.contains("history"));
    }

    void readsWhileAnotherProcessWrites()
    {
        seed(u"codex"_s, twoReadings(99), QDateTime::currentDateTimeUtc().addSecs(-3600));
        // The pipe lets the writer say when its first record is stored, so the reading does not
        // start too early.
        int ready[2];
        QCOMPARE(::pipe(ready), 0);
        const pid_t writer = ::fork();
        QVERIFY(writer >= 0);
        if (writer == 0) {
            ::close(ready[0]);
            // The child opens its own connection after the fork, since an SQLite connection must
            // not be carried into a child process.
            SqliteResult<HistoryDatabase> database =
                HistoryDatabase::open(historyPath(), SqliteDatabase::Access::readWrite);
            // _exit() skips the exit handlers and buffers inherited from the test process. The
            // codes 3, 4 and 5 tell the failed steps apart.
            if (!database)
                ::_exit(3);
            const QDateTime from = QDateTime::currentDateTimeUtc().addSecs(-3000);
            // Runs until it is killed. The percentage changes with every step, because unchanged
            // readings might not be stored again, and each step is one millisecond later.
            for (int step = 0;; ++step) {
                if (!database->record(u"codex"_s, twoReadings(step % 100), from.addMSecs(step)))
                    ::_exit(4);
                if (step == 0 && ::write(ready[1], "x", 1) != 1)
                    ::_exit(5);
            }
        }
        ::close(ready[1]);
        // The parent has closed its own writing end. If the child dies early, read() therefore
        // returns 0 and the check fails instead of waiting forever.
        char byte = 0;
        QCOMPARE(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        qsizetype seen = 0;
        for (int i = 0; i < 15; ++i) {
            const qsizetype rows = historyRows().size();
            // Rows are only added, so a smaller count would mean a reader saw an incomplete state.
            // A failed history run would also show up here as a drop.
            QVERIFY(rows >= seen);
            seen = rows;
        }
        ::kill(writer, SIGKILL);
        int status = 0;
        QCOMPARE(::waitpid(writer, &status, 0), writer);
        // Death by signal proves that the writer was still at work; after an error of its own it
        // would have exited normally.
        QVERIFY(WIFSIGNALED(status));
        // More than the two seeded rows, so the readers really did see data written meanwhile.
        QVERIFY(seen > 2);
    }
};

QUOTAGLASS_REGISTER_TEST(HistoryCommandTest)
#include "HistoryCommandTest.moc"
