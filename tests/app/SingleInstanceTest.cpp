// SPDX-License-Identifier: MIT
// One tray app per user session: a second launch opens the first one's panel and leaves, on a
// private session bus and, without one, over the fallback socket. The first instance runs here,
// the second is the real program.
#include "AppPaths.h"
#include "FileOperations.h"
#include "QuotaglassApp.h"
#include "SingleInstanceGuard.h"

#include "TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

class SingleInstanceTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    // Started once in initTestCase() and stopped in cleanupTestCase(), as is the bus below.
    QProcess m_claudeServer;
    QProcess m_bus;
    QString m_busAddress;

    QString path(const QString &relative) const { return m_root.filePath(relative); }

    // Counts lines and not occurrences, so a request logged on one line counts once even if the
    // text appears in it twice.
    static int lineCount(const QString &file, const QByteArray &containing)
    {
        int count = 0;
        for (const QByteArray &line : TestSupport::readAll(file).split('\n'))
            count += line.contains(containing) ? 1 : 0;
        return count;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Before any settings are read: everything of the app stays in this test's folder.
        QDir().mkpath(path(u"home"_s));
        QDir().mkpath(path(u"tmp"_s));
        // Set in this process and not just for a child, because the first instance runs here; the
        // children inherit the same values.
        qputenv("HOME", QFile::encodeName(path(u"home"_s)));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(path(u"config"_s)));
        qputenv("XDG_DATA_HOME", QFile::encodeName(path(u"data"_s)));
        qputenv("CLAUDE_CONFIG_DIR", QFile::encodeName(path(u"claude"_s)));
        qputenv("TMPDIR", QFile::encodeName(path(u"tmp"_s)));
        qputenv("FAKE_CODEX_LOG", QFile::encodeName(path(u"codex.log"_s)));
        // With this variable gone the socket path falls back to the temporary folder, which TMPDIR
        // has just moved into the test's own.
        qunsetenv("XDG_RUNTIME_DIR");
        // These names and the path below make a default QSettings use
        // config/Quotaglass/Quotaglass.conf, the file the real program finds through
        // XDG_CONFIG_HOME.
        QCoreApplication::setOrganizationName(u"Quotaglass"_s);
        QCoreApplication::setApplicationName(u"Quotaglass"_s);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path(u"config"_s));
        TestSupport::writeFile(path(u"claude/.credentials.json"_s),
                               R"({"claudeAiOauth":{"accessToken":"sk-test-token"}})");
        QSettings settings;
        settings.setValue(u"codexExecutable"_s, TestSupport::fake(u"fake-codex"_s));
        settings.setValue(u"showGemini"_s, false);
        settings.setValue(u"showAntigravity"_s, false);
        settings.setValue(u"launchAtLoginRequested"_s, false);

        m_claudeServer.start(u"python3"_s, {TestSupport::fake(u"claude-usage-server.py"_s), u"plain"_s,
                                            u"-"_s, path(u"claude.log"_s)});
        // The server's first line carries the port, so the base address can be built only once
        // that line has arrived.
        QVERIFY(m_claudeServer.waitForReadyRead(20000));
        qputenv("QUOTAGLASS_CLAUDE_API_BASE_URL",
                "http://127.0.0.1:" + m_claudeServer.readLine().trimmed() + "/ok");

        // With --nofork the daemon stays the direct child of m_bus, so killing that process really
        // ends the bus. It prints its address as the first line.
        m_bus.start(u"dbus-daemon"_s, {u"--session"_s, u"--nofork"_s, u"--print-address"_s});
        QVERIFY(m_bus.waitForReadyRead(20000));
        m_busAddress = QString::fromUtf8(m_bus.readLine().trimmed());
    }

    void cleanupTestCase()
    {
        for (QProcess *process : {&m_claudeServer, &m_bus}) {
            process->kill();
            process->waitForFinished();
        }
    }

    // Each case finds the temporary folder as a fresh session would.
    void cleanup()
    {
        const QString folder = path(u"tmp/dev.quotaglass.Quotaglass-"_s) + QString::number(::getuid());
        if (QFileInfo(folder).isSymLink() || QFileInfo(folder).isFile())
            QFile::remove(folder);
        QDir(folder).removeRecursively();
        QDir(path(u"elsewhere"_s)).removeRecursively();
    }

    // The flag says whether the guard may clear the path and take it. It may replace a file, an
    // empty folder or a dead socket and close an open folder, but it must refuse content it would
    // have to delete and links that lead elsewhere.
    void whatLiesAtTheSocketPath_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("usable");
        QTest::newRow("nothing") << u"nothing"_s << true;
        QTest::newRow("a file of ours") << u"file"_s << true;
        QTest::newRow("an empty folder of ours") << u"empty folder"_s << true;
        QTest::newRow("a socket nobody listens on") << u"stale socket"_s << true;
        QTest::newRow("our folder open to others") << u"open folder"_s << true;
        QTest::newRow("a folder with something in it") << u"full folder"_s << false;
        QTest::newRow("a symbolic link") << u"link"_s << false;
        QTest::newRow("our folder is a symbolic link") << u"linked folder"_s << false;
    }

    void whatLiesAtTheSocketPath()
    {
        // Without a session bus nor XDG_RUNTIME_DIR the socket lives in a folder of our own in the
        // temporary folder. What a crashed run left there is cleared; anything else stops the
        // guard rather than letting a second instance run beside the first.
        QFETCH(QString, kind);
        QFETCH(bool, usable);
        const QString folder = path(u"tmp/dev.quotaglass.Quotaglass-"_s) + QString::number(::getuid());
        const QString socket = AppPaths::instanceSocket();
        QCOMPARE(socket, folder + u"/instance"_s);
        QVERIFY(QDir().mkpath(path(u"elsewhere"_s)));
        if (kind == u"linked folder")
            QVERIFY(QFile::link(path(u"elsewhere"_s), folder));
        else if (kind != u"nothing")
            QCOMPARE(::mkdir(QFile::encodeName(folder).constData(), 0700), 0);
        if (kind == u"open folder")
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
        if (kind == u"file")
            TestSupport::writeFile(socket, "left over");
        else if (kind == u"empty folder")
            QVERIFY(QDir().mkdir(socket));
        else if (kind == u"full folder")
            TestSupport::writeFile(socket + u"/kept"_s, "someone's");
        else if (kind == u"link")
            QVERIFY(QFile::link(path(u"elsewhere"_s), socket));
        else if (kind == u"stale socket") {
            QProcess python;
            python.start(u"python3"_s, {u"-c"_s,
                                        u"import socket, sys\n"
                                        "socket.socket(socket.AF_UNIX).bind(sys.argv[1])\n"_s,
                                        socket});
            QVERIFY(python.waitForFinished(20000));
            QCOMPARE(python.exitCode(), 0);
        }
        const QFileInfo before(socket);

        const mode_t umask = ::umask(0);
        SingleInstanceGuard guard(QDBusConnection::connectToBus(
            u"unix:path=/nonexistent/bus"_s, QString::fromLatin1(QTest::currentDataTag())));
        const SingleInstanceGuard::Claim claim = guard.claim();
        ::umask(umask);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path=/nonexistent/bus"_s);
        QProcess second;
        second.setProcessEnvironment(environment);
        if (!usable) {
            QCOMPARE(claim, SingleInstanceGuard::Claim::blocked);
            QVERIFY(!guard.problem().isEmpty());
            QCOMPARE(QFileInfo(socket).isSymLink(), before.isSymLink());
            QCOMPARE(QFileInfo(socket).isDir(), before.isDir());
            if (kind == u"full folder")
                QVERIFY(QFileInfo::exists(socket + u"/kept"_s));
            // The program says so and does not start.
            second.start(QString::fromLocal8Bit(qgetenv("QUOTAGLASS_BINARY")), QStringList());
            QVERIFY(second.waitForFinished(20000));
            QCOMPARE(second.exitCode(), 1);
            QVERIFY2(second.readAllStandardError().contains("cannot make sure only one instance runs"),
                     qPrintable(kind));
            return;
        }
        QCOMPARE(claim, SingleInstanceGuard::Claim::first);
        QCOMPARE(FileOperations::modeOf(folder), std::optional<mode_t>(0700));
        struct stat status {};
        QCOMPARE(::lstat(QFile::encodeName(socket).constData(), &status), 0);
        QVERIFY(S_ISSOCK(status.st_mode));
        // A second launch finds this one and opens its panel instead of running beside it.
        bool activated = false;
        connect(&guard, &SingleInstanceGuard::activated, this, [&activated] { activated = true; });
        second.start(QString::fromLocal8Bit(qgetenv("QUOTAGLASS_BINARY")), QStringList());
        QVERIFY(second.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 20000);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(activated);
    }

    void anotherUsersFolderNeitherStopsNorTakesOurPlace_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("an empty folder") << u"folder"_s;
        QTest::newRow("a folder open to all") << u"open folder"_s;
        QTest::newRow("a folder where they listen") << u"listener"_s;
        QTest::newRow("a link to a folder of ours") << u"link"_s;
        QTest::newRow("a file") << u"file"_s;
    }

    void anotherUsersFolderNeitherStopsNorTakesOurPlace()
    {
        // Another user who makes our folder's name in the temporary folder first: the tray starts
        // all the same and says so, never talks to their socket, and a second launch still finds
        // the first, also once that name is free again.
        QFETCH(QString, kind);
        const QString python = QStandardPaths::findExecutable(u"python3"_s, {u"/usr/bin"_s, u"/bin"_s});
        if (::getuid() != 0 || QStandardPaths::findExecutable(u"setpriv"_s).isEmpty() || python.isEmpty())
            QSKIP("needs root, setpriv and a python3 every user may run to act as another user");
        constexpr uid_t other = 65534;
        // The temporary folder as /tmp is: everyone may add to it, no one may take what is another's.
        QVERIFY(QFile::setPermissions(m_root.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                         QFile::ReadOther | QFile::ExeOther));
        QCOMPARE(::chmod(QFile::encodeName(path(u"tmp"_s)).constData(), 01777), 0);
        const QString folder = path(u"tmp/dev.quotaglass.Quotaglass-"_s) + QString::number(::getuid());
        const QByteArray name = QFile::encodeName(folder);
        if (kind == u"file") {
            TestSupport::writeFile(folder, "theirs");
        } else if (kind == u"link") {
            QVERIFY(QDir().mkpath(path(u"elsewhere"_s)));
            QVERIFY(QFile::link(path(u"elsewhere"_s), folder));
        } else {
            QCOMPARE(::mkdir(name.constData(), kind == u"open folder" ? 0777 : 0755), 0);
            QCOMPARE(::chmod(name.constData(), kind == u"open folder" ? 0777 : 0755), 0);
        }
        QCOMPARE(::lchown(name.constData(), other, other), 0);
        QProcess listener;
        if (kind == u"listener") {
            // Their socket at our socket's name, answering what one of ours would.
            listener.start(u"setpriv"_s,
                           {u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s, python, u"-c"_s,
                            u"import socket, sys\n"
                            "server = socket.socket(socket.AF_UNIX)\n"
                            "server.bind(sys.argv[1])\n"
                            "server.listen()\n"
                            "print('ready', flush=True)\n"
                            "while True:\n"
                            "    peer = server.accept()[0]\n"
                            "    print(repr(peer.recv(64)), flush=True)\n"
                            "    peer.sendall(b'ok\\n')\n"
                            "    peer.close()\n"_s,
                            folder + u"/instance"_s});
            QTRY_VERIFY_WITH_TIMEOUT(listener.canReadLine(), 20000);
            QCOMPARE(listener.readLine(), "ready\n"_ba);
        }

        SingleInstanceGuard guard(QDBusConnection::connectToBus(
            u"unix:path=/nonexistent/bus"_s, QString::fromLatin1(QTest::currentDataTag())));
        QCOMPARE(guard.claim(), SingleInstanceGuard::Claim::first);
        QCOMPARE(guard.notices().size(), 1);
        QVERIFY2(guard.notices().constFirst().contains(folder + u" patří jinému uživateli (UID 65534)"_s),
                 qPrintable(guard.notices().constFirst()));
        // Theirs is left as it is, and ours is where no one else can make anything.
        struct stat status {};
        QCOMPARE(::lstat(name.constData(), &status), 0);
        QCOMPARE(status.st_uid, other);
        QCOMPARE(S_ISLNK(status.st_mode), kind == u"link");
        const QString ours = path(u"data/Quotaglass/instance-"_s) + QSysInfo::machineHostName();
        QCOMPARE(::lstat(QFile::encodeName(ours).constData(), &status), 0);
        QVERIFY(S_ISSOCK(status.st_mode));

        bool activated = false;
        connect(&guard, &SingleInstanceGuard::activated, this, [&activated] { activated = true; });
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path=/nonexistent/bus"_s);
        for (const bool nameFree : {false, true}) {
            if (nameFree) {
                listener.kill();
                listener.waitForFinished();
                QVERIFY(QFile::remove(folder) || QDir(folder).removeRecursively());
            }
            activated = false;
            QProcess second;
            second.setProcessEnvironment(environment);
            second.start(QString::fromLocal8Bit(qgetenv("QUOTAGLASS_BINARY")), QStringList());
            QVERIFY(second.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 20000);
            QVERIFY2(second.exitCode() == 0, second.readAllStandardError().constData());
            QVERIFY(activated);
        }
        // Their socket was reached, if at all, only to see whose it is: nothing was sent to it.
        const QByteArray heard = listener.readAllStandardOutput();
        QVERIFY2(!heard.contains("activate"), heard.constData());
    }

    void secondLaunchOpensTheFirstPanel_data()
    {
        QTest::addColumn<bool>("withBus");
        QTest::newRow("session bus") << true;
        QTest::newRow("no session bus") << false;
    }

    void secondLaunchOpensTheFirstPanel()
    {
        QFETCH(bool, withBus);
        const QString address = withBus ? m_busAddress : u"unix:path=/nonexistent/bus"_s;
        // Both logs are removed so that the counts of 1 below belong to this row alone.
        QFile::remove(path(u"codex.log"_s));
        QFile::remove(path(u"claude.log"_s));

        // The name differs from row to row, as otherwise Qt would return the connection of the row
        // before, on the other address.
        SingleInstanceGuard guard(
            QDBusConnection::connectToBus(address, QString::fromLatin1(QTest::currentDataTag())));
        QCOMPARE(guard.claim(), SingleInstanceGuard::Claim::first);
        QuotaglassApp first;
        connect(&guard, &SingleInstanceGuard::activated, &first.tray(), &TrayItem::openDashboard);
        // Lets the first refresh finish before the second launch, so its requests are complete in
        // the logs and a further one can come only from the second instance.
        QTRY_VERIFY_WITH_TIMEOUT(!first.store().isRefreshing(), 20000);
        QVERIFY(!first.tray().dashboard()); // built when first opened

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The child has to look on the same bus as the guard, or on the same dead address, or the
        // two would not meet.
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, address);
        QProcess second;
        second.setProcessEnvironment(environment);
        second.start(QString::fromLocal8Bit(qgetenv("QUOTAGLASS_BINARY")), QStringList());
        QVERIFY(second.waitForStarted());
        // The first instance answers from this event loop, which must keep running meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 20000);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QTRY_VERIFY(first.tray().dashboard() && first.tray().dashboard()->isVisible());

        // One set of requests: the first instance's own refresh, nothing of the second.
        QCOMPARE(lineCount(path(u"codex.log"_s), "\"initialize\""), 1);
        // Checked before the status run below, so requests made by that run cannot add to the
        // count.
        QCOMPARE(lineCount(path(u"claude.log"_s), "/api/oauth/usage"), 1);

        // The command line is not a second instance.
        QProcess status;
        status.setProcessEnvironment(environment);
        status.start(QString::fromLocal8Bit(qgetenv("QUOTAGLASS_BINARY")), {u"status"_s, u"--json"_s});
        QTRY_VERIFY_WITH_TIMEOUT(status.state() == QProcess::NotRunning, 30000);
        QCOMPARE(status.exitCode(), 0);
        const QByteArray out = status.readAllStandardOutput();
        // The guard still holds its claim here, so a full answer shows that the command line
        // neither asks for the claim nor is turned away by it.
        QVERIFY2(out.contains("\"summary\":\"C 40% · Cl 40%\""), out.constData());
    }

    void aStartWaitsForOneThatIsQuitting_data()
    {
        QTest::addColumn<bool>("withBus");
        QTest::newRow("session bus") << true;
        QTest::newRow("no session bus") << false;
    }

    void aStartWaitsForOneThatIsQuitting()
    {
        // "Ukončit" and a start right after it: the start meets the first still quitting, which
        // answers no one, waits for it to go and runs in its place.
        QFETCH(bool, withBus);
        const QString address = withBus ? m_busAddress : u"unix:path=/nonexistent/bus"_s;
        const QString log = path(u"quitting.log"_s);
        QFile::remove(log);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, address);
        environment.insert(u"FAKE_CODEX_MODE"_s, u"hold-parent-on-term"_s);
        environment.insert(u"FAKE_CODEX_LOG"_s, log);
        const auto launch = [&environment](QProcess &process) {
            process.setProcessEnvironment(environment);
            process.start(QString::fromLocal8Bit(qgetenv("QUOTAGLASS_BINARY")), QStringList());
            return process.waitForStarted();
        };
        QProcess first;
        QVERIFY(launch(first));
        // Its Codex fetch runs, with a tool that holds the first still while it is stopped, until the
        // second has met it.
        QTRY_VERIFY_WITH_TIMEOUT(TestSupport::readAll(log).contains("\"initialize\""), 20000);
        first.terminate();
        QTRY_VERIFY_WITH_TIMEOUT(TestSupport::readAll(log).contains("terminated"), 20000);
        // The second and the third run a tool that ends when asked.
        environment.remove(u"FAKE_CODEX_MODE"_s);
        QProcess second;
        QVERIFY(launch(second));
        if (withBus) {
            const QDBusConnection observer = QDBusConnection::connectToBus(address, u"observer"_s);
            const auto waiting = [&observer] {
                QDBusMessage call =
                    QDBusMessage::createMethodCall(u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s,
                                                   u"org.freedesktop.DBus"_s, u"ListQueuedOwners"_s);
                call << QString::fromLatin1(SingleInstanceGuard::busName);
                return observer.call(call).arguments().value(0).toStringList().size();
            };
            QTRY_COMPARE_WITH_TIMEOUT(waiting(), 2, 20000);
        } else {
            // The second's connection waits at the first's socket, beside the one listening (both
            // under the folder the socket was made in).
            const QByteArray folder =
                ' ' + QFile::encodeName(QFileInfo(AppPaths::instanceSocket()).path()) + '/';
            const auto ends = [&folder] {
                int count = 0;
                for (const QByteArray &line : TestSupport::readAll(u"/proc/net/unix"_s).split('\n'))
                    count += line.contains(folder) ? 1 : 0;
                return count;
            };
            QTRY_VERIFY_WITH_TIMEOUT(ends() >= 2, 20000);
        }
        QCOMPARE(::kill(pid_t(first.processId()), SIGCONT), 0);
        QVERIFY(first.waitForFinished(20000));

        // The second runs: a third start opens its panel.
        QProcess third;
        QVERIFY(launch(third));
        QVERIFY(third.waitForFinished(20000));
        QVERIFY2(third.exitCode() == 0, third.readAllStandardError().constData());
        QCOMPARE(second.state(), QProcess::Running);
        second.terminate();
        QVERIFY(second.waitForFinished(20000));
        const QByteArray said = second.readAllStandardError();
        QVERIFY2(!said.contains("already running"), said.constData());
    }
};

QUOTAGLASS_REGISTER_TEST(SingleInstanceTest)
#include "SingleInstanceTest.moc"
