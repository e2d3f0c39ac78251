// SPDX-License-Identifier: MIT
// `quotaglass account` end to end under a throw-away home, and the tray app's watch noticing what the
// command wrote.
#include "AccountWatch.h"
#include "SettingsFile.h"
#include "TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// What one command left behind. The exit code starts at -1, which no test expects, so a Run that
// was never filled in can't pass for a success.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

} // namespace

// Each test starts the real binary as a child process and judges it by its exit code, its two
// output streams and the preferences file. The temporary root and the child environment are shared
// state that `init` rebuilds before every test function and every data row, so a test may change
// either freely. Slots ending in `_data` supply the rows for the slot of the same name.
class AccountCommandTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_root;
    // Reaches child processes only, and is copied into each one by `start`: a change made here
    // affects the commands started afterwards, not those already running and not the test process
    // itself.
    QProcessEnvironment m_environment;

    // A folder inside the root rather than the root itself, so that the config and data folders
    // lie beside the home and not in it.
    QString home() const { return m_root->filePath(u"home"_s); }
    // Where QSettings puts the native file for this organization and application under the
    // `XDG_CONFIG_HOME` that `init` sets. The two must stay in step, or the tests would read a
    // file the command never writes.
    QString settingsPath() const { return m_root->filePath(u"config/Quotaglass/Quotaglass.conf"_s); }
    // Creates the folder if needed and returns its absolute path. An existing folder is no error,
    // so some tests call this just for the side effect and others repeatedly with the same name.
    QString folder(const QString &name) const
    {
        QDir().mkpath(home() + u'/' + name);
        return home() + u'/' + name;
    }

    // Returns without waiting, which lets a test have several commands running at once. The home
    // is the working directory, so relative arguments such as `./work` or `other` resolve against
    // it. `QUOTAGLASS_BINARY` must name the program to run.
    std::unique_ptr<QProcess> start(const QStringList &arguments)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(m_environment);
        process->setWorkingDirectory(home());
        process->start(QString::fromLocal8Bit(qgetenv("QUOTAGLASS_BINARY")),
                       QStringList{u"account"_s} + arguments);
        return process;
    }

    // Waits up to a minute, so a command that hangs can't hang the whole suite. The second wait
    // after the kill lets the process end before its output is collected.
    static Run finish(QProcess &process)
    {
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
        }
        return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
    }

    // The temporary pointer from `start` lives until the end of the full expression, so the
    // process outlasts the call to `finish` that refers to it.
    Run account(const QStringList &arguments) { return finish(*start(arguments)); }

    // Asks the command itself instead of reading the preferences file, so the array holds the
    // default accounts as well as the stored ones. Output that isn't valid JSON yields an empty
    // array, which then fails the callers' size checks.
    QJsonArray listed()
    {
        const Run run = account({u"list"_s, u"--json"_s});
        // QCOMPARE returns from the enclosing function without a value when it fails, which can't
        // compile in a function returning an array. The lambda gives it a void function to leave;
        // the failure is still recorded, but `listed` carries on.
        [&] { QCOMPARE(run.exitCode, 0); }();
        return QJsonDocument::fromJson(run.out).object().value("accounts"_L1).toArray();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The tray's preferences object names its file after these.
        QCoreApplication::setOrganizationName(u"Quotaglass"_s);
        QCoreApplication::setApplicationName(u"Quotaglass"_s);
    }

    void init()
    {
        // The new directory is made first and the assignment then deletes the previous one with
        // everything in it, so no accounts pass from one test or row to the next.
        m_root = std::make_unique<QTemporaryDir>();
        QDir().mkpath(home());
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(u"HOME"_s, home());
        m_environment.insert(u"XDG_CONFIG_HOME"_s, m_root->filePath(u"config"_s));
        m_environment.insert(u"XDG_DATA_HOME"_s, m_root->filePath(u"data"_s));
        // A bus address that can't be connected to keeps the commands away from the session bus of
        // whoever runs the tests.
        m_environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path=/nonexistent/bus"_s);
        // These come from the developer's own shell if set there, and would change the default
        // folders or the Gemini refusal. Tests that need one insert it themselves.
        for (const QString &variable : {u"CODEX_HOME"_s, u"CLAUDE_CONFIG_DIR"_s, u"GEMINI_CLI_HOME"_s,
                                        u"GEMINI_FORCE_ENCRYPTED_FILE_STORAGE"_s})
            m_environment.remove(variable);
    }

    void defaultAccountsFollowTheToolsVariables_data()
    {
        QTest::addColumn<bool>("variables");
        QTest::newRow("unset") << false;
        QTest::newRow("set") << true;
    }

    void defaultAccountsFollowTheToolsVariables()
    {
        QFETCH(bool, variables);
        if (variables) {
            m_environment.insert(u"CODEX_HOME"_s, u"/srv/codex"_s);
            m_environment.insert(u"CLAUDE_CONFIG_DIR"_s, u"/srv/claude"_s);
            m_environment.insert(u"GEMINI_CLI_HOME"_s, u"/srv/gemini"_s);
        }
        const QJsonArray accounts = listed();
        QCOMPARE(accounts.size(), 4);
        const QStringList providers{u"codex"_s, u"antigravity"_s, u"claude"_s, u"gemini"_s};
        // The order must match `providers`. Antigravity has no folder in either row, and without
        // its variable Gemini's folder is the home itself, not a subfolder as for Codex and
        // Claude.
        const QStringList folders =
            variables ? QStringList{u"/srv/codex"_s, QString(), u"/srv/claude"_s, u"/srv/gemini"_s}
                      : QStringList{home() + u"/.codex"_s, QString(), home() + u"/.claude"_s, home()};
        for (qsizetype i = 0; i < accounts.size(); ++i) {
            const QJsonObject account = accounts[i].toObject();
            QCOMPARE(account.value("provider"_L1).toString(), providers[i]);
            QCOMPARE(account.value("key"_L1).toString(), QString());
            // A missing member would be undefined, not null, so this also demands that the field
            // is present in the JSON.
            QVERIFY(account.value("name"_L1).isNull());
            QVERIFY(account.value("identity"_L1).isNull());
            QCOMPARE(account.value("folder"_L1).toString(), folders[i]);
        }
        // Listing writes nothing.
        QVERIFY(!QFile::exists(settingsPath()));
    }

    // Follows one account through its whole life. The login file must be there before the add,
    // because no `--name` is given and the name is expected to come from the e-mail address in it.
    void addListRenameRemove()
    {
        TestSupport::writeFile(
            folder(u"work"_s) + u"/.claude.json"_s,
            R"({"oauthAccount":{"emailAddress":"prace@firma.cz","organizationName":"Firma"}})");
        const Run added = account({u"add"_s, u"claude"_s, u"./work"_s});
        QCOMPARE(added.exitCode, 0);
        QCOMPARE(added.err, QByteArray());
        // Standard output holds just the new key and a line end, so a script can capture it and
        // pass it on to `rename` or `remove`.
        const QString key = QString::fromUtf8(added.out).trimmed();
        QCOMPARE(key.size(), 8);

        QJsonArray accounts = listed();
        QCOMPARE(accounts.size(), 5);
        // An added account is listed right after the default of its provider: codex 0, antigravity
        // 1, claude 2, the new one 3, gemini 4.
        const QJsonObject claude = accounts[3].toObject();
        QCOMPARE(claude.value("key"_L1).toString(), key);
        QCOMPARE(claude.value("provider"_L1).toString(), u"claude"_s);
        QCOMPARE(claude.value("name"_L1).toString(), u"prace@firma.cz"_s);
        QCOMPARE(claude.value("folder"_L1).toString(), home() + u"/work"_s);
        QCOMPARE(claude.value("identity"_L1).toObject(),
                 (QJsonObject{{u"email"_s, u"prace@firma.cz"_s}, {u"organization"_s, u"Firma"_s}}));
        const Run plain = account({u"list"_s});
        QCOMPARE(plain.exitCode, 0);
        // The plain listing is one line per account with tabs between key, provider, name, folder
        // and identity, the last joining e-mail and organization with a middle dot.
        QVERIFY(plain.out.contains(
            (key + u"\tclaude\tprace@firma.cz\t"_s + home() + u"/work\tprace@firma.cz · Firma\n"_s)
                .toUtf8()));

        QCOMPARE(account({u"rename"_s, key, u"Práce"_s}).exitCode, 0);
        QCOMPARE(listed()[3].toObject().value("name"_L1).toString(), u"Práce"_s);
        QCOMPARE(account({u"remove"_s, key}).exitCode, 0);
        QCOMPARE(listed().size(), 4);
    }

    // Exit code 1 means a well-formed request that was refused, and the error text must match
    // exactly. Exit code 2 means the arguments themselves were wrong; those rows leave the text
    // empty because only the usage help is looked for.
    void refusalsAndUsageErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("error");
        QTest::newRow("missing folder")
            << QStringList{u"add"_s, u"codex"_s, u"~/nowhere"_s} << 1 << u"Složka neexistuje.\n"_s;
        // No shell is involved, so the command receives the tilde as typed and has to expand it
        // itself. The folder counts as taken although no stored account names it, since the
        // default Codex account uses it.
        QTest::newRow("the default folder")
            << QStringList{u"add"_s, u"codex"_s, u"~/.codex"_s} << 1 << u"Tato složka už je přidána.\n"_s;
        QTest::newRow("name taken") << QStringList{u"add"_s, u"codex"_s, u"other"_s, u"--name"_s, u"Práce"_s}
                                    << 1 << u"Účet s tímto názvem už existuje.\n"_s;
        // 41 characters is one more than the longest name allowed.
        QTest::newRow("name too long")
            << QStringList{u"add"_s, u"codex"_s, u"other"_s, u"--name"_s, QString(41, u'x')} << 1
            << u"Název účtu smí mít nejvýš 40 znaků a žádné řídicí znaky.\n"_s;
        QTest::newRow("empty name") << QStringList{u"add"_s, u"codex"_s, u"other"_s, u"--name"_s, u""_s} << 1
                                    << u"Název účtu nesmí být prázdný.\n"_s;
        QTest::newRow("encrypted Gemini storage") << QStringList{u"add"_s, u"gemini"_s, u"other"_s} << 1
                                                  << u"Gemini CLI ukládá přihlášení šifrovaně do klíčenky a "
                                                     u"ta pojme jen jeden účet. Další účet Gemini "
                                                     u"proto nelze přidat.\n"_s;
        QTest::newRow("remove the default")
            << QStringList{u"remove"_s, u""_s} << 1 << u"Výchozí účet nejde odebrat.\n"_s;
        QTest::newRow("remove an unknown key")
            << QStringList{u"remove"_s, u"0badc0de"_s} << 1 << u"Takový účet neexistuje.\n"_s;
        QTest::newRow("no action") << QStringList{} << 2 << QString();
        QTest::newRow("unknown action") << QStringList{u"delete"_s, u"x"_s} << 2 << QString();
        QTest::newRow("antigravity") << QStringList{u"add"_s, u"antigravity"_s, u"other"_s} << 2 << QString();
        // Provider names are matched by case: `codex` is accepted elsewhere in these tests,
        // `Codex` is not.
        QTest::newRow("unknown provider") << QStringList{u"add"_s, u"Codex"_s, u"other"_s} << 2 << QString();
        QTest::newRow("project for codex")
            << QStringList{u"add"_s, u"codex"_s, u"other"_s, u"--project"_s, u"p"_s} << 2 << QString();
        QTest::newRow("missing folder argument") << QStringList{u"add"_s, u"codex"_s} << 2 << QString();
        QTest::newRow("json with add")
            << QStringList{u"add"_s, u"codex"_s, u"other"_s, u"--json"_s} << 2 << QString();
        QTest::newRow("name with list") << QStringList{u"list"_s, u"--name"_s, u"x"_s} << 2 << QString();
        QTest::newRow("rename without a name") << QStringList{u"rename"_s, u"0badc0de"_s} << 2 << QString();
    }

    void refusalsAndUsageErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, error);
        // Both folders must exist, or the rows that use them would be refused for a missing folder
        // before reaching the rule they test.
        folder(u".codex"_s);
        folder(u"other"_s);
        // Takes the name for the "name taken" row, and also makes sure there is a preferences file
        // whose bytes can be compared afterwards.
        QCOMPARE(account({u"add"_s, u"codex"_s, folder(u"work"_s), u"--name"_s, u"Práce"_s}).exitCode, 0);
        // Set for every row, after the setup account is added. Only the row adding a Gemini
        // account depends on it.
        m_environment.insert(u"GEMINI_FORCE_ENCRYPTED_FILE_STORAGE"_s, u"true"_s);
        const QByteArray before = TestSupport::readAll(settingsPath());

        const Run run = account(arguments);
        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(run.out, QByteArray());
        if (exitCode == 1)
            QCOMPARE(QString::fromUtf8(run.err), error);
        else
            QVERIFY(run.err.contains("Usage:"));
        QCOMPARE(TestSupport::readAll(settingsPath()), before);
    }

    void commandsAtOnceDecideOneAfterAnother_data()
    {
        QTest::addColumn<bool>("sameFolder");
        QTest::addColumn<bool>("sameName");
        QTest::newRow("eight folders") << false << false;
        QTest::newRow("one folder eight times") << true << false;
        QTest::newRow("one name eight times") << false << true;
    }

    void commandsAtOnceDecideOneAfterAnother()
    {
        // Each add reads, checks and writes as one step: none is lost, and of eight asking for one
        // folder or one name exactly one is kept and the others are refused.
        QFETCH(bool, sameFolder);
        QFETCH(bool, sameName);
        constexpr int writers = 8;
        std::vector<std::unique_ptr<QProcess>> processes;
        // All eight are started before any is waited for, so they really compete. With one folder,
        // every command gets `w0` but the names run from 0 to 7; with one name, the folders run
        // from `w0` to `w7` and each asks for "Účet 0".
        for (int i = 0; i < writers; ++i)
            processes.push_back(start({u"add"_s, u"codex"_s, folder(u"w%1"_s.arg(sameFolder ? 0 : i)),
                                       u"--name"_s, u"Účet %1"_s.arg(sameName ? 0 : i)}));
        QStringList keys;
        QStringList refusals;
        for (auto &process : processes) {
            const Run run = finish(*process);
            // Which command wins is left open, so success and refusal are both accepted here and
            // counted afterwards. Anything else, such as a usage error, fails with the command's
            // own message.
            QVERIFY2(run.exitCode == 0 || run.exitCode == 1, run.err.constData());
            if (run.exitCode == 0)
                keys << QString::fromUtf8(run.out).trimmed();
            else
                refusals << QString::fromUtf8(run.err);
        }
        QStringList listedKeys;
        for (const QJsonValue &entry : listed()) {
            // Default accounts carry no key and are skipped, leaving the stored ones to compare
            // with the keys the commands printed.
            if (!entry.toObject().value("key"_L1).toString().isEmpty())
                listedKeys << entry.toObject().value("key"_L1).toString();
        }
        // The printed keys are in starting order and the listed ones in the order of the listing,
        // so both are sorted first. A command that reported success but had its entry overwritten
        // would show up as a printed key absent from the list.
        keys.sort();
        listedKeys.sort();
        QCOMPARE(listedKeys, keys);
        if (!sameFolder && !sameName) {
            QCOMPARE(keys.size(), writers);
            return;
        }
        QCOMPARE(keys.size(), 1);
        const QString refusal =
            sameFolder ? u"Tato složka už je přidána.\n"_s : u"Účet s tímto názvem už existuje.\n"_s;
        // One success leaves seven refusals, all with the same text: the one about the folder or
        // the one about the name, depending on the row.
        QCOMPARE(refusals, QStringList(writers - 1, refusal));
    }

    void writersWaitForTheLock_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::newRow("account add") << u"add"_s;
        QTest::newRow("account rename") << u"rename"_s;
        QTest::newRow("account remove") << u"remove"_s;
        QTest::newRow("the tray's preferences") << u"tray"_s;
    }

    void writersWaitForTheLock()
    {
        // While another process holds the preferences' lock, no writer changes the file; each goes
        // on once the lock is free.
        QFETCH(QString, writer);
        // Gives `rename` and `remove` something to work on, and the tray row an account that its
        // write must not lose.
        const Run first = account({u"add"_s, u"codex"_s, folder(u"first"_s), u"--name"_s, u"První"_s});
        QCOMPARE(first.exitCode, 0);
        const QString key = QString::fromUtf8(first.out).trimmed();
        const QByteArray before = TestSupport::readAll(settingsPath());

        QSettings preferences(settingsPath(), QSettings::IniFormat);
        auto lock = std::make_unique<SettingsLock>(preferences);
        QVERIFY(lock->isLocked());
        std::unique_ptr<QProcess> command;
        std::unique_ptr<QThread> tray;
        // Whatever fails, the writer thread is not left waiting on a lock no one will free.
        const auto release = qScopeGuard([&] {
            lock.reset();
            if (tray)
                tray->wait();
        });
        if (writer == u"tray") {
            // The tray's own object, whose writes QSettings makes later from the event loop.
            QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_root->filePath(u"config"_s));
            tray.reset(QThread::create([] {
                SettingsFile file(SettingsFile::Use::writing);
                file.settings().setValue(u"refreshSeconds"_s, 120);
                // `setValue` only posts a request to write later, and this thread runs no event
                // loop to deliver it. Sending the posted events by hand makes the write happen
                // before the thread ends.
                QCoreApplication::sendPostedEvents();
            }));
            tray->start();
        } else if (writer == u"add") {
            command = start({u"add"_s, u"codex"_s, folder(u"second"_s)});
        } else if (writer == u"rename") {
            command = start({u"rename"_s, key, u"Jiný"_s});
        } else {
            command = start({u"remove"_s, key});
        }
        // Both waits return false when the time runs out, so false is the wanted result: after a
        // second, the writer is still blocked.
        const bool finishedWhileHeld =
            tray ? tray->wait(QDeadlineTimer(1000)) : command->waitForFinished(1000);
        QVERIFY(!finishedWhileHeld);
        QCOMPARE(TestSupport::readAll(settingsPath()), before);

        lock.reset();
        if (tray) {
            QVERIFY(tray->wait(QDeadlineTimer(60000)));
            QSettings written(settingsPath(), QSettings::IniFormat);
            QCOMPARE(written.value(u"refreshSeconds"_s).toInt(), 120);
            // The tray's write must merge with what is in the file, not replace it.
            QCOMPARE(written.value(u"accounts/"_s + key + u"/name"_s).toString(), u"První"_s);
            return;
        }
        const Run run = finish(*command);
        QCOMPARE(run.exitCode, 0);
        const QJsonArray accounts = listed();
        // Four defaults and the first account make five; an add brings that to six, a rename
        // leaves it and a remove takes it back to four.
        const int expected = writer == u"add" ? 6 : writer == u"rename" ? 5 : 4;
        QCOMPARE(accounts.size(), expected);
        if (writer == u"rename")
            QCOMPARE(accounts[1].toObject().value("name"_L1).toString(), u"Jiný"_s);
    }

    void aWriteThatFailsIsSaidAndStoresNothing()
    {
        // A file size limit makes the write come out short, as on a full disk, which QSettings
        // itself takes for success. Accounts are added until the next one crosses the limit.
        const auto add = [&](int i) {
            return QStringList{u"add"_s, u"codex"_s, folder(u"w%1"_s.arg(i)), u"--name"_s,
                               u"Účet %1"_s.arg(i)};
        };
        int added = 0;
        qsizetype size = 0;
        qsizetype growth = 0;
        // Stops when one more account of the same size as the last would pass the next multiple of
        // 512 bytes. For example, at 320 bytes after growing by 120, 440 still fits in 512 and
        // another is added; at 440, the next would need 560, so the loop ends. On the first pass
        // the growth is the size of the whole file.
        do {
            QCOMPARE(account(add(added++)).exitCode, 0);
            const qsizetype now = QFileInfo(settingsPath()).size();
            growth = now - size;
            size = now;
        } while (size + growth <= (size / 512 + 1) * 512);
        const QByteArray before = TestSupport::readAll(settingsPath());
        // Hidden entries are included so that a temporary file left behind by the failed write
        // would be noticed as well.
        const QStringList entries =
            QDir(QFileInfo(settingsPath()).path()).entryList(QDir::AllEntries | QDir::Hidden);

        QProcess process;
        process.setProcessEnvironment(m_environment);
        process.setWorkingDirectory(home());
        // The shell sets the limit, in blocks of 512 bytes, and then becomes the command through
        // `exec`, with `$0` as the binary and the rest as its arguments. Exceeding the limit would
        // normally kill the process with SIGXFSZ; an ignored signal stays ignored across `exec`,
        // so the write fails with an error that the command can report.
        process.start(u"/bin/sh"_s, {u"-c"_s, u"ulimit -f 1 && trap '' XFSZ && exec \"$0\" \"$@\""_s,
                                     QString::fromLocal8Bit(qgetenv("QUOTAGLASS_BINARY")), u"account"_s,
                                     u"add"_s, u"codex"_s, folder(u"w5"_s), u"--name"_s, u"Účet 5"_s});
        const Run run = finish(process);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(QString::fromUtf8(run.err), u"Nastavení se nepodařilo uložit; nic se nezměnilo.\n"_s);
        QCOMPARE(TestSupport::readAll(settingsPath()), before);
        QCOMPARE(QDir(QFileInfo(settingsPath()).path()).entryList(QDir::AllEntries | QDir::Hidden), entries);
        // `added` counts the successful adds alone, so the refused account must not appear in the
        // list.
        QCOMPARE(listed().size(), 4 + added);
    }

    void theTraysWatchSeesTheCommandsChanges()
    {
        QDir().mkpath(QFileInfo(settingsPath()).path());
        QSettings settings(settingsPath(), QSettings::IniFormat);
        settings.setValue(u"refreshSeconds"_s, 60);
        // Writes the file out now, so the watch starts on existing preferences that hold no
        // accounts.
        settings.sync();
        AccountWatch watch(settings);
        QSignalSpy changed(&watch, &AccountWatch::changed);
        QVERIFY(watch.accounts().isEmpty());

        const Run added = account({u"add"_s, u"gemini"_s, folder(u"g"_s), u"--project"_s, u"proj-1"_s});
        QCOMPARE(added.exitCode, 0);
        // `account` blocks without running this process's event loop, so the watch gets to report
        // the change while the spy waits here.
        QVERIFY(changed.wait(30000));
        QCOMPARE(watch.accounts().size(), 1);
        QCOMPARE(watch.accounts()[0].key, QString::fromUtf8(added.out).trimmed());
        QCOMPARE(watch.accounts()[0].project, u"proj-1"_s);
        // The tray app's own writes meanwhile are kept beside the command's.
        QCOMPARE(settings.value(u"refreshSeconds"_s).toInt(), 60);

        changed.clear();
        QCOMPARE(account({u"remove"_s, watch.accounts()[0].key}).exitCode, 0);
        // Unlike `wait`, which needs a signal emitted after it is called, this also passes if the
        // signal has already arrived.
        QTRY_VERIFY_WITH_TIMEOUT(!changed.isEmpty(), 30000);
        QVERIFY(watch.accounts().isEmpty());
    }

    // Here neither the file nor its folder exists when the watch is made, as `init` creates just
    // the home. The command creates both, and the watch still has to notice.
    void watchStartsBeforeThePreferencesExist()
    {
        QSettings settings(settingsPath(), QSettings::IniFormat);
        AccountWatch watch(settings);
        QSignalSpy changed(&watch, &AccountWatch::changed);
        QCOMPARE(account({u"add"_s, u"codex"_s, folder(u"c"_s)}).exitCode, 0);
        QTRY_VERIFY_WITH_TIMEOUT(watch.accounts().size() == 1, 30000);
        // One add is announced once, however many file system events it took to create the folder
        // and the file.
        QCOMPARE(changed.size(), 1);
    }
};

QUOTAGLASS_REGISTER_TEST(AccountCommandTest)
#include "AccountCommandTest.moc"
