// SPDX-License-Identifier: MIT
#include "AntigravityBridge.h"

#include "AppPaths.h"
#include "TestSupport.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Follows symbolic links, as stat does, so for linked settings this is the mode of the target. The
// mask drops the file type and keeps the permission, setuid, setgid and sticky bits: 0100600
// becomes 0600. A path that cannot be examined gives 0, which no expected mode in these tests
// equals, so the comparison fails.
mode_t modeOf(const QString &path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Text that is not a JSON object comes out as an empty object. It also hides spacing and member
// order, so tests that need the file untouched compare its raw bytes instead.
QJsonObject settingsObject()
{
    return QJsonDocument::fromJson(TestSupport::readAll(AntigravityBridge::settingsPath())).object();
}

// Folds a fetch into one string, so a data row can state an error, the readings with their order,
// and the plan in a single expected value. A reading without a percentage shows as -1. Two
// readings and a plan give "gemini-3-pro 25, claude-opus -1, detail Pro".
QString outcome(const Result<ProviderSnapshot> &result)
{
    if (!result)
        return description(result.error());
    QStringList parts;
    for (const QuotaReading &reading : result->readings)
        parts << reading.id + u' ' + QString::number(reading.remainingPercent.value_or(-1));
    if (result->detail)
        parts << u"detail "_s + *result->detail;
    return parts.join(u", "_s);
}

// A missing member or one of another type gives an empty string at whichever level it occurs, so
// callers need no checks of their own.
QString statusLineCommandInSettings()
{
    return settingsObject().value("statusLine"_L1).toObject().value("command"_L1).toString();
}

// The settings of a user whose status line runs `command`, with one more member of their own.
QByteArray settingsWithCommand(const QString &command)
{
    return QJsonDocument(QJsonObject{{u"theme"_s, u"dark"_s},
                                     {u"statusLine"_s, QJsonObject{{u"type"_s, u"command"_s},
                                                                   {u"command"_s, command},
                                                                   {u"padding"_s, 1}}}})
        .toJson(QJsonDocument::Compact);
}

// `text`, padded with spaces after its last character to exactly `size` bytes.
QByteArray padded(QByteArray text, qsizetype size)
{
    // Spaces after a JSON value are legal, so the padded text still parses to the same object and
    // only its size differs. `size` must be at least the length of `text`.
    return text + QByteArray(size - text.size(), ' ');
}

// Reads the link's own text without following it, which shows whether a link was replaced by one
// that merely leads to the same place. readlink adds no terminating zero, so the length is passed
// on explicitly. Anything that is not a link gives an empty array.
QByteArray linkTextOf(const QString &path)
{
    char text[4096];
    const ssize_t size = ::readlink(QFile::encodeName(path).constData(), text, sizeof text);
    return size < 0 ? QByteArray() : QByteArray(text, size);
}

// Sets the access and modification times alike, to the millisecond. 2026-03-01 09:05:00.250 UTC is
// 1772355900250 ms, which splits into 1772355900 seconds and 250000000 nanoseconds. Instants
// before 1970 would give a negative nanosecond part, so they must not be passed.
void setModified(const QString &path, const QDateTime &instant)
{
    const qint64 ms = instant.toMSecsSinceEpoch();
    const struct timespec times[2] = {{ms / 1000, (ms % 1000) * 1'000'000},
                                      {ms / 1000, (ms % 1000) * 1'000'000}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// A living writer's hold on `path`, as our writers take it, until `holder`'s input is closed.
void holdLock(QProcess &holder, const QString &path)
{
    // The lock lives in another process, as that of a real second writer would. Mode 'a' opens the
    // file without truncating it. "held" is printed only once flock has returned, and flushed
    // because output to a pipe is otherwise buffered. The final read blocks until the input
    // closes; the process then ends and the lock goes with it.
    holder.start(u"python3"_s, {u"-c"_s,
                                u"import fcntl, sys\n"
                                "f = open(sys.argv[1], 'a')\n"
                                "fcntl.flock(f, fcntl.LOCK_EX)\n"
                                "print('held', flush=True)\n"
                                "sys.stdin.read()\n"_s,
                                path});
    // One waitForReadyRead may deliver only part of a line, so this waits until a whole one is
    // there. It also ends on a timeout or when the process dies, for example without python3, and
    // the comparison below then fails.
    while (!holder.canReadLine() && holder.waitForReadyRead(10000)) {
    }
    QCOMPARE(holder.readLine(), "held\n");
}

// Gives bare names, sorted, from the folder of settings.json itself, even where that file is a
// link to another folder. The pattern must match the whole name, so a hidden temporary such as
// ".settings.json.quotaglass-backup-….tmp-1h2g" is not counted.
QStringList backups()
{
    return QDir(QFileInfo(AntigravityBridge::settingsPath()).path())
        .entryList({u"settings.json.quotaglass-backup-*"_s}, QDir::Files | QDir::Hidden);
}

} // namespace

// Exercises the bridge end to end on real files, a real shell and the real Python filter.
// install() writes the script, the filter and the settings entry; runStatusLine() sends an event
// through the stored command, which leaves a snapshot; fetch() turns that snapshot into readings.
// The paths come from HOME and XDG_DATA_HOME, so these two variables are the state the tests
// share, and init() resets them before each test function and each data row.
class AntigravityBridgeTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    // The HOME the process started with, put back after the last test so that the environment does
    // not keep pointing into a temporary folder.
    QByteArray m_savedHome;

    QString home() const { return m_home->path(); }

    // Runs the stored command the way the CLI does: through sh, the event on standard input.
    void runStatusLine(const QByteArray &event)
    {
        // The shell inherits this process's environment, so `$HOME` in the stored command expands
        // to the temporary home. A failed check in here returns only from this helper; the calling
        // test goes on to its next line.
        QProcess shell;
        shell.start(u"/bin/sh"_s, {u"-c"_s, statusLineCommandInSettings()});
        QVERIFY(shell.waitForStarted());
        shell.write(event);
        // Ends the event. A reader that takes its input to the end would otherwise wait until the
        // timeout below.
        shell.closeWriteChannel();
        QVERIFY(shell.waitForFinished(20000));
        QCOMPARE(shell.exitStatus(), QProcess::NormalExit);
        QCOMPARE(shell.exitCode(), 0);
        // The comparison is exact, without even a final newline, and the same for every event,
        // broken ones included: what the CLI displays does not depend on whether the quotas could
        // be read.
        QCOMPARE(QString::fromUtf8(shell.readAllStandardOutput()), u"Quotaglass • quotas"_s);
    }

private Q_SLOTS:
    void initTestCase() { m_savedHome = qgetenv("HOME"); }
    void cleanupTestCase() { qputenv("HOME", m_savedHome); }

    void init()
    {
        // Assigning the new folder destroys the previous QTemporaryDir, which deletes the earlier
        // test's home with its contents.
        m_home = std::make_unique<QTemporaryDir>();
        // Has to come before the first path is asked for, since settingsPath() below already
        // depends on it.
        qputenv("HOME", QFile::encodeName(home()));
        // Some tests set this variable and leave it set, and the developer's own session may have
        // one too. Either would move the data folder out of the temporary home.
        qunsetenv("XDG_DATA_HOME");
        // The Antigravity CLI is installed: its folder is there, its settings not yet.
        QVERIFY(QDir().mkpath(QFileInfo(AntigravityBridge::settingsPath()).path()));
    }

    void locations()
    {
        QCOMPARE(AppPaths::dataFolder(), home() + u"/.local/share/Quotaglass"_s);
        // The command keeps `$HOME` unexpanded and inside double quotes: the shell fills it in
        // when the command runs, and a home path with spaces stays one word.
        QCOMPARE(AntigravityBridge::statusLineCommand(),
                 u"\"$HOME/.local/share/Quotaglass/statusline-bridge.sh\""_s);
        // A relative value is ignored and the default folder stays in force. Otherwise the data
        // folder would depend on the directory the program was started in.
        qputenv("XDG_DATA_HOME", "relative/data");
        QCOMPARE(AppPaths::dataFolder(), home() + u"/.local/share/Quotaglass"_s);
        // The trailing slash must not be doubled: "/srv/data/" gives "/srv/data/Quotaglass".
        qputenv("XDG_DATA_HOME", "/srv/data/");
        QCOMPARE(AppPaths::dataFolder(), u"/srv/data/Quotaglass"_s);
        // XDG_DATA_HOME is still "/srv/data/" here, which shows that it moves our data folder but
        // not the CLI's settings.
        QCOMPARE(AntigravityBridge::settingsPath(), home() + u"/.gemini/antigravity-cli/settings.json"_s);
    }

    void statusLineEvents_data()
    {
        QTest::addColumn<QByteArray>("event");
        QTest::addColumn<QString>("expected");
        const QString waiting = description(BridgeError::noSignal);
        // The fraction 0.25 becomes 25 percent. An amount alone still makes a reading, but one
        // without a percentage, hence -1. The plan tier becomes the detail, while "model" and
        // "extra" must not reach the snapshot, which statusLineEvents() checks against its list of
        // permitted fields.
        QTest::newRow("quotas and plan")
            << QByteArray(
                   R"({"plan_tier":"Pro","model":"x","quota":{"gemini-3-pro":{"remaining_fraction":0.25,
               "reset_in_seconds":60,"extra":"dropped"},"claude-opus":{"remaining_amount":"7"}}})")
            << u"gemini-3-pro 25, claude-opus -1, detail Pro"_s;
        // A plan tier that is not text is left out without costing the quotas: the fraction 1
        // still reads as 100, and no detail follows.
        QTest::newRow("no plan") << QByteArray(R"({"quota":{"m":{"remaining_fraction":1}},"plan_tier":5})")
                                 << u"m 100"_s;
        QTest::newRow("no quota") << QByteArray(R"({"plan_tier":"Pro"})") << waiting;
        QTest::newRow("empty quota") << QByteArray(R"({"quota":{}})") << waiting;
        QTest::newRow("quota not an object")
            << QByteArray(R"({"quota":[{"remaining_fraction":1}]})") << waiting;
        // A null counts as absent and "x" is not a known field, so nothing of this entry remains
        // and the event is treated as one without quotas.
        QTest::newRow("all fields null")
            << QByteArray(R"({"quota":{"m":{"remaining_fraction":null,"reset_time":null,"x":1}}})")
            << waiting;
        // The bound on a model's key is 128 characters. The key of 129 is dropped alone, and its
        // neighbour of exactly 128 still comes through with 50.
        QTest::newRow("key of 129 characters")
            << QByteArray(R"({"quota":{")" + QByteArray(129, 'k') + R"(":{"remaining_fraction":1},")" +
                          QByteArray(128, 'k') + R"(":{"remaining_fraction":0.5}}})")
            << QString(128, u'k') + u" 50"_s;
        // NaN is not valid JSON, yet the event is not refused as a whole: the fraction goes, the
        // amount stays, and the reading has no percentage.
        QTest::newRow("non-finite number left out")
            << QByteArray(R"({"quota":{"m":{"remaining_fraction":NaN,"remaining_amount":3}}})") << u"m -1"_s;
        QTest::newRow("broken JSON") << QByteArray(R"({"quota":{"m":)") << waiting;
        QTest::newRow("not an object") << QByteArray("[1,2]") << waiting;
        QTest::newRow("empty input") << QByteArray() << waiting;
    }

    void statusLineEvents()
    {
        QFETCH(QByteArray, event);
        QFETCH(QString, expected);
        // Has to precede runStatusLine(), which takes its command from the settings that install()
        // writes.
        QVERIFY(AntigravityBridge::install().has_value());
        runStatusLine(event);
        QCOMPARE(outcome(AntigravityBridge::fetch()), expected);
        // Rows that end in noSignal need not have left a snapshot, so its contents are checked
        // only where quotas were expected.
        if (expected != description(BridgeError::noSignal)) {
            const QJsonObject snapshot =
                QJsonDocument::fromJson(TestSupport::readAll(AppPaths::bridgeSnapshotFile())).object();
            QVERIFY(snapshot.value("capturedAt"_L1).isDouble());
            // Looks at the stored file rather than at fetch(), because a field that fetch()
            // ignores could still have been written to disk.
            for (const QJsonValue &entry : snapshot.value("quota"_L1).toObject()) {
                for (const QString &field : entry.toObject().keys())
                    QVERIFY2(QStringList({u"remaining_fraction"_s, u"remaining_amount"_s, u"reset_time"_s,
                                          u"reset_in_seconds"_s, u"disabled"_s})
                                 .contains(field),
                             qPrintable(field));
            }
            QCOMPARE(modeOf(AppPaths::bridgeSnapshotFile()), mode_t(0600));
        }
        // No temporary file is ever left behind.
        QCOMPARE(QDir(AppPaths::dataFolder()).entryList({u".quota-*"_s}, QDir::Files | QDir::Hidden),
                 QStringList());
    }

    void bridgeWorksWithoutAnyPython()
    {
        // With neither /usr/bin/python3 on this PATH nor python3 elsewhere the CLI still gets its text.
        QVERIFY(AntigravityBridge::install().has_value());
        QProcess shell;
        // Starts out empty rather than as a copy of the current environment, so the script sees
        // nothing but the two variables set here. With the home folder as PATH, a search for
        // python3 finds nothing.
        QProcessEnvironment environment;
        environment.insert(u"HOME"_s, home());
        environment.insert(u"PATH"_s, home());
        shell.setProcessEnvironment(environment);
        const QString script = AppPaths::dataFolder() + u"/statusline-bridge.sh"_s;
        // The script also names /usr/bin/python3 by its full path, which an altered PATH does not
        // affect. Rewriting that path makes the interpreter missing even on a machine that has it.
        const QByteArray text =
            TestSupport::readAll(script).replace("/usr/bin/python3", "/nonexistent/python3");
        TestSupport::writeFile(script, text);
        // The script is passed to sh as an argument, so it runs whether or not the rewritten file
        // is executable. This test bypasses the stored command, as its quoting is not the subject
        // here.
        shell.start(u"/bin/sh"_s, {script});
        QVERIFY(shell.waitForStarted());
        shell.write(R"({"quota":{"m":{"remaining_fraction":1}}})");
        shell.closeWriteChannel();
        QVERIFY(shell.waitForFinished(10000));
        QCOMPARE(shell.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(shell.readAllStandardOutput()), u"Quotaglass • quotas"_s);
    }

    void unusualFolderIsQuotedForTheShell()
    {
        // Double quote, dollar sign, back quote and backslash keep a meaning inside double quotes,
        // so the stored command has to escape each of them. The `$HOME` here is literally part of
        // the folder's name: were it expanded, the shell would look for the script in a folder
        // that does not exist.
        const QString data = home() + u"/my data/it's \"$HOME\" `x` \\ ü"_s;
        qputenv("XDG_DATA_HOME", QFile::encodeName(data));
        QVERIFY(AntigravityBridge::install().has_value());
        // The check must also undo the escaping, or a connection just made would not be recognised
        // as our own.
        QVERIFY(AntigravityBridge::isConnected());
        runStatusLine(R"({"quota":{"m":{"remaining_fraction":0.5}}})");
        QVERIFY(QFile::exists(data + u"/Quotaglass/antigravity.json"_s));
        QCOMPARE(outcome(AntigravityBridge::fetch()), u"m 50"_s);
    }

    void fetchStates()
    {
        // Without our command in the settings the answer is notConnected. Once connected but
        // before the first event it becomes noSignal, so the two states can be told apart.
        QCOMPARE(outcome(AntigravityBridge::fetch()), description(BridgeError::notConnected));
        QVERIFY(AntigravityBridge::install().has_value());
        QCOMPARE(outcome(AntigravityBridge::fetch()), description(BridgeError::noSignal));

        // A snapshot without a capture time is still usable and carries no error; observedAt()
        // below covers which time it gets instead.
        TestSupport::writeFile(AppPaths::bridgeSnapshotFile(),
                               R"({"quota":{"m":{"remaining_fraction":0.5}}})");
        const auto withoutTime = AntigravityBridge::fetch();
        QVERIFY(withoutTime.has_value());
        QCOMPARE(withoutTime->error, std::nullopt);

        // The entry holds nothing a reading could be made of, so the result is the error that the
        // source gave no quotas, not an empty success. A capture time given as text does not
        // change that.
        TestSupport::writeFile(AppPaths::bridgeSnapshotFile(),
                               R"({"capturedAt":"1767225600.5","quota":{"m":{"disabled":true}}})");
        QCOMPARE(outcome(AntigravityBridge::fetch()), u"Zdroj neposkytl žádné kvóty."_s);
        // The capture time is in seconds since 1970 and may have a fraction: 1767225600.5 is
        // 1767225600500 ms, half a second into 2026 UTC.
        TestSupport::writeFile(AppPaths::bridgeSnapshotFile(),
                               R"({"capturedAt":1767225600.5,"quota":{"m":{"remaining_amount":1}}})");
        QCOMPARE(AntigravityBridge::fetch()->observedAt,
                 std::optional(QDateTime::fromMSecsSinceEpoch(1767225600500, Qt::UTC)));
        // JSON that parses but has the wrong shape is reported as an unexpected format. Text that
        // does not parse, as in the next case, counts as no signal at all.
        TestSupport::writeFile(AppPaths::bridgeSnapshotFile(), R"({"capturedAt":1,"quota":[]})");
        QCOMPARE(outcome(AntigravityBridge::fetch()), u"Zdroj vrátil neočekávaný formát dat."_s);
        TestSupport::writeFile(AppPaths::bridgeSnapshotFile(), "not json");
        QCOMPARE(outcome(AntigravityBridge::fetch()), description(BridgeError::noSignal));
    }

    void observedAt_data()
    {
        QTest::addColumn<QByteArray>("capturedAt");
        QTest::addColumn<QDateTime>("expected");
        // Must be the same instant that observedAt() gives the file, since the unusable rows
        // expect exactly the file's time.
        const QDateTime written = QDateTime(QDate(2026, 3, 1), QTime(9, 5, 0, 250), Qt::UTC);
        QTest::newRow("absent") << QByteArray() << written;
        QTest::newRow("not a number") << QByteArray(R"("capturedAt":"soon",)") << written;
        QTest::newRow("null") << QByteArray(R"("capturedAt":null,)") << written;
        // A valid number, but far too large for milliseconds in 64 bits. It has to be rejected
        // before conversion, and the file's time is used as for a missing value.
        QTest::newRow("beyond any date") << QByteArray(R"("capturedAt":1e300,)") << written;
        QTest::newRow("usable") << QByteArray(R"("capturedAt":1767225600.5,)")
                                << QDateTime::fromMSecsSinceEpoch(1767225600500, Qt::UTC);
    }

    void observedAt()
    {
        // Without a usable capture time the snapshot is as old as its file, and so are its relative resets.
        QFETCH(QByteArray, capturedAt);
        QFETCH(QDateTime, expected);
        QVERIFY(AntigravityBridge::install().has_value());
        // Each fragment that is not empty brings its own trailing comma, so the text is valid JSON
        // with or without a capture time.
        TestSupport::writeFile(AppPaths::bridgeSnapshotFile(),
                               "{" + capturedAt +
                                   R"("quota":{"m":{"remaining_fraction":0.5,"reset_in_seconds":3600}}})");
        // Comes after the write, which would otherwise set the modification time back to now.
        setModified(AppPaths::bridgeSnapshotFile(),
                    QDateTime(QDate(2026, 3, 1), QTime(9, 5, 0, 250), Qt::UTC));
        const auto snapshot = AntigravityBridge::fetch();
        QVERIFY(snapshot.has_value());
        QCOMPARE(snapshot->observedAt, std::optional(expected));
        // A relative reset counts from the snapshot's time, not from the moment of reading. 3600
        // seconds after 09:05:00.250 is 10:05:00.250, however much later fetch() runs.
        QCOMPARE(snapshot->readings.first().resetsAt, std::optional(expected.addSecs(3600)));
    }

    void installWithoutSettings()
    {
        ::umask(0);
        // With the umask at 0 a file gets exactly the mode its creator asks for, so a mode that
        // was right only thanks to a usual umask shows up. The umask is set back before the first
        // check, because a failing check returns at once and would leave it at 0 for later tests.
        const auto installed = AntigravityBridge::install();
        ::umask(022);
        QVERIFY(installed.has_value());
        // Compares the whole object, so a further member written by install() would fail here too.
        QCOMPARE(
            settingsObject(),
            (QJsonObject{{u"statusLine"_s, QJsonObject{{u"type"_s, u"command"_s},
                                                       {u"command"_s, AntigravityBridge::statusLineCommand()},
                                                       {u"enabled"_s, true},
                                                       {u"stack_with_default"_s, true}}}}));
        // There was no settings file, hence nothing of the user's to save.
        QCOMPARE(backups(), QStringList());
        // Exact modes, whatever the umask.
        QCOMPARE(modeOf(AppPaths::dataFolder()), mode_t(0700));
        // Missing parent folders are made by install() as well, and they get the same private mode
        // as our own folder.
        QCOMPARE(modeOf(home() + u"/.local/share"_s), mode_t(0700));
        QCOMPARE(modeOf(AppPaths::dataFolder() + u"/quota-filter.py"_s), mode_t(0600));
        // The script needs its execute bit because the stored command runs it directly. The filter
        // beside it does without one.
        QCOMPARE(modeOf(AppPaths::dataFolder() + u"/statusline-bridge.sh"_s), mode_t(0700));
        QCOMPARE(modeOf(AntigravityBridge::settingsPath()), mode_t(0600));
        // The settings are written indented by four spaces, so the user can still read and edit
        // them by hand.
        QVERIFY(TestSupport::readAll(AntigravityBridge::settingsPath()).contains("\n    \""));
    }

    void usersSettingsKeepTheirMode()
    {
        // The settings are the user's file: rewritten, never given a mode of ours.
        TestSupport::writeFile(AntigravityBridge::settingsPath(), R"({"theme":"dark"})");
        // Sets 0644, which differs from the 0600 of a settings file that install() creates itself,
        // so a mode imposed on the user's file would be noticed.
        QVERIFY(QFile::setPermissions(AntigravityBridge::settingsPath(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                          QFile::ReadOther));
        ::umask(0);
        const auto installed = AntigravityBridge::install();
        ::umask(022);
        QVERIFY(installed.has_value());
        QVERIFY(AntigravityBridge::isConnected());
        QCOMPARE(modeOf(AntigravityBridge::settingsPath()), mode_t(0644));
        // The copy is kept private even though the file it was taken from is readable by others.
        QCOMPARE(modeOf(QFileInfo(AntigravityBridge::settingsPath()).path() + u'/' + backups().value(0)),
                 mode_t(0600));
    }

    void withoutTheCliNothingIsMade()
    {
        // Connecting before the CLI is installed makes none of its folders, nor ours.
        QVERIFY(QDir(home() + u"/.gemini"_s).removeRecursively());
        const Result<void> installed = AntigravityBridge::install();
        QVERIFY(!installed);
        QCOMPARE(description(installed.error()), description(BridgeError::notInstalled));
        QCOMPARE(description(installed.error()),
                 u"Antigravity CLI zatím není nainstalované. Propoj ho, až ho nainstaluješ."_s);
        // Lists hidden entries too, so a leftover .gemini or .local in the home folder would fail
        // the comparison.
        QCOMPARE(QDir(home()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
        QVERIFY(!AntigravityBridge::isConnected());
    }

    void refusedSettings_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("expected");
        QTest::newRow("array") << QByteArray("[1]") << description(BridgeError::invalidSettings);
        QTest::newRow("broken") << QByteArray("{\"a\":") << description(BridgeError::invalidSettings);
        // An empty file is not the same as a missing one. Missing settings are created, while an
        // existing file that holds no JSON object is refused and left alone.
        QTest::newRow("empty file") << QByteArray() << description(BridgeError::invalidSettings);
        QTest::newRow("foreign command")
            << QByteArray(R"({"statusLine":{"type":"command","command":"~/bin/my-status.sh"}})")
            << description(BridgeError::existingHook);
        // A statusLine that is not an object cannot be taken over member by member, so it is
        // treated like a foreign hook rather than as invalid settings.
        QTest::newRow("statusLine as text")
            << QByteArray(R"({"statusLine":"echo hi"})") << description(BridgeError::existingHook);
        // Commands that merely mention our bridge are someone else's.
        const QString ours = u"\"$HOME/.local/share/Quotaglass/statusline-bridge.sh\""_s;
        // To count as ours, a command has to be a single double-quoted path and nothing more. A
        // search for the file name would accept many of these, and a prefix test on `$HOME` would
        // accept `$HOMEDIR`. In the last row the backslash escapes the final quote, so the quoted
        // string never ends.
        const QList<std::pair<const char *, QString>> foreign{
            {"another tool's bridge", u"/opt/other/statusline-bridge.sh --x"_s},
            {"a bare name", u"statusline-bridge.sh"_s},
            {"ours unquoted", u"$HOME/.local/share/Quotaglass/statusline-bridge.sh"_s},
            {"ours with an argument", ours + u" --x"_s},
            {"ours then another command", ours + u"; rm -rf ~"_s},
            {"ours wrapped", u"sh -c '"_s + ours + u"'"_s},
            {"ours piped", u"tee /tmp/log | "_s + ours},
            {"a folder ending like ours", u"\"/opt/NotQuotaglass/statusline-bridge.sh\""_s},
            {"a longer file name", u"\"/opt/Quotaglass/statusline-bridge.sh.orig\""_s},
            {"two quoted paths",
             u"\"/a/Quotaglass/statusline-bridge.sh\" \"/b/Quotaglass/statusline-bridge.sh\""_s},
            {"a relative path", u"\"Quotaglass/statusline-bridge.sh\""_s},
            {"another variable", u"\"$HOMEDIR/Quotaglass/statusline-bridge.sh\""_s},
            {"a command substitution", u"\"/x/$(id)/Quotaglass/statusline-bridge.sh\""_s},
            {"back quotes", u"\"/x/`id`/Quotaglass/statusline-bridge.sh\""_s},
            {"an escape the shell keeps", u"\"/x\\n/Quotaglass/statusline-bridge.sh\""_s},
            {"an escaped closing quote", u"\"/x/Quotaglass/statusline-bridge.sh\\\""_s},
        };
        for (const auto &[name, command] : foreign)
            QTest::newRow(name) << settingsWithCommand(command) << description(BridgeError::existingHook);
    }

    void refusedSettings()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QString, expected);
        TestSupport::writeFile(AntigravityBridge::settingsPath(), settings);
        const Result<void> result = AntigravityBridge::install();
        QVERIFY(!result);
        QCOMPARE(description(result.error()), expected);
        QCOMPARE(TestSupport::readAll(AntigravityBridge::settingsPath()), settings);
        // The refusal comes before anything is written: no data folder and no backup may remain
        // from an attempt that did not go through.
        QVERIFY(!QFileInfo::exists(AppPaths::dataFolder()));
        QCOMPARE(backups(), QStringList());
        // Removal reports success, since nothing of ours is there to remove, and the bytes of the
        // file stay as they were.
        QVERIFY(!AntigravityBridge::isConnected());
        // A foreign hook is never removed either.
        QVERIFY(AntigravityBridge::removeConnection().has_value());
        QCOMPARE(TestSupport::readAll(AntigravityBridge::settingsPath()), settings);
    }

    void replaceableEntries_data()
    {
        QTest::addColumn<QByteArray>("statusLine");
        // An entry without a command runs nothing, so replacing it takes no one's hook away. A
        // command that is not text, as in the next row, is treated the same.
        QTest::newRow("disabled without command") << QByteArray(R"({"enabled":false})");
        QTest::newRow("command not text") << QByteArray(R"({"command":42,"type":"x"})");
        const auto ours = [](const QString &command) {
            return QJsonDocument(QJsonObject{{u"command"_s, command}}).toJson(QJsonDocument::Compact);
        };
        QTest::newRow("ours, the default folder")
            << ours(u"\"$HOME/.local/share/Quotaglass/statusline-bridge.sh\""_s);
    }

    void replaceableEntries()
    {
        QFETCH(QByteArray, statusLine);
        TestSupport::writeFile(AntigravityBridge::settingsPath(),
                               R"({"theme":"dark","statusLine":)" + statusLine + "}");
        QVERIFY(AntigravityBridge::install().has_value());
        const QJsonObject settings = settingsObject();
        QCOMPARE(settings.value("theme"_L1).toString(), u"dark"_s);
        QCOMPARE(settings.value("statusLine"_L1).toObject().value("command"_L1).toString(),
                 AntigravityBridge::statusLineCommand());
        // The four members are type, command, enabled and stack_with_default. The rows bring only
        // members with these names, so a larger count would mean that something else had been
        // added.
        QCOMPARE(settings.value("statusLine"_L1).toObject().size(), 4);
    }

    void whoseHookItIs_data()
    {
        QTest::addColumn<QString>("command");  // with @HOME@ for the home folder; empty: the one
                                               // connect writes for `dataHome`
        QTest::addColumn<QString>("dataHome"); // relative to the home folder; empty: the default
        QTest::addColumn<QString>("script");   // what lies where the command points
        QTest::addColumn<bool>("ours");
        const QString moved = u"dotfiles"_s;
        // A command that points into our present folder is ours by its path alone, even with no
        // script there. Connecting again can thus repair a deleted script.
        QTest::newRow("our folder") << QString() << QString() << u"none"_s << true;
        QTest::newRow("our folder, written out")
            << u"\"@HOME@/.local/share/Quotaglass/statusline-bridge.sh\""_s << QString() << u"none"_s << true;
        // The path is compared after its ".." is resolved, so another spelling of the same folder
        // is recognised.
        QTest::newRow("our folder, by a longer way")
            << u"\"$HOME/.local/share/../share/Quotaglass/statusline-bridge.sh\""_s << QString() << u"none"_s
            << true;
        // Stands for a connection made while XDG_DATA_HOME had another value. The path no longer
        // matches our folder, so the content of the script decides.
        QTest::newRow("a moved folder holding our script") << QString() << moved << u"ours"_s << true;
        QTest::newRow("a moved folder with odd characters holding our script")
            << QString() << u"my data/it's \"$HOME\" `x` \\ ü"_s << u"ours"_s << true;
        QTest::newRow("a moved folder, another script") << QString() << moved << u"other"_s << false;
        // The script's text depends on the folder it is made for. A copy made for the default
        // folder but lying in the moved one therefore does not match what connect would have
        // written there.
        QTest::newRow("a moved folder, our script for another folder")
            << QString() << moved << u"ours for another folder"_s << false;
        QTest::newRow("a moved folder, no script") << QString() << moved << u"none"_s << false;
        // Recognising a script means reading it, and opening a FIFO without a writer can block. It
        // must be turned down without waiting.
        QTest::newRow("a moved folder, a FIFO") << QString() << moved << u"FIFO"_s << false;
        QTest::newRow("outside the home folder")
            << u"\"/old/Quotaglass/statusline-bridge.sh\""_s << QString() << u"none"_s << false;
    }

    void whoseHookItIs()
    {
        // Ours is the script connect writes into our folder, or one that still holds exactly what
        // connect wrote there; a path merely named like ours is someone else's.
        QFETCH(QString, command);
        QFETCH(QString, dataHome);
        QFETCH(QString, script);
        QFETCH(bool, ours);
        // The variable is set only while the folder and the command are worked out, as at the time
        // of the earlier connect. It is unset again before the bridge is called, so install()
        // works with the default folder.
        if (!dataHome.isEmpty())
            qputenv("XDG_DATA_HOME", QFile::encodeName(home() + u'/' + dataHome));
        const QString scriptFolder = AppPaths::dataFolder();
        if (command.isEmpty())
            command = AntigravityBridge::statusLineCommand();
        command.replace(u"@HOME@"_s, home());
        qunsetenv("XDG_DATA_HOME");
        const QString scriptPath = scriptFolder + u"/statusline-bridge.sh"_s;
        if (script == u"FIFO") {
            QVERIFY(QDir().mkpath(scriptFolder));
            QVERIFY(TestSupport::makeNoRegularFile(script, scriptPath));
        } else if (script != u"none") {
            // Three contents: the script made for the folder it lies in, a plain foreign script,
            // and our script made for another folder. The last call of dataFolder() comes after
            // the variable was unset, so it names the default folder and the text differs.
            TestSupport::writeFile(
                scriptPath, script == u"ours"    ? AntigravityBridge::bridgeScript(scriptFolder)
                            : script == u"other" ? QByteArray("#!/bin/sh\nprintf mine\n")
                                                 : AntigravityBridge::bridgeScript(AppPaths::dataFolder()));
        }
        const QByteArray settings = settingsWithCommand(command);

        TestSupport::writeFile(AntigravityBridge::settingsPath(), settings);
        QCOMPARE(AntigravityBridge::isConnected(), ours);
        const Result<void> installed = AntigravityBridge::install();
        QCOMPARE(installed.has_value(), ours);
        if (ours) {
            // A recognised command from a moved or differently spelled folder is replaced by the
            // current one, without a backup, as the entry was ours already.
            QCOMPARE(statusLineCommandInSettings(), AntigravityBridge::statusLineCommand());
            QCOMPARE(backups(), QStringList());
        } else {
            QCOMPARE(description(installed.error()), description(BridgeError::existingHook));
            QCOMPARE(TestSupport::readAll(AntigravityBridge::settingsPath()), settings);
        }

        // Puts the first settings back, so that removal too is tested on the command of this row
        // and not on the one install() has just written.
        TestSupport::writeFile(AntigravityBridge::settingsPath(), settings);
        QVERIFY(AntigravityBridge::removeConnection().has_value());
        // Only the command has to be gone. The entry itself may stay, because
        // settingsWithCommand() gives it a padding member of the user's own.
        if (ours)
            QVERIFY(!settingsObject().value("statusLine"_L1).toObject().contains("command"_L1));
        else
            QCOMPARE(TestSupport::readAll(AntigravityBridge::settingsPath()), settings);
    }

    void installKeepsTheUsersSettingsAndBacksThemUpOnce()
    {
        // Holds values that a rewrite could damage: nested lists, a null, a fraction, an integer
        // beyond 32 bits, and one accented letter written directly beside one written as an
        // escape.
        const QByteArray original = R"({"ui":{"theme":"dark","list":[1,2.5,"x",null,true]},"n":12345678901,)"
                                    R"("text":"čeština \u00e9"})";
        TestSupport::writeFile(AntigravityBridge::settingsPath(), original);
        QVERIFY(AntigravityBridge::install().has_value());
        QVERIFY(AntigravityBridge::isConnected());
        // The second connect finds our own entry and must not make a second backup, which would
        // hold our changes instead of the user's original.
        QVERIFY(AntigravityBridge::install().has_value());

        const QStringList made = backups();
        QCOMPARE(made.size(), 1);
        // The time in the name is UTC with hyphens for colons, as in
        // "settings.json.quotaglass-backup-2026-03-01T09-05-00Z".
        QVERIFY(QRegularExpression(
                    u"^settings\\.json\\.quotaglass-backup-\\d{4}-\\d\\d-\\d\\dT\\d\\d-\\d\\d-\\d\\dZ$"_s)
                    .match(made.first())
                    .hasMatch());
        const QString backupPath = QFileInfo(AntigravityBridge::settingsPath()).path() + u'/' + made.first();
        QCOMPARE(TestSupport::readAll(backupPath), original);
        QCOMPARE(modeOf(backupPath), mode_t(0600));

        QJsonObject expected = QJsonDocument::fromJson(original).object();
        QJsonObject withEntry = settingsObject();
        QVERIFY(withEntry.contains("statusLine"_L1));
        withEntry.remove("statusLine"_L1);
        // Compared as parsed objects, because rewriting may change spacing and escapes. The backup
        // above, in contrast, has to match byte for byte.
        QCOMPARE(withEntry, expected);

        QVERIFY(AntigravityBridge::removeConnection().has_value());
        QCOMPARE(settingsObject(), expected);
        QVERIFY(!AntigravityBridge::isConnected());
    }

    void backupsOfTheSameSecond_data()
    {
        QTest::addColumn<bool>("sameText");
        QTest::newRow("an earlier backup of other text") << false;
        QTest::newRow("this very text, saved by an interrupted connect") << true;
    }

    void backupsOfTheSameSecond()
    {
        // Whatever second the connect falls in, a backup of that second is already there.
        QFETCH(bool, sameText);
        const QByteArray settings = R"({"a":1})";
        TestSupport::writeFile(AntigravityBridge::settingsPath(), settings);
        const QString folder = QFileInfo(AntigravityBridge::settingsPath()).path();
        const QByteArray earlier = sameText ? settings : QByteArray(R"({"a":0})");
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Writes a backup for the present second and for each of the 59 after it. Whichever of
        // them install() falls in, the name it wants is already taken.
        for (int second = 0; second < 60; ++second) {
            const QString stamp = now.addSecs(second).toString(u"yyyy-MM-ddTHH:mm:ssZ"_s).replace(u':', u'-');
            TestSupport::writeFile(folder + u"/settings.json.quotaglass-backup-"_s + stamp, earlier);
        }

        QVERIFY(AntigravityBridge::install().has_value());
        QVERIFY(AntigravityBridge::isConnected());
        const QStringList made = backups();
        // If the existing backup already holds this very text, it serves as the backup and the
        // count stays at 60. With other text inside it must not be overwritten, so a 61st file is
        // added.
        QCOMPARE(made.size(), sameText ? 60 : 61);
        for (const QString &name : made) {
            // The prepared names end in "Z". The added one carries the suffix "-2" and has to hold
            // the current settings, while the prepared ones keep their earlier text.
            const bool added = !QRegularExpression(u"Z$"_s).match(name).hasMatch();
            QVERIFY2(!added || QRegularExpression(u"Z-2$"_s).match(name).hasMatch(), qPrintable(name));
            QCOMPARE(TestSupport::readAll(folder + u'/' + name), added ? settings : earlier);
        }
    }

    void removal_data()
    {
        QTest::addColumn<QByteArray>("statusLine");
        QTest::addColumn<QByteArray>("expected");
        // Once our command is taken out, only members that connect itself writes are left, so the
        // whole statusLine object goes.
        QTest::newRow("only our members") << QByteArray("{\"type\":\"command\",\"command\":\"\\\"$HOME/"
                                                        ".local/share/Quotaglass/statusline-bridge.sh\\\"\","
                                                        "\"enabled\":true,\"stack_with_default\":true}")
                                          << QByteArray("{\"keep\":true}");
        // The padding is the user's, so the object stays and loses only its command. It keeps
        // "enabled" and "type" as well.
        QTest::newRow("another member stays")
            << QByteArray("{\"type\":\"command\",\"command\":\"\\\"$HOME/.local/share/Quotaglass/"
                          "statusline-bridge.sh\\\"\","
                          "\"enabled\":true,\"padding\":2}")
            << QByteArray(R"({"keep":true,"statusLine":{"enabled":true,"padding":2,"type":"command"}})");
    }

    void removal()
    {
        QFETCH(QByteArray, statusLine);
        QFETCH(QByteArray, expected);
        TestSupport::writeFile(AntigravityBridge::settingsPath(),
                               R"({"keep":true,"statusLine":)" + statusLine + "}");
        // Sets 0640, a mode that neither our files nor a usual umask would produce, so finding it
        // again at the end shows that it was preserved.
        QFile::setPermissions(AntigravityBridge::settingsPath(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        // Disconnecting has to delete the snapshot too; otherwise old quotas would stay on disk
        // after the user has left.
        TestSupport::writeFile(AppPaths::bridgeSnapshotFile(), "{}");
        QVERIFY(AntigravityBridge::removeConnection().has_value());
        QCOMPARE(settingsObject(), QJsonDocument::fromJson(expected).object());
        QVERIFY(!QFile::exists(AppPaths::bridgeSnapshotFile()));
        QCOMPARE(modeOf(AntigravityBridge::settingsPath()), mode_t(0640));
    }

    void removalWithoutSettingsDoesNothing()
    {
        QVERIFY(AntigravityBridge::removeConnection().has_value());
        // Removal must not create a settings file merely to record that there is no entry.
        QVERIFY(!QFile::exists(AntigravityBridge::settingsPath()));
    }

    void unreadableFiles_data()
    {
        QTest::addColumn<bool>("settings"); // which file: the settings, or else the snapshot
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("readable");
        // Makes ten rows, five kinds for each of the two files. Only "at the bound" is readable,
        // which pins the limit to the exact byte.
        for (const bool settings : {true, false}) {
            const char *file = settings ? "settings" : "snapshot";
            for (const char *kind : {"FIFO", "device", "folder", "over the bound", "at the bound"})
                QTest::addRow("%s: %s", file, kind)
                    << settings << QString::fromLatin1(kind) << (qstrcmp(kind, "at the bound") == 0);
        }
    }

    void unreadableFiles()
    {
        // Nothing but a regular file within its bound is read, and nothing waits on what is there.
        QFETCH(bool, settings);
        QFETCH(QString, kind);
        QFETCH(bool, readable);
        const QString path = settings ? AntigravityBridge::settingsPath() : AppPaths::bridgeSnapshotFile();
        // The content is valid in itself, so a refusal can come only from the size of the file.
        const QByteArray valid =
            settings ? settingsWithCommand(AntigravityBridge::statusLineCommand())
                     : QByteArray(R"({"capturedAt":1767225600,"quota":{"m":{"remaining_fraction":0.5}}})");
        // The bounds are 8 MiB, or 8388608 bytes, for the settings and 1 MiB, or 1048576 bytes,
        // for the snapshot. One byte more has to be refused.
        const qsizetype bound = settings ? 8 * 1024 * 1024 : 1024 * 1024;
        // Reading the snapshot requires a connection, so it is made first. For the settings this
        // would be wrong, as that file is itself the one under test.
        if (!settings)
            QVERIFY(AntigravityBridge::install().has_value());
        QDir().mkpath(QFileInfo(path).path());
        QFile::remove(path);
        if (!kind.contains(u"bound"_s))
            QVERIFY(TestSupport::makeNoRegularFile(kind, path));
        else
            TestSupport::writeFile(path, padded(valid, kind == u"at the bound" ? bound : bound + 1));
        const QFileInfo before(path);

        if (settings) {
            QCOMPARE(AntigravityBridge::isConnected(), readable);
            // Settings that can be read contain our command, so only the snapshot is missing.
            // Settings that cannot be read count as not connected. This has to run before
            // install() below changes the file.
            QCOMPARE(outcome(AntigravityBridge::fetch()),
                     description(readable ? BridgeError::noSignal : BridgeError::notConnected));
            const Result<void> installed = AntigravityBridge::install();
            QCOMPARE(installed.has_value(), readable);
            if (!readable) {
                QCOMPARE(description(installed.error()), description(BridgeError::invalidSettings));
                QVERIFY(AntigravityBridge::removeConnection().has_value());
                // Compares the kind and size of what lies there instead of its content, since
                // reading a FIFO or a device could block or never end.
                QCOMPARE(QFileInfo(path).isSymLink(), before.isSymLink());
                QCOMPARE(QFileInfo(path).isFile(), before.isFile());
                QCOMPARE(QFileInfo(path).size(), before.size());
                QCOMPARE(backups(), QStringList());
            }
        } else {
            QCOMPARE(outcome(AntigravityBridge::fetch()),
                     readable ? u"m 50"_s : description(BridgeError::noSignal));
        }
    }

    void linkedSettings_data()
    {
        QTest::addColumn<QString>("link"); // where settings.json points, relative to its folder
        QTest::addColumn<bool>("chained");
        // The link is resolved from .gemini/antigravity-cli, so two steps up lead to the home
        // folder.
        QTest::newRow("relative link") << u"../../dotfiles/settings.json"_s << false;
        QTest::newRow("absolute link") << u"@HOME@/dotfiles/settings.json"_s << false;
        QTest::newRow("link to a link") << u"../../dotfiles/current.json"_s << true;
    }

    void linkedSettings()
    {
        // A dotfile manager's link stays a link; its target is rewritten and keeps its mode.
        QFETCH(QString, link);
        QFETCH(bool, chained);
        const QString target = home() + u"/dotfiles/settings.json"_s;
        const QByteArray original = R"({"theme":"dark"})";
        TestSupport::writeFile(target, original);
        QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                  QFile::ReadOther));
        // Adds a second link, current.json, whose relative text is resolved inside dotfiles. Both
        // links have to survive, and only the file at the end of the chain may be rewritten.
        if (chained)
            QVERIFY(QFile::link(u"settings.json"_s, home() + u"/dotfiles/current.json"_s));
        const QString settings = AntigravityBridge::settingsPath();
        QDir().mkpath(QFileInfo(settings).path());
        const QByteArray linkText = QFile::encodeName(QString(link).replace(u"@HOME@"_s, home()));
        // Calls symlink directly so that the link holds exactly these bytes, which are compared
        // again after connecting and after removal.
        QCOMPARE(::symlink(linkText.constData(), QFile::encodeName(settings).constData()), 0);

        QVERIFY(AntigravityBridge::install().has_value());
        QVERIFY(QFileInfo(settings).isSymLink());
        QCOMPARE(linkTextOf(settings), linkText);
        QVERIFY(AntigravityBridge::isConnected());
        QVERIFY(QJsonDocument::fromJson(TestSupport::readAll(target)).object().contains("statusLine"_L1));
        QCOMPARE(modeOf(target), mode_t(0644));
        // The backup is placed beside the link in the CLI's folder, not beside the target among
        // the user's dotfiles.
        QCOMPARE(backups().size(), 1);
        QCOMPARE(TestSupport::readAll(QFileInfo(settings).path() + u'/' + backups().first()), original);

        QVERIFY(AntigravityBridge::removeConnection().has_value());
        QCOMPARE(linkTextOf(settings), linkText);
        QCOMPARE(QJsonDocument::fromJson(TestSupport::readAll(target)).object(),
                 QJsonDocument::fromJson(original).object());
        QCOMPARE(modeOf(target), mode_t(0644));
        if (chained)
            QVERIFY(QFileInfo(home() + u"/dotfiles/current.json"_s).isSymLink());
    }

    void staleTemporariesAreRemoved()
    {
        // What killed writes left beside the settings goes with the next write; a temporary that a
        // living writer still holds, and files that are not our temporaries, stay.
        const QString folder = QFileInfo(AntigravityBridge::settingsPath()).path();
        TestSupport::writeFile(AntigravityBridge::settingsPath(), R"({"a":1})");
        // Covers both kinds of file that are written through a temporary: the settings and their
        // backup.
        const QStringList stale{u".settings.json.tmp-2k9x0c1q7w3e"_s,
                                u".settings.json.quotaglass-backup-2026-03-01T09-05-00Z.tmp-1h2g"_s};
        // Each name misses the rule in one way: the first is locked by a living writer, the second
        // has no ".tmp-" part, the third belongs to another file, and the last lacks the leading
        // dot.
        const QStringList kept{u".settings.json.tmp-held"_s, u".settings.json.notes"_s,
                               u".other.json.tmp-2k9x0c1q7w3e"_s, u"settings.json.tmp-2k9x0c1q7w3e"_s};
        for (const QString &name : stale + kept)
            TestSupport::writeFile(folder + u'/' + name, "partial");

        QProcess holder;
        holdLock(holder, folder + u"/.settings.json.tmp-held"_s);

        QVERIFY(AntigravityBridge::install().has_value());
        // Releases the lock only after install() has run, because the temporary must be held while
        // the clean-up looks at it.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(10000));
        const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        for (const QString &name : stale)
            QVERIFY2(!left.contains(name), qPrintable(name));
        for (const QString &name : kept)
            QVERIFY2(left.contains(name), qPrintable(name));
        QVERIFY(AntigravityBridge::isConnected());
    }

    void filterRemovesItsStaleTemporaries()
    {
        // A filter killed before its rename leaves a temporary; the next run takes it away, but
        // not one a living run still writes, nor a recent one, nor what is not its own.
        QVERIFY(AntigravityBridge::install().has_value());
        const QString folder = AppPaths::dataFolder();
        // Two minutes is old enough to count as abandoned. ".quota-recent" keeps the time of its
        // writing and is spared by its age alone, though nobody holds it.
        const QDateTime old = QDateTime::currentDateTimeUtc().addSecs(-120);
        const QStringList stale{u".quota-k1ll3d_a"_s, u".quota-2"_s};
        const QStringList kept{u".quota-held"_s, u".quota-recent"_s, u"quota-abcdefgh"_s, u".quotas-abc"_s};
        for (const QString &name : stale + kept)
            TestSupport::writeFile(folder + u'/' + name, "{\"quota\":");
        QVERIFY(QDir().mkdir(folder + u"/.quota-folder"_s));
        // The link points at a stale file that the filter will delete, so it dangles afterwards.
        // It has to stay nevertheless, as it is not a regular file.
        QVERIFY(QFile::link(folder + u"/.quota-2"_s, folder + u"/.quota-link"_s));
        // Ages the held file, the misnamed ones and the folder too, so that these survive for
        // their own reason and not because they are new. The link is left out, since setting its
        // time would only touch the target.
        for (const QString &name :
             stale + QStringList{u".quota-held"_s, u"quota-abcdefgh"_s, u".quotas-abc"_s, u".quota-folder"_s})
            setModified(folder + u'/' + name, old);

        QProcess holder;
        // Comes after the times are set. Opening for append without writing leaves the
        // modification time alone, so this file is old and held at once.
        holdLock(holder, folder + u"/.quota-held"_s);

        runStatusLine(R"({"quota":{"m":{"remaining_fraction":0.5}}})");
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(10000));
        QCOMPARE(outcome(AntigravityBridge::fetch()), u"m 50"_s);
        // The System flag is needed for the dangling link, which QDir otherwise leaves out of the
        // listing.
        const QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
        for (const QString &name : stale)
            QVERIFY2(!left.contains(name), qPrintable(name));
        for (const QString &name : kept + QStringList{u".quota-folder"_s, u".quota-link"_s})
            QVERIFY2(left.contains(name), qPrintable(name));
    }

    void failuresShowTheSystemsOwnText()
    {
        // Where the settings folder should be, a plain file: the text says so, not "Permission denied".
        QVERIFY(QDir(home() + u"/.gemini"_s).removeRecursively());
        // With a plain file as a parent folder, the system answers ENOTDIR for paths below it.
        // That is neither a missing CLI nor a matter of permissions, and the error has to say so.
        TestSupport::writeFile(home() + u"/.gemini"_s, "a file");
        const Result<void> installed = AntigravityBridge::install();
        QVERIFY(!installed);
        QCOMPARE(installed.error().kind, FetchError::Kind::platform);
        // The message is the last part of the settings folder's path followed by the system's own
        // text for the error number, whatever the language of the system.
        QCOMPARE(description(installed.error()),
                 u"antigravity-cli: "_s + QString::fromLocal8Bit(std::strerror(ENOTDIR)));
    }

    void readerNeverSeesAPartialSnapshot()
    {
        QVERIFY(AntigravityBridge::install().has_value());
        // The real filter, run again and again in one Python process.
        const QString writer = QString::fromUtf8(R"(
import io, sys
code = compile(open(sys.argv[1]).read(), "filter", "exec")
event = '{"quota":{' + ",".join('"m%d":{"remaining_fraction":0.5,"reset_time":"2026-01-01T00:00:00Z"}' % i for i in range(300)) + '}}'
for _ in range(400):
    sys.stdin = io.StringIO(event)
    exec(code, {"__name__": "__main__"})
)");
        QProcess python;
        // The filter is compiled once and executed 400 times, each time with fresh globals and a
        // new standard input, which writes far more often than starting an interpreter per run.
        // The 300 models make the snapshot long enough for a half-written one to be noticed.
        python.start(u"python3"_s, {u"-c"_s, writer, AppPaths::dataFolder() + u"/quota-filter.py"_s});
        QVERIFY(python.waitForStarted());
        int complete = 0;
        // Reads as fast as it can while the other process replaces the file. A result must have
        // all 300 readings, since a truncated snapshot would show up as fewer or as an error.
        while (python.state() != QProcess::NotRunning) {
            const auto result = AntigravityBridge::fetch();
            if (result) {
                QCOMPARE(result->readings.size(), 300);
                ++complete;
            } else {
                // noSignal is acceptable only until the first complete snapshot. After that the
                // file must not be missing even for a moment, which rules out deleting it before
                // the new one is in place.
                QCOMPARE(description(result.error()), description(BridgeError::noSignal));
                QVERIFY2(complete == 0, "a snapshot disappeared once written");
            }
            // Besides pausing for up to a millisecond, this lets QProcess notice the end of the
            // process. No event loop runs here, so without it the state would not change and the
            // loop would not finish.
            python.waitForFinished(1);
        }
        QCOMPARE(python.exitCode(), 0);
        // Without this the test would also pass if no snapshot had ever been seen.
        QVERIFY(complete > 0);
    }
};

QUOTAGLASS_REGISTER_TEST(AntigravityBridgeTest)
#include "AntigravityBridgeTest.moc"
