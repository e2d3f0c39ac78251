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
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// What one finished run of the program left behind. The two streams are kept apart so that a test
// can demand silence on one while it checks the message on the other.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Between them the two readings fill each optional field once and leave it empty once: the first
// has a percentage, a reset time and a duration but no amount, the second only an amount. The
// comma, quotes and line break in the names exercise CSV quoting and the text table.
QList<QuotaReading> twoReadings(double percent)
{
    return {QuotaReading{u"primary"_s, u"5h, \"rolling\""_s, percent, std::nullopt,
                         QDateTime(QDate(2030, 1, 1), QTime(10, 0), Qt::UTC), 300},
            QuotaReading{u"credits"_s, u"Kredity\nnavíc"_s, std::nullopt, 12.5, std::nullopt, std::nullopt}};
}

} // namespace

// Each test runs the real binary as a child process in m_environment and judges it by its exit
// code and output. Rows get into the history either through `status` or through seed(), which
// writes the same file directly.
class HistoryCommandTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_root;
    QProcessEnvironment m_environment;

    QString path(const QString &relative) const { return m_root->filePath(relative); }
    QString historyPath() const { return path(u"data/Quotaglass/history.sqlite3"_s); }

    Run quotaglass(const QStringList &arguments)
    {
        QProcess process;
        process.setProcessEnvironment(m_environment);
        process.start(QString::fromLocal8Bit(qgetenv("QUOTAGLASS_BINARY")), arguments);
        // A program that cannot start or runs longer than a minute is killed and waited for, so
        // the QProcess is not destroyed with a child still running.
        if (!process.waitForStarted() || !process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
        }
        return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
    }

    QJsonArray historyRows(const QStringList &options = {})
    {
        const Run run = quotaglass(QStringList{u"history"_s, u"--json"_s} + options);
        // On failure QCOMPARE leaves its function with a plain `return;`, which would not compile
        // in one that returns an array. The lambda gives it a void function; the failure still
        // counts against the running test.
        [&] { QCOMPARE(run.exitCode, 0); }();
        return QJsonDocument::fromJson(run.out).object().value("rows"_L1).toArray();
    }

    // Bypasses the program so that a test can choose the time of observation, also one long past.
    void seed(const QString &provider, const QList<QuotaReading> &readings, const QDateTime &at)
    {
        SqliteResult<HistoryDatabase> database =
            HistoryDatabase::open(historyPath(), SqliteDatabase::Access::readWrite);
        QVERIFY(database);
        QVERIFY(database->record(provider, readings, at));
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row. The new folder replaces the
    // last one, which is deleted with its history, and the environment is rebuilt, so a variable
    // one test adds does not reach the next.
    void init()
    {
        m_root = std::make_unique<QTemporaryDir>();
        // Only the home folder is made. The data folder stays absent, which lets a test see
        // whether the program creates it.
        QDir().mkpath(path(u"home"_s));
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(u"HOME"_s, path(u"home"_s));
        m_environment.insert(u"XDG_CONFIG_HOME"_s, path(u"config"_s));
        m_environment.insert(u"XDG_DATA_HOME"_s, path(u"data"_s));
        m_environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path=/nonexistent/bus"_s);
        // Makes the child's local time UTC, whatever the zone of the machine.
        m_environment.insert(u"TZ"_s, u"UTC"_s);
    }

    // Asking for a history that does not exist yet is no error: JSON gives no rows, CSV its header
    // alone, and reading creates neither the database nor its folder.
    void noFileMeansNoRowsAndNoFile()
    {
        QCOMPARE(historyRows(), QJsonArray());
        const Run csv = quotaglass({u"history"_s, u"--csv"_s});
        QCOMPARE(csv.exitCode, 0);
        QCOMPARE(csv.out,
                 "provider,id,name,observedAt,remainingPercent,remainingAmount,resetsAt,durationMinutes\r\n");
        QVERIFY(!QFile::exists(historyPath()));
        QVERIFY(!QDir(path(u"data/Quotaglass"_s)).exists());
    }

    void statusWritesByTheSameRule()
    {
        const QString codex = path(u"tools/codex"_s);
        QDir().mkpath(path(u"tools"_s));
        QVERIFY(QFile::copy(TestSupport::fake(u"fake-codex"_s), codex));
        QVERIFY(QFile::setPermissions(codex, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        {
            // QSettings writes its file at the latest when destroyed, so this block must end
            // before the program starts. With the other providers hidden, the two rows expected
            // below can only be Codex's.
            QSettings settings(path(u"config/Quotaglass/Quotaglass.conf"_s), QSettings::IniFormat);
            settings.setValue(u"codexExecutable"_s, codex);
            for (const QString &hidden : {u"showAntigravity"_s, u"showClaude"_s, u"showGemini"_s})
                settings.setValue(hidden, false);
        }
        m_environment.insert(u"FAKE_CODEX_MODE"_s, u"normal"_s);
        QCOMPARE(quotaglass({u"status"_s}).exitCode, 0);
        const QJsonArray first = historyRows();
        QCOMPARE(first.size(), 2);
        QCOMPARE(first[0].toObject().value("provider"_L1).toString(), u"codex"_s);
        QCOMPARE(first[0].toObject().value("remainingPercent"_L1).toDouble(), 75.0);
        // Unchanged a moment later: nothing new.
        QCOMPARE(quotaglass({u"status"_s, u"--json"_s}).exitCode, 0);
        QCOMPARE(historyRows().size(), 2);
    }

    void formats()
    {
        const QDateTime at = QDateTime::currentDateTimeUtc().addSecs(-600);
        const QDateTime stamp = QDateTime::fromMSecsSinceEpoch(at.toMSecsSinceEpoch(), Qt::UTC);
        seed(u"claude"_s, twoReadings(41.5), stamp);
        const QString time = stamp.toString(u"yyyy-MM-ddTHH:mm:ss.zzz'Z'"_s);

        const QJsonArray rows = historyRows();
        QCOMPARE(rows.size(), 2);
        // Comparing the whole object also catches a missing or an extra key.
        QCOMPARE(rows[0].toObject(), (QJsonObject{{u"provider"_s, u"claude"_s},
                                                  {u"id"_s, u"primary"_s},
                                                  {u"name"_s, u"5h, \"rolling\""_s},
                                                  {u"observedAt"_s, time},
                                                  {u"remainingPercent"_s, 41.5},
                                                  {u"remainingAmount"_s, QJsonValue::Null},
                                                  {u"resetsAt"_s, u"2030-01-01T10:00:00.000Z"_s},
                                                  {u"durationMinutes"_s, 300}}));
        // A missing key would give Undefined, which does not equal Null, so this also proves that
        // the key is written.
        QCOMPARE(rows[1].toObject().value("remainingPercent"_L1), QJsonValue(QJsonValue::Null));
        QCOMPARE(rows[1].toObject().value("remainingAmount"_L1), QJsonValue(12.5));

        const Run csv = quotaglass({u"history"_s, u"--csv"_s});
        QCOMPARE(csv.exitCode, 0);
        // Quotes inside a quoted field are doubled: 5h, "rolling" becomes "5h, ""rolling""". Rows
        // end in CRLF while the line break within a name stays a bare LF, and missing values are
        // empty fields.
        QCOMPARE(QString::fromUtf8(csv.out),
                 u"provider,id,name,observedAt,remainingPercent,remainingAmount,resetsAt,durationMinutes\r\n"
                 u"claude,primary,\"5h, \"\"rolling\"\"\",%1,41.5,,2030-01-01T10:00:00.000Z,300\r\n"
                 u"claude,credits,\"Kredity\nnavíc\",%1,,12.5,,\r\n"_s.arg(time));

        const Run text = quotaglass({u"history"_s});
        QCOMPARE(text.exitCode, 0);
        const QStringList lines = QString::fromUtf8(text.out).split(u'\n', Qt::SkipEmptyParts);
        // The header and two rows. A line break printed raw from the second name would make it
        // four.
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].startsWith(u"provider  id       name"_s));
        // Columns line up, and the name's line break stays out of the terminal.
        QCOMPARE(lines[1].indexOf(time), lines[0].indexOf(u"observedAt"_s));
        QCOMPARE(lines[2].indexOf(time), lines[0].indexOf(u"observedAt"_s));
        QVERIFY(lines[2].contains(u"Kredity\uFFFDnavíc"_s));
    }

    void providerAndSince()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        seed(u"gemini"_s, {twoReadings(10).first()}, now.addDays(-8));
        seed(u"gemini"_s, {twoReadings(20).first()}, now.addSecs(-2 * 3600));
        seed(u"codex"_s, {twoReadings(30).first()}, now.addSecs(-30 * 60));
        // The readings are 8 days, 2 hours and 30 minutes old. Without --since the oldest is left
        // out; 90m keeps only the last, 9d all three, and 3h with gemini only the one from 2 hours
        // ago.
        QCOMPARE(historyRows().size(), 2);
        QCOMPARE(historyRows({u"--since"_s, u"90m"_s}).size(), 1);
        QCOMPARE(historyRows({u"--since"_s, u"9d"_s}).size(), 3);
        QCOMPARE(historyRows({u"--since"_s, u"3h"_s, u"--provider"_s, u"gemini"_s}).size(), 1);
        QCOMPARE(historyRows({u"--provider"_s, u"claude"_s}).size(), 0);
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("duration without unit") << QStringList{u"--since"_s, u"7"_s};
        QTest::newRow("zero duration") << QStringList{u"--since"_s, u"0d"_s};
        QTest::newRow("weeks") << QStringList{u"--since"_s, u"2w"_s};
        QTest::newRow("fraction") << QStringList{u"--since"_s, u"1.5h"_s};
        // Joined with an equals sign so that -1d is taken as the value of --since and not as
        // options of its own.
        QTest::newRow("negative") << QStringList{u"--since=-1d"_s};
        QTest::newRow("unknown provider") << QStringList{u"--provider"_s, u"Codex"_s};
        QTest::newRow("two formats") << QStringList{u"--json"_s, u"--csv"_s};
        QTest::newRow("unknown option") << QStringList{u"--all"_s};
        QTest::newRow("extra argument") << QStringList{u"codex"_s};
    }

    void usageErrors()
    {
        QFETCH(QStringList, arguments);
        const Run run = quotaglass(QStringList{u"history"_s} + arguments);
        QCOMPARE(run.exitCode, 2);
        QVERIFY(run.out.isEmpty());
        QVERIFY(run.err.startsWith("quotaglass history: "));
    }

    void helpNamesTheCommand()
    {
        const Run run = quotaglass({u"--help"_s});
        QVERIFY(run.out.contains("history"));
    }

    // A child process records without pause while the program reads the same file again and again.
    // Each read must succeed and find no fewer rows than the one before.
    void readsWhileAnotherProcessWrites()
    {
        seed(u"codex"_s, twoReadings(99), QDateTime::currentDateTimeUtc().addSecs(-3600));
        int ready[2];
        QCOMPARE(::pipe(ready), 0);
        const pid_t writer = ::fork();
        QVERIFY(writer >= 0);
        // The child must not return into the test runner it holds a copy of, so it leaves only by
        // _exit, which skips exit handlers, or by being killed.
        if (writer == 0) {
            ::close(ready[0]);
            SqliteResult<HistoryDatabase> database =
                HistoryDatabase::open(historyPath(), SqliteDatabase::Access::readWrite);
            if (!database)
                ::_exit(3);
            // Starts after the seeded hour-old readings and moves on one millisecond a step, so
            // times keep rising. The percentage differs from the previous one at each step, also
            // where it wraps from 99 to 0.
            const QDateTime from = QDateTime::currentDateTimeUtc().addSecs(-3000);
            for (int step = 0;; ++step) {
                if (!database->record(u"codex"_s, twoReadings(step % 100), from.addMSecs(step)))
                    ::_exit(4);
                // Tells the parent that the first record is stored, so its reads do not start
                // before the writer is at work.
                if (step == 0 && ::write(ready[1], "x", 1) != 1)
                    ::_exit(5);
            }
        }
        ::close(ready[1]);
        char byte = 0;
        // The parent has closed its own writing end, so if the child dies early this read returns
        // 0 and fails the test instead of blocking.
        QCOMPARE(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        qsizetype seen = 0;
        for (int i = 0; i < 15; ++i) {
            const qsizetype rows = historyRows().size();
            QVERIFY(rows >= seen);
            seen = rows;
        }
        ::kill(writer, SIGKILL);
        int status = 0;
        QCOMPARE(::waitpid(writer, &status, 0), writer);
        // A writer that had stopped on its own with code 3, 4 or 5 would show here as exited, not
        // signalled.
        QVERIFY(WIFSIGNALED(status));
        // The seed alone gives two rows, so more means the reads saw what the other process wrote.
        QVERIFY(seen > 2);
    }
};

// The program runs in child processes, so the test itself needs no display.
QTEST_GUILESS_MAIN(HistoryCommandTest)
#include "HistoryCommandTest.moc"
