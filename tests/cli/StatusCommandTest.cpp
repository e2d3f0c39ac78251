// SPDX-License-Identifier: MIT
// The program end to end, `quotaglass status` above all and the tray app where the whole process
// matters: the real program and connectors against fake peers, under a throw-away HOME and XDG
// folders.
#include "TestSupport.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Puts a runnable copy at `to`, making its folder first. The mode is set outright to 0755,
// whatever the source had, so the copy can also be started by another user, as coreDumpsAreOff
// needs. A failed QVERIFY in here leaves just this helper: the test is marked as failed, but the
// caller carries on.
void copyExecutable(const QString &from, const QString &to)
{
    QDir().mkpath(QFileInfo(to).path());
    // QFile::copy refuses to write over an existing file.
    QFile::remove(to);
    QVERIFY(QFile::copy(from, to));
    QVERIFY(QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                          QFile::ExeOther));
}

// The defaults describe a program that did not even start: exit code -1 and CrashExit match none
// of the codes 0, 1 and 2 the tests ask for.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
};

// Processes of process group `group` that still run (zombies only wait to be reaped).
QList<qint64> groupMembers(qint64 group)
{
    QList<qint64> members;
    for (const QString &entry : QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // A process may end between the listing and this read. An empty text splits into one empty
        // field, which the size check below rejects.
        const QByteArray stat = TestSupport::readAll(u"/proc/"_s + entry + u"/stat"_s);
        // The second field of stat is the program's name in parentheses and may itself hold spaces
        // or ')', so the split starts after the last ')'. From "12 (a) b) S 1 12 ..." that leaves
        // "S", "1", "12": state, parent and process group.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2 && fields[0] != "Z" && fields[2].toLongLong() == group)
            members << entry.toLongLong();
    }
    return members;
}

} // namespace

// Each test function, and each data row, runs the real binaries in a new folder: init builds a
// small installation, a home and an environment in it, the test changes the fakes' behaviour
// through that environment and starts the program, and cleanup fails the test if a process from
// the folder is still there. Just the fake Claude server and its log are shared by the whole run,
// so a test picks the server's answer by the URL it hands to the program. Most tests go through
// quotaglass(), which waits for the end; those that must act on a running program hold their own
// QProcess.
class StatusCommandTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_root;
    QTemporaryDir m_serverFolder; // the fake Claude server's log, for the whole run
    QProcess m_claudeServer;
    // Ends in a slash; setMode appends the name of the case to be served.
    QString m_claudeBase;
    // Rebuilt by init, so what one test sets does not reach the next.
    QProcessEnvironment m_environment;

    QString claudeLog() const { return m_serverFolder.filePath(u"requests.log"_s); }

    // Valid from init on, which creates m_root; the folder is a different one for each test.
    QString path(const QString &relative) const { return m_root->filePath(relative); }

    // Runs with m_environment as it is at the moment of the call, so setMode and other changes
    // have to come first.
    Run quotaglass(const QStringList &arguments, const QByteArray &input = {})
    {
        return quotaglass(arguments, m_environment, input);
    }

    // Runs the program to its end and collects both outputs. The limit of 60 seconds leaves room
    // for the program's own 15 second limit on a silent Codex; a program that exceeds it is killed
    // and shows up as CrashExit.
    Run quotaglass(const QStringList &arguments, const QProcessEnvironment &environment,
                   const QByteArray &input = {})
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(path(u"prefix/bin/quotaglass"_s), arguments);
        // Gives the defaults of Run, which no test takes for success.
        if (!process.waitForStarted())
            return {};
        process.write(input);
        // The input ends here, also when it is empty, so a program that reads to the end of its
        // input does not wait for more. QProcess still delivers what was written before it closes
        // the channel.
        process.closeWriteChannel();
        if (!process.waitForFinished(60000)) {
            process.kill();
            // Waits for the killed process to be gone, so that its exit status is known below and
            // cleanup does not find it.
            process.waitForFinished();
        }
        return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError(),
                process.exitStatus()};
    }

    // The tray app runs here too, on the offscreen platform, with its single-instance socket in
    // this test's own folder.
    QProcessEnvironment trayEnvironment() const
    {
        // A copy: what callers add to it stays out of m_environment, and a later setMode does not
        // reach it.
        QProcessEnvironment environment = m_environment;
        QDir().mkpath(path(u"tmp"_s));
        environment.insert(u"TMPDIR"_s, path(u"tmp"_s));
        // Otherwise the program would be given the runtime folder of the user who runs the tests,
        // shared with that user's own programs.
        environment.remove(u"XDG_RUNTIME_DIR"_s);
        return environment;
    }

    // Runs `status --json` and parses the output. Output that is no JSON object gives an empty
    // object, on which the callers' comparisons then fail.
    QJsonObject statusJson()
    {
        const Run run = quotaglass({u"status"_s, u"--json"_s});
        // QCOMPARE returns without a value on failure, which a function returning QJsonObject
        // cannot do; the lambda takes that return. The failure is recorded and the parsing below
        // still runs.
        [&] { QCOMPARE(run.exitCode, 0); }();
        return QJsonDocument::fromJson(run.out).object();
    }

    // An unknown id gives an empty object. Its fields are then undefined, not null, so a check
    // such as `value("error").isNull()` fails too: it asks for a key that is there and holds null.
    static QJsonObject provider(const QJsonObject &status, const QString &id)
    {
        for (const QJsonValue &entry : status.value("providers"_L1).toArray()) {
            if (entry.toObject().value("id"_L1).toString() == id)
                return entry.toObject();
        }
        return {};
    }

    // Flattens the readings to "id percent" pairs in their given order, so one comparison covers
    // ids, values, count and order: "five_hour 75, seven_day 39.5". A percentage that is missing
    // or no number shows as -1.
    static QString readingsOf(const QJsonObject &provider)
    {
        QStringList parts;
        for (const QJsonValue &reading : provider.value("readings"_L1).toArray()) {
            const QJsonObject object = reading.toObject();
            parts << object.value("id"_L1).toString() + u' ' +
                         QString::number(object.value("remainingPercent"_L1).toDouble(-1));
        }
        return parts.join(u", "_s);
    }

    // Processes still running from this test's own files, which no run may leave behind.
    QStringList leftovers() const
    {
        QStringList found;
        for (const QString &pid : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
            // Entries of /proc that are no processes have no such file and are passed over. A
            // zombie has an empty command line, so it does not count as left running.
            QFile cmdline(u"/proc/"_s + pid + u"/cmdline"_s);
            // Works because init copies the programs and fakes into m_root, so their command lines
            // carry its path, which no other test's processes share.
            if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(m_root->path().toUtf8()))
                found << pid;
        }
        return found;
    }

    // Chooses how the three fakes behave in the runs that follow. Antigravity has no mode here: it
    // has data once a test has connected it and fed its bridge.
    void setMode(const QByteArray &codex, const QByteArray &gemini, const QString &claudeCase)
    {
        m_environment.insert(u"FAKE_CODEX_MODE"_s, QString::fromLatin1(codex));
        m_environment.insert(u"FAKE_GEMINI_MODE"_s, QString::fromLatin1(gemini));
        m_environment.insert(u"QUOTAGLASS_CLAUDE_API_BASE_URL"_s, m_claudeBase + claudeCase);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The server is started once, as its answer depends on the requested path and not on state
        // set up for a test.
        m_claudeServer.start(
            u"python3"_s, {TestSupport::fake(u"claude-usage-server.py"_s), u"plain"_s, u"-"_s, claudeLog()});
        // The first line the server prints is read as its port, so no URL can be built before it
        // has arrived. A line "41235" gives a base ending in ":41235/", and setMode("normal",
        // "ok", "ok") one ending in ":41235/ok".
        QVERIFY(m_claudeServer.waitForReadyRead(20000));
        m_claudeBase =
            u"http://127.0.0.1:%1/"_s.arg(QString::fromLatin1(m_claudeServer.readLine().trimmed()));
    }

    void cleanupTestCase()
    {
        m_claudeServer.kill();
        m_claudeServer.waitForFinished();
    }

    // Runs before each test function and each data row. The order matters at the start: path()
    // needs the new m_root, and the copies need path().
    void init()
    {
        // Assigning the new folder deletes the previous test's one with its content; cleanup has
        // by then waited for the processes that ran from it.
        m_root = std::make_unique<QTemporaryDir>();
        // The program with a fake Gemini helper among its files; the fakes copied in, so that what
        // runs from them can be told apart from other tests' processes.
        copyExecutable(QString::fromLocal8Bit(qgetenv("QUOTAGLASS_BINARY")),
                       path(u"prefix/bin/quotaglass"_s));
        copyExecutable(QString::fromLocal8Bit(qgetenv("QUOTAGLASS_TRAY_BINARY")),
                       path(u"prefix/bin/quotaglass-tray"_s));
        copyExecutable(QString::fromLocal8Bit(qgetenv("QUOTAGLASS_HTTPS_BINARY")),
                       path(u"prefix/libexec/quotaglass/quotaglass-https"_s));
        // The fake is stored under the name gemini-quota.mjs in the installed program's share
        // folder.
        copyExecutable(TestSupport::fake(u"fake-gemini-helper.mjs"_s),
                       path(u"prefix/share/quotaglass/gemini-quota.mjs"_s));
        copyExecutable(TestSupport::fake(u"fake-codex"_s), path(u"tools/codex"_s));
        // The Codex fake under a second name, so that the geminiExecutable setting below names an
        // executable that exists.
        copyExecutable(TestSupport::fake(u"fake-codex"_s), path(u"tools/gemini"_s));
        // Found through CLAUDE_CONFIG_DIR, which is set to this folder below.
        TestSupport::writeFile(path(u"claude/.credentials.json"_s),
                               R"({"claudeAiOauth":{"accessToken":"sk-test-token"}})");
        QDir().mkpath(path(u"home/.gemini/antigravity-cli"_s)); // the Antigravity CLI is installed

        // Starts from the real environment, so PATH and the like still work for the scripts, and
        // then redirects each place where the user's own files would be read or changed.
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(u"HOME"_s, path(u"home"_s));
        m_environment.insert(u"XDG_CONFIG_HOME"_s, path(u"config"_s));
        m_environment.insert(u"XDG_DATA_HOME"_s, path(u"data"_s));
        m_environment.insert(u"CLAUDE_CONFIG_DIR"_s, path(u"claude"_s));
        // No socket is there, so the program cannot reach the session bus of the user who runs the
        // tests.
        m_environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path=/nonexistent/bus"_s);
        // QSettings writes its values at the latest when it is destroyed, here at the end of init
        // and so before a test starts the program.
        QSettings settings(path(u"config/Quotaglass/Quotaglass.conf"_s), QSettings::IniFormat);
        settings.setValue(u"codexExecutable"_s, path(u"tools/codex"_s));
        settings.setValue(u"geminiExecutable"_s, path(u"tools/gemini"_s));
        setMode("normal", "ok", u"ok"_s);
    }

    void cleanup()
    {
        // Ended processes may take a moment to vanish from /proc, so this looks again up to 50
        // times, 20 ms apart: about one second before what remains counts as left behind.
        QStringList left = leftovers();
        for (int i = 0; i < 50 && !left.isEmpty(); ++i) {
            QTest::qWait(20);
            left = leftovers();
        }
        QVERIFY2(left.isEmpty(), qPrintable(u"left running: "_s + left.join(u' ')));
    }

    void allFourProviders()
    {
        // Antigravity: connected through the program, then fed one event by its own bridge script.
        const Run connect = quotaglass({u"antigravity"_s, u"connect"_s});
        QCOMPARE(connect.exitCode, 0);
        QCOMPARE(QString::fromUtf8(connect.out).trimmed(),
                 u"Propojení nastaveno. Restartuj Antigravity CLI; data se objeví po další události."_s);
        // The command is taken from the settings file that connect wrote and handed to a shell, so
        // the test covers the quoting in the file as well as the script itself.
        QFile settingsFile(path(u"home/.gemini/antigravity-cli/settings.json"_s));
        QVERIFY(settingsFile.open(QIODevice::ReadOnly));
        const QString command = QJsonDocument::fromJson(settingsFile.readAll())
                                    .object()
                                    .value("statusLine"_L1)
                                    .toObject()
                                    .value("command"_L1)
                                    .toString();
        QProcess shell;
        shell.setProcessEnvironment(m_environment);
        shell.start(u"/bin/sh"_s, {u"-c"_s, command});
        QVERIFY(shell.waitForStarted());
        // The fraction 0.2 comes back below as the reading "gemini-3-pro 20", and the plan tier as
        // the provider's detail.
        shell.write(R"({"plan_tier":"Ultra","quota":{"gemini-3-pro":{"remaining_fraction":0.2}}})");
        shell.closeWriteChannel();
        QVERIFY(shell.waitForFinished());
        // What the bridge prints is the text for the CLI's status line.
        QCOMPARE(shell.readAllStandardOutput(), "Quotaglass • quotas");

        const QJsonObject status = statusJson();
        QCOMPARE(readingsOf(provider(status, u"codex"_s)), u"codex-primary 75, codex-secondary 40"_s);
        QCOMPARE(readingsOf(provider(status, u"antigravity"_s)), u"gemini-3-pro 20"_s);
        QCOMPARE(provider(status, u"antigravity"_s).value("detail"_L1).toString(), u"Ultra"_s);
        QCOMPARE(readingsOf(provider(status, u"claude"_s)), u"five_hour 75, seven_day 39.5"_s);
        QCOMPARE(readingsOf(provider(status, u"gemini"_s)), u"gemini-2.5-pro:REQUESTS 40"_s);
        // The figures agree with each provider's lowest reading, rounded: Codex has 75 and 40 and
        // shows 40, Claude has 75 and 39.5 and shows 40.
        QCOMPARE(status.value("summary"_L1).toString(), u"C 40% · A 20% · Cl 40% · G 40%"_s);

        QStringList ids;
        // UTC with exactly three digits of milliseconds, anchored at both ends so that nothing may
        // stand around it.
        const QRegularExpression instant(u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"_s);
        for (const QJsonValue &entry : status.value("providers"_L1).toArray()) {
            const QJsonObject object = entry.toObject();
            ids << object.value("id"_L1).toString();
            QVERIFY(object.value("visible"_L1).toBool());
            QVERIFY(object.value("error"_L1).isNull());
            QVERIFY(instant.match(object.value("observedAt"_L1).toString()).hasMatch());
        }
        // Checks the order as well as the set. The extra parentheses keep the commas inside the
        // braces from being taken for further macro arguments.
        QCOMPARE(ids, (QStringList{u"codex"_s, u"antigravity"_s, u"claude"_s, u"gemini"_s}));
        const QJsonObject primary =
            provider(status, u"codex"_s).value("readings"_L1).toArray().first().toObject();
        QCOMPARE(primary.value("resetsAt"_L1).toString(), u"2026-01-01T00:00:00.000Z"_s);
        QCOMPARE(primary.value("durationMinutes"_L1).toInteger(), 300);
        // An amount the provider does not give must be written as null, neither left out nor set
        // to 0.
        QVERIFY(primary.value("remainingAmount"_L1).isNull());

        const Run plain = quotaglass({u"status"_s});
        QCOMPARE(plain.exitCode, 0);
        const QString text = QString::fromUtf8(plain.out);
        QVERIFY2(text.startsWith(u"OpenAI Codex\n  Codex · 5 h · 75 % zbývá · Obnovení: "_s),
                 qPrintable(text));
        // The id gemini-3-pro is shown as a readable name, with the plan tier on a line of its own
        // after the readings.
        QVERIFY(text.contains(u"\nAntigravity CLI\n  Gemini 3 pro · 20 % zbývá\n  Ultra\n"_s));
        QVERIFY(text.endsWith(u"C 40% · A 20% · Cl 40% · G 40%\n"_s));

        const Run waybar = quotaglass({u"status"_s, u"--waybar"_s});
        const QJsonObject module = QJsonDocument::fromJson(waybar.out).object();
        QCOMPARE(module.value("text"_L1).toString(), u"C 40% · A 20% · Cl 40% · G 40%"_s);
        QCOMPARE(module.value("class"_L1).toString(), u"warning"_s);
        // The lowest reading of all four providers, Antigravity's 20.
        QCOMPARE(module.value("percentage"_L1).toInt(), 20);
        // The tooltip is the plain text without its last newline. The two come from separate runs,
        // so a line that changed with the clock would make this comparison fail now and then.
        QCOMPARE(module.value("tooltip"_L1).toString() + u'\n', text);

        const Run disconnect = quotaglass({u"antigravity"_s, u"disconnect"_s});
        QCOMPARE(disconnect.exitCode, 0);
        QCOMPARE(QString::fromUtf8(disconnect.out).trimmed(), u"Propojení Antigravity bylo vypnuto."_s);
    }

    void paceOfTheWindowsWithAReset()
    {
        // 150 minutes in seconds. The Codex window lasts 300 minutes, so half of it is over when
        // the program asks.
        m_environment.insert(u"FAKE_CODEX_RESET_IN"_s, QString::number(150 * 60));
        setMode("normal", "ok", u"halfway"_s);
        const QJsonObject status = statusJson();
        // Returns the QJsonValue itself, not an object, so that a pace of null can be told from a
        // missing one.
        const auto paceOf = [&](const QString &providerId, int index) {
            return provider(status, providerId)
                .value("readings"_L1)
                .toArray()
                .at(index)
                .toObject()
                .value("pace"_L1);
        };
        // Codex: 25 % used half way through 5 hours; its weekly window has no reset.
        const QJsonObject codex = paceOf(u"codex"_s, 0).toObject();
        QCOMPARE(codex.value("state"_L1).toString(), u"lasts"_s);
        // Half way through, an even pace would leave 50 %. The tolerance of 1 is worth 3 minutes
        // of a 300 minute window and covers the time the run takes.
        QVERIFY(qAbs(codex.value("plannedRemainingPercent"_L1).toDouble() - 50) < 1);
        QVERIFY(codex.value("projectedExhaustionAt"_L1).isNull());
        QCOMPARE(paceOf(u"codex"_s, 1).type(), QJsonValue::Null);
        // Claude: 90 % used half way runs out about 17 minutes from now; 40 % of the week lasts.
        const QJsonObject fiveHours = paceOf(u"claude"_s, 0).toObject();
        QCOMPARE(fiveHours.value("state"_L1).toString(), u"runsOut"_s);
        const QDateTime exhaustion =
            QDateTime::fromString(fiveHours.value("projectedExhaustionAt"_L1).toString(), Qt::ISODateWithMs);
        // Without the Z the text would be parsed as local time, and the minutes below would be off
        // by the zone's offset.
        QVERIFY(fiveHours.value("projectedExhaustionAt"_L1).toString().endsWith(u'Z'));
        // 90 % in 150 minutes is 0.6 % a minute, so the last 10 % take 1000 seconds, which the
        // whole-number division turns into 16. The lower bound of 14 allows for a slow run.
        const qint64 minutesLeft = QDateTime::currentDateTimeUtc().secsTo(exhaustion) / 60;
        QVERIFY2(minutesLeft >= 14 && minutesLeft <= 17, qPrintable(QString::number(minutesLeft)));
        QCOMPARE(paceOf(u"claude"_s, 1).toObject().value("state"_L1).toString(), u"lasts"_s);
        // Gemini's buckets have no window length.
        QCOMPARE(paceOf(u"gemini"_s, 0).type(), QJsonValue::Null);

        const Run plain = quotaglass({u"status"_s});
        const QString text = QString::fromUtf8(plain.out);
        // The deeper indent puts the pace line under the reading it belongs to.
        QVERIFY2(text.contains(u"\n    Vydrží do obnovení\n"_s), qPrintable(text));
        // Stops after the first digit, so that 14 minutes match as well as 17.
        QVERIFY2(text.contains(u"\n    Při tomto tempu dojde za 1"_s), qPrintable(text));
        const QJsonObject module =
            QJsonDocument::fromJson(quotaglass({u"status"_s, u"--waybar"_s}).out).object();
        // Running out within the hour is critical although 10 % is left.
        QCOMPARE(module.value("class"_L1).toString(), u"critical"_s);
        QVERIFY(module.value("tooltip"_L1).toString().contains(u"Při tomto tempu dojde za"_s));
    }

    // Three providers fail in different ways and the fourth is not connected in the new home. Each
    // keeps its own message, and the command as a whole still exits with 0, which statusJson
    // checks.
    void failuresAreReportedPerProvider()
    {
        setMode("error", "code:authentication", u"500"_s);
        const QJsonObject status = statusJson();
        // The part after "Codex: " is the fake's own text, passed on; the messages for the others
        // are the program's.
        QCOMPARE(provider(status, u"codex"_s).value("error"_L1).toString(), u"Codex: not signed in"_s);
        QCOMPARE(provider(status, u"antigravity"_s).value("error"_L1).toString(),
                 u"Antigravity CLI ještě není propojeno."_s);
        QCOMPARE(provider(status, u"claude"_s).value("error"_L1).toString(),
                 u"Kvóty Claude se nyní nepodařilo načíst."_s);
        QCOMPARE(provider(status, u"gemini"_s).value("error"_L1).toString(),
                 u"Spusť v terminálu gemini a přihlas se přes Google účet (ne API klíčem)."_s);
        QCOMPARE(status.value("summary"_L1).toString(), u"C — · A — · Cl — · G —"_s);
    }

    // A bar shows no gauge and no colour of its own for nothing known.
    void waybarWithoutAnyReading()
    {
        setMode("error", "code:authentication", u"500"_s);
        const Run run = quotaglass({u"status"_s, u"--waybar"_s});
        QCOMPARE(run.exitCode, 0);
        const QJsonObject module = QJsonDocument::fromJson(run.out).object();
        QCOMPARE(module.value("text"_L1).toString(), u"C — · A — · Cl — · G —"_s);
        QCOMPARE(module.value("class"_L1).toString(), u"unknown"_s);
        // The key itself must be absent: a null or a 0 would still be something for the bar to
        // draw.
        QVERIFY2(!module.contains("percentage"_L1), run.out.constData());
    }

    void childrenThatHangAreStopped()
    {
        // Both fakes ignore the termination request; the command still ends and leaves nothing.
        setMode("ignore-term", "ignore-term", u"ok"_s);
        // Takes at least the 15 seconds named in the Codex message. That nothing is left running
        // is checked by cleanup, not here.
        const QJsonObject status = statusJson();
        QCOMPARE(provider(status, u"codex"_s).value("error"_L1).toString(),
                 u"Codex neodpověděl do 15 sekund."_s);
        QCOMPARE(provider(status, u"gemini"_s).value("error"_L1).toString(),
                 u"Gemini CLI vrátilo neplatná nebo příliš velká data."_s);
    }

    void hiddenProviderIsNotFetched()
    {
        // Opens the file init wrote and adds one key; the executables set there stay.
        QSettings settings(path(u"config/Quotaglass/Quotaglass.conf"_s), QSettings::IniFormat);
        settings.setValue(u"showGemini"_s, false);
        // The object lives to the end of the function, so without this the program could start
        // before the value is in the file.
        settings.sync();
        // A helper that does not exit would make a fetch end in an error, so the null error below
        // shows that none was tried.
        setMode("normal", "never-exits", u"ok"_s);
        const QJsonObject status = statusJson();
        const QJsonObject gemini = provider(status, u"gemini"_s);
        QCOMPARE(gemini.value("visible"_L1).toBool(), false);
        QVERIFY(gemini.value("error"_L1).isNull());
        QVERIFY(gemini.value("readings"_L1).toArray().isEmpty());
        // A hidden provider has no part in the summary at all, while Antigravity, visible but not
        // connected, keeps its dash.
        QCOMPARE(status.value("summary"_L1).toString(), u"C 40% · A — · Cl 40%"_s);
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("unknown command") << QStringList{u"bogus"_s};
        QTest::newRow("unknown option") << QStringList{u"--bogus"_s};
        // The toolkit's option and its value come first; the word after them must still be
        // recognised as an unknown command.
        QTest::newRow("unknown command after a toolkit option")
            << QStringList{u"-platform"_s, u"offscreen"_s, u"bogus"_s};
        QTest::newRow("unknown option") << QStringList{u"status"_s, u"--bogus"_s};
        QTest::newRow("both formats") << QStringList{u"status"_s, u"--json"_s, u"--waybar"_s};
        QTest::newRow("extra argument") << QStringList{u"status"_s, u"now"_s};
        QTest::newRow("unknown action") << QStringList{u"antigravity"_s, u"reconnect"_s};
        QTest::newRow("missing action") << QStringList{u"antigravity"_s};
    }

    void usageErrors()
    {
        QFETCH(QStringList, arguments);
        // The tray environment, because arguments wrongly accepted could start the tray app; it
        // would then stay within this test's folder and be killed after the 60 seconds.
        const Run run = quotaglass(arguments, trayEnvironment());
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains("Usage: "), run.err.constData());
        // The usage text belongs on the error output alone, so a script that reads the output gets
        // nothing to misread.
        QCOMPARE(run.out, QByteArray());
    }

    void withoutAUsableDisplay_data()
    {
        // Each entry is NAME=value and is added after the display variables have been removed; an
        // empty list therefore means no display at all.
        QTest::addColumn<QStringList>("variables");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("no display") << QStringList() << "quotaglass: no graphical session here"_ba;
        QTest::newRow("unreachable X display")
            << QStringList{u"DISPLAY=:987"_s} << "quotaglass: the graphical session cannot be reached"_ba;
        QTest::newRow("unknown platform") << QStringList{u"QT_QPA_PLATFORM=no-such-platform"_s}
                                          << "quotaglass: the graphical session cannot be reached"_ba;
    }

    void withoutAUsableDisplay()
    {
        // One line saying so and exit 1, never the toolkit's abort.
        QFETCH(QStringList, variables);
        QFETCH(QByteArray, line);
        QProcessEnvironment environment = trayEnvironment();
        // The platform goes too: a value such as offscreen would let the app start without any
        // display.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(name));
        // Splits at the first '=' and keeps the rest whole: "DISPLAY=:987" gives "DISPLAY" and
        // ":987".
        for (const QString &variable : variables)
            environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
        const Run run = quotaglass({}, environment);
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 1);
        // Exactly one newline, and that at the end, makes it a single line; a further message from
        // the toolkit would add another.
        QVERIFY2(run.err.startsWith(line) && run.err.count('\n') == 1 && run.err.endsWith('\n'),
                 run.err.constData());
    }

    void childGroupsEndWithUs_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // 0 means that no signal is sent and the command ends by itself. The rows with a signal
        // use a Codex that hangs, so the program is still busy when the signal arrives.
        QTest::addColumn<int>("signal");
        QTest::addColumn<QByteArray>("codexMode");
        const QStringList status{u"status"_s, u"--json"_s};
        QTest::newRow("status done") << status << 0 << "holder"_ba;
        QTest::newRow("status, SIGTERM") << status << SIGTERM << "holder-hang"_ba;
        QTest::newRow("status, SIGINT") << status << SIGINT << "holder-hang"_ba;
        QTest::newRow("status, SIGHUP") << status << SIGHUP << "holder-hang"_ba;
        QTest::newRow("tray app, SIGTERM") << QStringList() << SIGTERM << "holder-hang"_ba;
        QTest::newRow("tray app, SIGHUP") << QStringList() << SIGHUP << "holder-hang"_ba;
    }

    void childGroupsEndWithUs()
    {
        // The fake Codex forks a child that keeps its output open; nothing of its group may
        // survive the command or the app, however they end.
        QFETCH(QStringList, arguments);
        QFETCH(int, signal);
        QFETCH(QByteArray, codexMode);
        QProcessEnvironment environment = trayEnvironment();
        const QString groupFile = path(u"codex-group"_s);
        environment.insert(u"FAKE_CODEX_MODE"_s, QString::fromLatin1(codexMode));
        environment.insert(u"FAKE_CODEX_GROUP_FILE"_s, groupFile);
        // Not quotaglass(), which returns after the program has ended; here the signal must arrive
        // while it runs.
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(path(u"prefix/bin/quotaglass"_s), arguments);
        QVERIFY(process.waitForStarted());
        // The trailing newline shows that both ids are written in full; a file read too early
        // could yield half a number.
        QTRY_VERIFY_WITH_TIMEOUT(TestSupport::readAll(groupFile).endsWith('\n'), 20000);
        // "4711 4712\n" gives group 4711 and holder 4712. An id that is missing becomes 0, which
        // the check of the group below rejects.
        const QList<QByteArray> ids = TestSupport::readAll(groupFile).trimmed().split(' ');
        const qint64 group = ids.value(0).toLongLong(), holder = ids.value(1).toLongLong();
        // The fake must lead a group of its own. If it shared the group of the tests, killing that
        // group would end the tests as well.
        QVERIFY(group > 1 && group != qint64(::getpgrp()));
        if (signal) {
            // Shows that the holder is there before the signal, as an empty group afterwards would
            // otherwise prove nothing. Without a signal this is left out, since the command may
            // already be done.
            QVERIFY(groupMembers(group).contains(holder));
            ::kill(pid_t(process.processId()), signal);
        }
        QVERIFY(process.waitForFinished(20000));
        if (signal) {
            QCOMPARE(process.exitStatus(), QProcess::CrashExit); // ended as the signal ends a program
        } else {
            // The holder still has the output open, so the command must use the answer without
            // waiting for the end of that output.
            QCOMPARE(process.exitCode(), 0);
            QCOMPARE(readingsOf(provider(QJsonDocument::fromJson(process.readAllStandardOutput()).object(),
                                         u"codex"_s)),
                     u"codex-primary 75, codex-secondary 40"_s);
        }
        // The group was killed before the program ended; its members may take a moment to go.
        QTRY_VERIFY_WITH_TIMEOUT(groupMembers(group).isEmpty(), 5000);
    }

    void everythingWeMakeIsPrivate()
    {
        // Under umask 000 every folder we make is 0700 and every file we write 0600 (scripts
        // 0700), the user's settings file that connect rewrites among them.
        QProcessEnvironment environment = trayEnvironment();
        // A folder that does not exist yet, so the program has to make it and its mode can be
        // checked. The settings init wrote are in the other folder and do not apply here.
        environment.insert(u"XDG_CONFIG_HOME"_s, path(u"fresh-config"_s));
        const QString settings = path(u"home/.gemini/antigravity-cli/settings.json"_s);
        TestSupport::writeFile(settings, R"({"theme":"dark"})");
        // Starts as 0644, so the 0600 expected at the end can come only from the rewrite by
        // connect.
        QVERIFY(QFile::setPermissions(settings, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                    QFile::ReadOther));
        // The shell sets the umask in the child alone and then replaces itself with the program:
        // `$0` is its path and `$@` its arguments. Because of exec the process id stays the same,
        // so the SIGTERM below reaches the program and not a shell around it.
        const auto start = [&](QProcess &process, const QStringList &arguments) {
            process.setProcessEnvironment(environment);
            process.start(u"/bin/sh"_s, QStringList{u"-c"_s, u"umask 000; exec \"$0\" \"$@\""_s,
                                                    path(u"prefix/bin/quotaglass"_s)} +
                                            arguments);
        };
        // connect must have run before the next step, which starts the bridge script it installs.
        for (const QStringList &arguments :
             {QStringList{u"status"_s, u"--json"_s}, QStringList{u"antigravity"_s, u"connect"_s}}) {
            QProcess command;
            start(command, arguments);
            QVERIFY(command.waitForFinished(60000));
            QCOMPARE(command.exitCode(), 0);
        }
        QProcess bridge;
        bridge.setProcessEnvironment(environment);
        // The script is called by its path and not passed to sh, so it has to be executable.
        bridge.start(u"/bin/sh"_s,
                     {u"-c"_s, u"umask 000; \"$0\""_s, path(u"data/Quotaglass/statusline-bridge.sh"_s)});
        bridge.write(R"({"quota":{"m":{"remaining_fraction":0.5}}})");
        bridge.closeWriteChannel();
        QVERIFY(bridge.waitForFinished(20000));
        // Makes sure there is a file from the bridge for the walk below to check.
        QVERIFY(QFileInfo::exists(path(u"data/Quotaglass/antigravity.json"_s)));

        QProcess tray;
        start(tray, {});
        // The autostart entry shows that the app has got through this part of its start; ending it
        // sooner could leave nothing to check.
        QTRY_VERIFY_WITH_TIMEOUT(
            QFileInfo::exists(path(u"fresh-config/autostart/dev.quotaglass.Quotaglass.desktop"_s)), 20000);
        ::kill(pid_t(tray.processId()), SIGTERM);
        QVERIFY(tray.waitForFinished(20000));
        QVERIFY(QFileInfo::exists(path(u"fresh-config/Quotaglass/Quotaglass.conf"_s)));

        // What the test itself made is not ours.
        const QStringList given{
            u"prefix"_s, u"tools"_s, u"claude"_s,       u"config"_s,
            u"tmp"_s,    u"home"_s,  u"home/.gemini"_s, u"home/.gemini/antigravity-cli"_s};
        QStringList wrong;
        // Hidden and System bring in dot files as well as sockets, FIFOs and broken links, which a
        // plain listing leaves out.
        QDirIterator entries(m_root->path(),
                             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
        while (entries.hasNext()) {
            const QString entry = entries.next();
            const QString relative = QDir(m_root->path()).relativeFilePath(entry);
            // The folders in `given` are skipped themselves, but what lies in home and tmp is
            // still checked; the other four trees are skipped with all their content.
            if (given.contains(relative) || relative.startsWith(u"prefix/"_s) ||
                relative.startsWith(u"tools/"_s) || relative.startsWith(u"claude/"_s) ||
                relative.startsWith(u"config/"_s))
                continue;
            struct stat status {};
            // lstat looks at the entry itself and does not follow a link to a file elsewhere.
            QCOMPARE(::lstat(QFile::encodeName(entry).constData(), &status), 0);
            // Keeps the set-id and sticky bits too, so 02700 would not pass for 0700.
            const mode_t mode = status.st_mode & 07777;
            const mode_t expected = S_ISDIR(status.st_mode) || relative.endsWith(u".sh"_s) ? 0700 : 0600;
            // Collects each mismatch with its mode in octal, such as "home/file 644", so one
            // failure names them all.
            if (mode != expected)
                wrong << relative + u' ' + QString::number(mode, 8);
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u", "_s)));
    }

    void settingsThatAreNoFile_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("file");
        const QStringList status{u"status"_s, u"--json"_s};
        QTest::newRow("status, the application's file") << status << u"config/Quotaglass/Quotaglass.conf"_s;
        // QSettings also looks in the organisation's file for keys the application's file lacks,
        // so a FIFO there could hold up the start as well.
        QTest::newRow("status, the organisation's file") << status << u"config/Quotaglass.conf"_s;
        QTest::newRow("tray app") << QStringList() << u"config/Quotaglass/Quotaglass.conf"_s;
    }

    void settingsThatAreNoFile()
    {
        // A FIFO where the settings are read: the defaults and a line, without waiting on it.
        QFETCH(QStringList, arguments);
        QFETCH(QString, file);
        // init left a regular file at the application's path, and the FIFO needs that name.
        // Opening a FIFO to read normally blocks until someone writes, and here no one does.
        QFile::remove(path(file));
        QDir().mkpath(QFileInfo(path(file)).path());
        QVERIFY(TestSupport::makeNoRegularFile(u"FIFO"_s, path(file)));
        QProcess process;
        process.setProcessEnvironment(trayEnvironment());
        process.start(path(u"prefix/bin/quotaglass"_s), arguments);
        QVERIFY(process.waitForStarted());
        const QByteArray line = QFile::encodeName(path(file)) + " is not a regular file";
        QByteArray errors;
        // The message may arrive in pieces, so each attempt adds what is new and searches the
        // whole text so far.
        QTRY_VERIFY_WITH_TIMEOUT((errors += process.readAllStandardError()).contains(line), 30000);
        // The tray app does not end by itself; the status command does and needs no signal.
        if (arguments.isEmpty())
            ::kill(pid_t(process.processId()), SIGTERM);
        // It may have ended while its error output was read.
        QTRY_VERIFY_WITH_TIMEOUT(process.state() == QProcess::NotRunning, 30000);
        if (!arguments.isEmpty()) {
            QCOMPARE(process.exitCode(), 0);
            // The odd file costs the user the stored settings but not the answer: the output is
            // still a complete JSON object.
            QVERIFY(QJsonDocument::fromJson(process.readAllStandardOutput()).isObject());
        }
        // Left as it was: the FIFO is the user's, not replaced by our settings.
        QVERIFY(QFileInfo::exists(path(file)) && !QFileInfo(path(file)).isFile());
    }

    void childEndsWhenTheCommandIsKilled()
    {
        // SIGKILL leaves the command no moment to stop anything: the kernel ends its child.
        QProcessEnvironment environment = m_environment;
        const QString groupFile = path(u"codex-group"_s);
        environment.insert(u"FAKE_CODEX_MODE"_s, u"holder-hang"_s);
        environment.insert(u"FAKE_CODEX_GROUP_FILE"_s, groupFile);
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(path(u"prefix/bin/quotaglass"_s), {u"status"_s});
        QVERIFY(process.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(TestSupport::readAll(groupFile).endsWith('\n'), 20000);
        const QList<QByteArray> ids = TestSupport::readAll(groupFile).trimmed().split(' ');
        const qint64 codex = ids.value(0).toLongLong(), holder = ids.value(1).toLongLong();
        // The first id is both the group and the process that leads it, which is the command's
        // direct child.
        QVERIFY(groupMembers(codex).contains(codex));
        process.kill();
        QTRY_VERIFY_WITH_TIMEOUT(process.state() == QProcess::NotRunning, 20000);
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
        // Looks for the leader alone, because the holder may still be in the group. The kill that
        // follows removes it; otherwise cleanup would report it as left running.
        QTRY_VERIFY_WITH_TIMEOUT(!groupMembers(codex).contains(codex), 20000);
        // What the child started itself is beyond our reach once we are gone.
        ::kill(pid_t(holder), SIGKILL);
    }

    void serverTextsAreShownSafely_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");
        // Holds escape, bell, a line break and the one-character control U+009B next to markup. It
        // must stay the same as the text given to the fake in the test function.
        const QString message = u"\x1b]0;owned\x07 A & <b>B</b>\r\nnext\u009b2J"_s;
        // Each control character becomes one U+FFFD, so "\r\n" turns into two and the printable
        // remains of a sequence, such as "]0;owned", stay readable.
        const QString shown = u"\ufffd]0;owned\ufffd A & <b>B</b>\ufffd\ufffdnext\ufffd2J"_s;
        // For the status bar the markup characters are escaped on top of that: "<b>" becomes
        // "&lt;b&gt;".
        const QString markup = u"\n  Codex: \ufffd]0;owned\ufffd A &amp; &lt;b&gt;B&lt;/b&gt;"
                               "\ufffd\ufffdnext\ufffd2J\n"_s;
        QTest::newRow("text") << QStringList{u"status"_s} << u"\n  Codex: "_s + shown + u'\n';
        QTest::newRow("waybar") << QStringList{u"status"_s, u"--waybar"_s} << markup;
        QTest::newRow("json") << QStringList{u"status"_s, u"--json"_s} << u"Codex: "_s + message;
        // Before any command, as scripts of older versions call them.
        QTest::newRow("waybar alone") << QStringList{u"--waybar"_s} << markup;
        QTest::newRow("json alone") << QStringList{u"--json"_s} << u"Codex: "_s + message;
    }

    void serverTextsAreShownSafely()
    {
        // Control characters never reach a terminal, markup never reaches the status bar raw, and
        // the JSON keeps the text exactly.
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        setMode("error", "ok", u"ok"_s);
        m_environment.insert(u"FAKE_CODEX_MESSAGE"_s, u"\x1b]0;owned\x07 A & <b>B</b>\r\nnext\u009b2J"_s);
        const Run run = quotaglass(arguments);
        QCOMPARE(run.exitCode, 0);
        const QString out = QString::fromUtf8(run.out);
        // The three formats are checked differently: JSON for equality after parsing, the other
        // two for containing the text, as it stands among other lines there.
        if (arguments.contains(u"--json"_s)) {
            const QJsonObject status = QJsonDocument::fromJson(run.out).object();
            QCOMPARE(provider(status, u"codex"_s).value("error"_L1).toString(), expected);
        } else if (arguments.contains(u"--waybar"_s)) {
            const QJsonObject module = QJsonDocument::fromJson(run.out).object();
            QVERIFY2(module.value("tooltip"_L1).toString().contains(expected), qPrintable(out));
            QCOMPARE(module.value("text"_L1).toString(), u"C — · A — · Cl 40% · G 40%"_s);
        } else {
            QVERIFY2(out.contains(expected), qPrintable(out));
            // Covers the whole output and not just the message. The category also takes in U+009B,
            // so the newline is the one control character allowed.
            for (const QChar character : out)
                QVERIFY(character == u'\n' || character.category() != QChar::Other_Control);
        }
    }

    void coreDumpsAreOff_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("status") << QStringList{u"status"_s};
        QTest::newRow("tray app") << QStringList();
    }

    void coreDumpsAreOff()
    {
        // A process that may not dump has its /proc files owned by root, whoever runs it; as
        // root, the program runs as nobody to tell the two apart.
#ifdef QUOTAGLASS_SANITIZE
        QSKIP("the sanitizers need the process to stay dumpable");
#endif
        QFETCH(QStringList, arguments);
        // Root owns its own processes' files in any case, so as root the owner would prove
        // nothing.
        const bool root = ::getuid() == 0;
        if (root && QStandardPaths::findExecutable(u"setpriv"_s).isEmpty())
            QSKIP("setpriv is needed to run the program as another user");
        // QTemporaryDir makes its folder for the owner alone; the other user has to pass through
        // it to reach the program.
        QFile::setPermissions(m_root->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                  QFile::ReadOther | QFile::ExeOther);
        QProcessEnvironment environment = trayEnvironment();
        // The other user's tray app must be able to create its files in this folder.
        QFile::setPermissions(path(u"tmp"_s), QFile::permissions(path(u"tmp"_s)) | QFile::WriteOther);
        // Claude's request stays open, so the program is still running when it is looked at.
        const QString marker = QUuid::createUuid().toString(QUuid::WithoutBraces);
        environment.insert(u"QUOTAGLASS_CLAUDE_API_BASE_URL"_s, m_claudeBase + u"hang/"_s + marker);
        QProcess process;
        process.setProcessEnvironment(environment);
        // setpriv replaces itself with the program, so processId() below is the program's own.
        if (root)
            process.start(u"setpriv"_s, QStringList{u"--reuid=65534"_s, u"--regid=65534"_s,
                                                    u"--clear-groups"_s, path(u"prefix/bin/quotaglass"_s)} +
                                            arguments);
        else
            process.start(path(u"prefix/bin/quotaglass"_s), arguments);
        QVERIFY(process.waitForStarted());
        // Once the request is in the log, the program is past its start and waits for an answer.
        QTRY_VERIFY_WITH_TIMEOUT(TestSupport::readAll(claudeLog()).contains(marker.toUtf8()), 20000);
        // Read before the kill, because the entry in /proc goes with the process.
        const uint owner = QFileInfo(u"/proc/%1/status"_s.arg(process.processId())).ownerId();
        process.kill();
        process.waitForFinished();
        // The program does not run as root in either branch, so an owner of 0 comes from dumping
        // being off.
        QCOMPARE(owner, 0u);
    }

    void failedConnectExitsWithOne_data()
    {
        // The empty value stands for a missing installation and not for an empty settings file.
        QTest::addColumn<QByteArray>("settings"); // empty: the CLI is not installed at all
        QTest::addColumn<QString>("expected");
        QTest::newRow("settings that are no object")
            << "[not an object]"_ba
            << u"Soubor nastavení Antigravity nemá platný formát JSON. Nebyl změněn."_s;
        QTest::newRow("no Antigravity CLI")
            << QByteArray() << u"Antigravity CLI zatím není nainstalované. Propoj ho, až ho nainstaluješ."_s;
    }

    void failedConnectExitsWithOne()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QString, expected);
        // init makes the CLI's folder for each test, so the case without the CLI has to remove it
        // again.
        if (settings.isEmpty())
            QVERIFY(QDir(path(u"home/.gemini"_s)).removeRecursively());
        else
            TestSupport::writeFile(path(u"home/.gemini/antigravity-cli/settings.json"_s), settings);
        const Run run = quotaglass({u"antigravity"_s, u"connect"_s});
        QCOMPARE(run.exitCode, 1);
        // The reason is printed on the normal output; the exit code is what tells a script of the
        // failure.
        QCOMPARE(QString::fromUtf8(run.out).trimmed(), expected);
        // A refused connect must leave nothing behind: neither the CLI's folder nor a bridge
        // script that nothing would call.
        if (settings.isEmpty()) {
            QVERIFY(!QFileInfo::exists(path(u"home/.gemini"_s)));
            QVERIFY(!QFileInfo::exists(path(u"data/Quotaglass/statusline-bridge.sh"_s)));
        }
    }
};

// The moc file is included after the class because Q_OBJECT is used in a source file, and the
// generated code needs the full definition.
QUOTAGLASS_REGISTER_TEST(StatusCommandTest)
#include "StatusCommandTest.moc"
