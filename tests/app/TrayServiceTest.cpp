// SPDX-License-Identifier: MIT
// The running tray as the one engine: the real tray program on a private session bus with fakes
// for the providers, read by `quotaglass status` and its `--follow`, and by gdbus as a script
// would. Every reader has a Codex log and a Claude address of its own, so a request it makes
// shows apart from the tray's.
#include "TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <QXmlStreamReader>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Options shared by the gdbus calls. They are plain char literals, so each use wraps them in
// QString::fromLatin1.
constexpr auto gdbusDestination = "--dest=dev.quotaglass.Quotaglass";
constexpr auto gdbusPath = "--object-path=/dev/quotaglass/Quotaglass";

// QFile::copy creates no directories and refuses to overwrite, so the parent is made first and
// `to` must not exist yet. The execute bits are set explicitly because a copy takes over the
// source's permissions. A failed QVERIFY leaves only this helper; the caller runs on with the
// failure recorded.
void installExecutable(const QString &from, const QString &to)
{
    QDir().mkpath(QFileInfo(to).path());
    QVERIFY(QFile::copy(from, to));
    QVERIFY(QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadOther | QFile::ExeOther));
}

// Counts matching lines, not occurrences: a line that holds `text` twice adds one, and empty
// content gives 0.
int linesWith(const QString &file, const QByteArray &text)
{
    int count = 0;
    for (const QByteArray &line : TestSupport::readAll(file).split('\n'))
        count += line.contains(text) ? 1 : 0;
    return count;
}

// Joins the remaining percentages of the first provider with this id in document order, so
// readings of 75 and 40 give "75 40". A reading without a number shows as -1, and an unknown
// provider gives a null string, which lets callers poll until the expected text appears.
QString readingPercents(const QJsonObject &document, const QString &providerId)
{
    for (const QJsonValue &provider : document.value("providers"_L1).toArray()) {
        if (provider.toObject().value("id"_L1).toString() != providerId)
            continue;
        QStringList parts;
        for (const QJsonValue &reading : provider.toObject().value("readings"_L1).toArray())
            parts << QString::number(reading.toObject().value("remainingPercent"_L1).toDouble(-1));
        return parts.join(u' ');
    }
    return {};
}

// Processes of process group `group` that still run (zombies only wait to be reaped).
QList<qint64> groupMembers(qint64 group)
{
    QList<qint64> members;
    for (const QString &entry : QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray stat = TestSupport::readAll(u"/proc/"_s + entry + u"/stat"_s);
        // The process name sits in parentheses and may itself hold spaces or brackets, so
        // splitting starts after the last ')'. From "12 (a b) S 1 12 …" the fields are "S", "1",
        // "12": state, parent, process group. Empty text yields a single field and fails the size
        // test below.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2 && fields[0] != "Z" && fields[2].toLongLong() == group)
            members << entry.toLongLong();
    }
    return members;
}

// A running child of process `parent`, or 0.
qint64 childOf(qint64 parent)
{
    for (const QString &entry : QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray stat = TestSupport::readAll(u"/proc/"_s + entry + u"/stat"_s);
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[0] != "Z" && fields[1].toLongLong() == parent)
            return entry.toLongLong();
    }
    return 0;
}

// An interface's members as "method Name out:s" lines, from introspection XML.
QStringList members(const QByteArray &xml, const QString &interfaceName)
{
    QStringList found;
    QXmlStreamReader reader(xml);
    bool inInterface = false;
    while (!reader.atEnd()) {
        reader.readNext();
        const QString element = reader.name().toString();
        if (reader.isStartElement() && element == u"interface")
            inInterface = reader.attributes().value("name"_L1) == interfaceName;
        else if (reader.isEndElement() && element == u"interface")
            inInterface = false;
        else if (inInterface && reader.isStartElement() && (element == u"method" || element == u"signal"))
            found << element + u' ' + reader.attributes().value("name"_L1).toString();
        else if (inInterface && reader.isStartElement() && element == u"arg")
            found.last() += u' ' + reader.attributes().value("direction"_L1).toString() + u':' +
                            reader.attributes().value("type"_L1).toString();
    }
    found.sort();
    return found;
}

// The read end of a pipe whose write end is a child's standard output.
class OutputPipe {
public:
    OutputPipe()
    {
        int ends[2];
        // Close-on-exec keeps both ends out of every child started meanwhile. A stray copy of the
        // write end would hide end of file, and a stray copy of the read end would keep the pipe
        // alive after closeReader().
        QVERIFY(::pipe2(ends, O_CLOEXEC) == 0);
        m_read = ends[0];
        m_write = ends[1];
    }
    ~OutputPipe()
    {
        closeReader();
        closeWriter();
    }

    void attach(QProcess &process)
    {
        process.setStandardOutputFile(QProcess::nullDevice());
        const int write = m_write;
        process.setChildProcessModifier([write] { ::dup2(write, STDOUT_FILENO); });
    }
    void closeWriter()
    {
        if (m_write >= 0)
            ::close(m_write);
        m_write = -1;
    }
    void closeReader()
    {
        if (m_read >= 0)
            ::close(m_read);
        m_read = -1;
    }
    // The least a pipe holds: one page.
    void shrink() { QVERIFY(::fcntl(m_write, F_SETPIPE_SZ, 4096) == 4096); }
    // Bytes written and not read yet.
    int unread() const
    {
        int count = 0;
        return ::ioctl(m_read, FIONREAD, &count) == 0 ? count : -1;
    }

    // The next line, waiting for it at most `timeout`; empty when none came.
    QByteArray nextLine(std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        const QDeadlineTimer deadline(timeout);
        while (!m_buffer.contains('\n')) {
            pollfd input{m_read, POLLIN, 0};
            if (::poll(&input, 1, int(deadline.remainingTime())) != 1)
                return {};
            char chunk[4096];
            const ssize_t count = ::read(m_read, chunk, sizeof chunk);
            if (count <= 0)
                return {};
            m_buffer.append(chunk, count);
        }
        const qsizetype end = m_buffer.indexOf('\n') + 1;
        const QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end);
        return line;
    }
    // Everything up to the end of the output, once no writer is left.
    QByteArray rest()
    {
        for (;;) {
            char chunk[4096];
            const ssize_t count = ::read(m_read, chunk, sizeof chunk);
            if (count <= 0)
                return std::exchange(m_buffer, {});
            m_buffer.append(chunk, count);
        }
    }
    // Whatever has arrived and is not read yet.
    QByteArray pending()
    {
        pollfd input{m_read, POLLIN, 0};
        while (::poll(&input, 1, 0) == 1 && (input.revents & POLLIN)) {
            char chunk[4096];
            const ssize_t count = ::read(m_read, chunk, sizeof chunk);
            if (count <= 0)
                break;
            m_buffer.append(chunk, count);
        }
        return m_buffer;
    }

private:
    int m_read = -1, m_write = -1;
    QByteArray m_buffer;
};

// Counts the tray's StatusChanged signals as any listener on the bus hears them.
class SignalCounter : public QObject {
    Q_OBJECT

public:
    int count = 0;

public Q_SLOTS:
    // Delivery needs the event loop, so the count moves while a QTRY macro spins it, not while
    // OutputPipe::nextLine() blocks in poll().
    void heard(const QString &) { ++count; }
};

} // namespace

class TrayServiceTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_root;
    QTemporaryDir m_serverFolder; // the fake Claude server's log, for the whole run
    QProcess m_claudeServer;
    QString m_claudeBase, m_claudeLog;
    QProcess m_bus;
    QString m_busAddress;
    QProcessEnvironment m_environment;
    QProcess m_tray;
    // Started once the tray's first cycle is known to have ended, so its elapsed time is a lower
    // bound for the time since that cycle began.
    QElapsedTimer m_trayAnswered;

    QString path(const QString &relative) const { return m_root->filePath(relative); }
    QString program() const { return path(u"prefix/bin/quotaglass"_s); }

    // Another reader: its own Codex log and Claude address, so that its requests are its own.
    QProcessEnvironment reader(const QString &name) const
    {
        QProcessEnvironment environment = m_environment;
        environment.insert(u"FAKE_CODEX_LOG"_s, path(name + u"-codex.log"_s));
        environment.insert(u"QUOTAGLASS_CLAUDE_API_BASE_URL"_s,
                           m_claudeBase + u"ok/"_s + claudeMarker(name) + u'/');
        return environment;
    }
    QString claudeMarker(const QString &name) const
    {
        return QFileInfo(m_root->path()).fileName() + u'-' + name;
    }
    // Requests the reader `name` made of the fakes: a Codex read, on a new server or on the kept one.
    int requestsOf(const QString &name) const
    {
        return linesWith(path(name + u"-codex.log"_s), "\"account/rateLimits/read\"") +
               linesWith(m_claudeLog, claudeMarker(name).toUtf8());
    }

    // An exit code of -1 stands for a program that did not start, ran past the time limit or
    // crashed.
    struct Run {
        int exitCode = -1;
        QByteArray out, err;
    };
    Run run(const QString &executable, const QStringList &arguments, const QProcessEnvironment &environment)
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(executable, arguments);
        if (!process.waitForStarted() || !process.waitForFinished(60000)) {
            process.kill();
            // The killed process is reaped before the QProcess goes out of scope. Its output is
            // dropped, so callers see an empty Run.
            process.waitForFinished();
            return {};
        }
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAllStandardOutput(), process.readAllStandardError()};
    }
    Run gdbus(const QStringList &arguments, const QProcessEnvironment &environment)
    {
        return run(u"gdbus"_s, arguments, environment);
    }
    Run gdbusCall(const QString &method)
    {
        return gdbus({u"call"_s, u"--session"_s, QString::fromLatin1(gdbusDestination),
                      QString::fromLatin1(gdbusPath), u"--method=dev.quotaglass.Quotaglass1."_s + method},
                     m_environment);
    }
    // The document of gdbus's answer "('…',)", read the way a script reads it.
    QJsonObject gdbusDocument()
    {
        // A failed call gives an empty object instead of a test failure, so init() can poll with
        // this before the tray has its name on the bus.
        const Run call = gdbusCall(u"GetStatus"_s);
        if (call.exitCode != 0)
            return {};
        QProcess python;
        // gdbus prints a tuple in GVariant text form, which for this answer also reads as a Python
        // literal. literal_eval undoes the quoting and [0] takes the only element: ('{"a":1}',)
        // becomes {"a":1}.
        python.start(
            u"python3"_s,
            {u"-c"_s, u"import ast, sys; sys.stdout.write(ast.literal_eval(sys.stdin.read())[0])"_s});
        python.write(call.out);
        python.closeWriteChannel();
        python.waitForFinished();
        return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    }

    // `models` readings of the same fraction: a large document for a few models more.
    void writeAntigravitySnapshot(double fraction, int models = 1)
    {
        QFile file(path(u"home/.gemini/antigravity-cli/settings.json"_s));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString command = QJsonDocument::fromJson(file.readAll())
                                    .object()
                                    .value("statusLine"_L1)
                                    .toObject()
                                    .value("command"_L1)
                                    .toString();
        QProcess bridge;
        bridge.setProcessEnvironment(m_environment);
        bridge.start(u"/bin/sh"_s, {u"-c"_s, command});
        QByteArrayList quota;
        for (int model = 0; model < models; ++model)
            quota << "\"gemini-3-pro" + (model ? '-' + QByteArray::number(model) : QByteArray()) +
                         "\":{\"remaining_fraction\":" + QByteArray::number(fraction) + '}';
        bridge.write(R"({"plan_tier":"Ultra","quota":{)" + quota.join(',') + "}}");
        bridge.closeWriteChannel();
        QVERIFY(bridge.waitForFinished(20000));
        QCOMPARE(bridge.exitCode(), 0);
    }

    // Processes running from this test's own files.
    QStringList leftovers(const QString &except = {}) const
    {
        QStringList found;
        for (const QString &pid : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
            QFile cmdline(u"/proc/"_s + pid + u"/cmdline"_s);
            // A zombie's cmdline reads as empty, so only live processes match. The match is on the
            // root path anywhere in the arguments, which finds programs started from the tree as
            // well as those given a file in it.
            if (pid != except && cmdline.open(QIODevice::ReadOnly) &&
                cmdline.readAll().contains(m_root->path().toUtf8()))
                found << pid;
        }
        return found;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_claudeLog = m_serverFolder.filePath(u"requests.log"_s);
        m_claudeServer.start(
            u"python3"_s, {TestSupport::fake(u"claude-usage-server.py"_s), u"plain"_s, u"-"_s, m_claudeLog});
        QVERIFY(m_claudeServer.waitForReadyRead(20000));
        m_claudeBase =
            u"http://127.0.0.1:%1/"_s.arg(QString::fromLatin1(m_claudeServer.readLine().trimmed()));
    }

    void cleanupTestCase()
    {
        m_claudeServer.kill();
        m_claudeServer.waitForFinished();
    }

    void init()
    {
        m_root = std::make_unique<QTemporaryDir>();
        // QTemporaryDir makes a directory for its owner alone; this lets other users list and
        // enter it as well.
        QFile::setPermissions(m_root->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                  QFile::ReadOther | QFile::ExeOther);
        installExecutable(qEnvironmentVariable("QUOTAGLASS_BINARY"), program());
        installExecutable(qEnvironmentVariable("QUOTAGLASS_TRAY_BINARY"),
                          path(u"prefix/bin/quotaglass-tray"_s));
        installExecutable(TestSupport::fake(u"fake-gemini-helper.mjs"_s),
                          path(u"prefix/share/quotaglass/gemini-quota.mjs"_s));
        // The tray's HTTPS helper, which notes each run before it becomes the real one.
        TestSupport::writeFile(path(u"helper"_s), "#!/bin/sh\necho started >> '" +
                                                      path(u"https-helper.log"_s).toUtf8() + "'\nexec '" +
                                                      qgetenv("QUOTAGLASS_HTTPS_BINARY") + "'\n");
        // The script ends in exec, so the real helper takes over the same process and its standard
        // streams. The log therefore gains one "started" line per launch and the caller notices no
        // difference.
        installExecutable(path(u"helper"_s), path(u"prefix/libexec/quotaglass/quotaglass-https"_s));
        installExecutable(TestSupport::fake(u"fake-codex"_s), path(u"tools/codex"_s));
        installExecutable(TestSupport::fake(u"fake-codex"_s), path(u"tools/gemini"_s));
        TestSupport::writeFile(path(u"claude/.credentials.json"_s),
                               R"({"claudeAiOauth":{"accessToken":"sk-test-token"}})");
        QDir().mkpath(path(u"home/.gemini/antigravity-cli"_s)); // the Antigravity CLI is installed
        QDir().mkpath(path(u"tmp"_s));
        {
            // The inner scope matters: the destructor writes the settings to disk, which has to
            // happen before any program below reads them.
            QSettings settings(path(u"config/Quotaglass/Quotaglass.conf"_s), QSettings::IniFormat);
            settings.setValue(u"codexExecutable"_s, path(u"tools/codex"_s));
            settings.setValue(u"geminiExecutable"_s, path(u"tools/gemini"_s));
            settings.setValue(u"firebaseAnalyticsConsent"_s, false);
            settings.setValue(u"firebaseCrashlyticsConsent"_s, false);
            // A long interval keeps timed cycles out of these short tests, whose exact request
            // counts leave no room for an extra one.
            settings.setValue(u"refreshSeconds"_s, 300);
        }

        // A bus that admits every user, as a shared or TCP one would: the service must tell them apart.
        m_bus.start(
            u"dbus-daemon"_s,
            {u"--config-file="_s + QFINDTESTDATA("any-user-bus.conf"), u"--nofork"_s, u"--print-address"_s,
             u"--address=unix:abstract=quotaglass-test-"_s + QUuid::createUuid().toString(QUuid::Id128)});
        // The daemon prints its address as its first line. The random abstract name leaves no
        // socket file behind and keeps parallel runs apart.
        QVERIFY(m_bus.waitForReadyRead(20000));
        m_busAddress = QString::fromUtf8(m_bus.readLine().trimmed());

        // The host's environment is the base, so whatever could lead a child to the user's own
        // files or session bus is redirected into the tree or removed.
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(u"HOME"_s, path(u"home"_s));
        m_environment.insert(u"XDG_CONFIG_HOME"_s, path(u"config"_s));
        m_environment.insert(u"XDG_DATA_HOME"_s, path(u"data"_s));
        m_environment.insert(u"CLAUDE_CONFIG_DIR"_s, path(u"claude"_s));
        m_environment.insert(u"TMPDIR"_s, path(u"tmp"_s));
        m_environment.remove(u"XDG_RUNTIME_DIR"_s);
        m_environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, m_busAddress);
        m_environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        m_environment.insert(u"FAKE_CODEX_MODE"_s, u"normal"_s);
        m_environment.insert(u"FAKE_GEMINI_MODE"_s, u"ok"_s);
        // Must precede the tray's start and every writeAntigravitySnapshot(), which runs the
        // command this leaves in settings.json.
        QCOMPARE(run(program(), {u"antigravity"_s, u"connect"_s}, m_environment).exitCode, 0);

        m_tray.setProcessEnvironment(reader(u"tray"_s));
        m_tray.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_tray.start(program(), {});
        QVERIFY(m_tray.waitForStarted());
        // Served once its first cycle has ended.
        QTRY_VERIFY_WITH_TIMEOUT(readingPercents(gdbusDocument(), u"codex"_s) == u"75 40", 30000);
        m_trayAnswered.start();
        QCOMPARE(requestsOf(u"tray"_s), 2);
        // The tray's Claude request went through the helper: the TLS libraries never load in the tray.
        QCOMPARE(linesWith(path(u"https-helper.log"_s), "started"), 1);
    }

    void cleanup()
    {
        if (m_tray.state() != QProcess::NotRunning) {
            m_tray.terminate();
            if (!m_tray.waitForFinished(20000))
                m_tray.kill();
        }
        // Reaps the tray after a kill; when it has already ended, as in tests that stop it
        // themselves, this returns at once.
        m_tray.waitForFinished();
        m_bus.kill();
        m_bus.waitForFinished();
        // Helpers the tray started may need a moment to go, hence a retry of up to 5 s instead of
        // a single check.
        QTRY_VERIFY_WITH_TIMEOUT(leftovers().isEmpty(), 5000);
    }

    void statusIsServedByTheTray()
    {
        for (int i = 0; i < 10; ++i) {
            const Run status = run(program(), {u"status"_s, u"--json"_s}, reader(u"status"_s));
            QCOMPARE(status.exitCode, 0);
            QVERIFY2(status.out.endsWith('\n') && status.out.count('\n') == 1, status.out.constData());
            const QJsonObject document = QJsonDocument::fromJson(status.out).object();
            QCOMPARE(document.value("source"_L1).toString(), u"tray"_s);
            QCOMPARE(readingPercents(document, u"codex"_s), u"75 40"_s);
        }
        // The other formats are made from the same document, by the text module the tray uses.
        const Run text = run(program(), {u"status"_s}, reader(u"status"_s));
        QVERIFY2(text.out.startsWith("OpenAI Codex\n  Codex · 5 h · 75 % zbývá"), text.out.constData());
        const Run waybar = run(program(), {u"status"_s, u"--waybar"_s}, reader(u"status"_s));
        QCOMPARE(QJsonDocument::fromJson(waybar.out).object().value("text"_L1).toString(),
                 u"C 40% · A — · Cl 40% · G 40%"_s);
        QCOMPARE(requestsOf(u"status"_s), 0);

        // --fresh fetches all the same.
        const Run fresh = run(program(), {u"status"_s, u"--json"_s, u"--fresh"_s}, reader(u"fresh"_s));
        QCOMPARE(QJsonDocument::fromJson(fresh.out).object().value("source"_L1).toString(), u"fetched"_s);
        QCOMPARE(requestsOf(u"fresh"_s), 2);
        QCOMPARE(requestsOf(u"tray"_s), 2);
        // The command's request goes through the helper too: no program of ours but the helper
        // loads Qt Network.
        QCOMPARE(linesWith(path(u"https-helper.log"_s), "started"), 2);

        // The tray's new autostart entry names the command-line program, which starts the tray.
        const QByteArray entry =
            TestSupport::readAll(path(u"config/autostart/dev.quotaglass.Quotaglass.desktop"_s));
        QVERIFY2(entry.contains(QByteArray("\nExec=" + program().toUtf8() + "\n")), entry.constData());
    }

    void trayMapsNoNetworkLibrary()
    {
        // After a cycle whose Claude request went out: what a running tray has mapped, not only
        // what it links.
        const QByteArray maps = TestSupport::readAll(u"/proc/%1/maps"_s.arg(m_tray.processId()));
        if (maps.isEmpty())
            QSKIP("the tray is not dumpable: its maps are for root to read");
        for (const QByteArray library : {"libQt6Network.so", "libgssapi_krb5", "libkrb5.so", "libproxy.so",
                                         "libssl.so", "/plugins/tls/"})
            QVERIFY2(!maps.contains(library), library.constData());
    }

    void theTrayAloneRunsWithoutThreadCaches_data()
    {
        QTest::addColumn<QString>("given");
        QTest::newRow("no tunables") << QString();
        QTest::newRow("the user's own") << u"glibc.malloc.mxfast=0"_s;
    }

    void theTrayAloneRunsWithoutThreadCaches()
    {
#ifdef QUOTAGLASS_SANITIZE
        QSKIP("the sanitizers bring their own allocator: the tray does not start itself again");
#endif
        QFETCH(QString, given);
        if (!given.isEmpty()) {
            m_tray.terminate();
            QVERIFY(m_tray.waitForFinished(20000));
            QProcessEnvironment environment = reader(u"tuned"_s);
            environment.insert(u"GLIBC_TUNABLES"_s, given);
            m_tray.setProcessEnvironment(environment);
            m_tray.start(program(), {});
            QVERIFY(m_tray.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(requestsOf(u"tuned"_s) == 2, 30000);
        }
        const auto environmentOf = [](qint64 pid) {
            QStringList variables;
            for (const QByteArray &variable :
                 TestSupport::readAll(u"/proc/%1/environ"_s.arg(pid)).split('\0')) {
                if (variable.contains("TUNABLES"))
                    variables << QString::fromUtf8(variable);
            }
            return variables;
        };
        // The tray started itself once more, noting what it was given; glibc rewrites the tunables
        // it read in place, so the tray's own list reads in full only where it was one tunable.
        const QStringList tray = environmentOf(m_tray.processId());
        if (tray.isEmpty())
            QSKIP("the tray is not dumpable: its environment is for root to read");
        QVERIFY2(tray.contains(u"QUOTAGLASS_GIVEN_GLIBC_TUNABLES="_s +
                               (given.isEmpty() ? QString() : u'=' + given)),
                 qPrintable(tray.join(u' ')));
        if (given.isEmpty())
            QVERIFY(tray.contains(u"GLIBC_TUNABLES=glibc.malloc.tcache_count=0"_s));
        qint64 child = 0;
        QTRY_VERIFY_WITH_TIMEOUT((child = childOf(m_tray.processId())) != 0, 20000);
        QCOMPARE(environmentOf(child),
                 given.isEmpty() ? QStringList() : QStringList{u"GLIBC_TUNABLES="_s + given});
    }

    void aScriptCallsTheInterface()
    {
        const Run introspection =
            gdbus({u"introspect"_s, u"--session"_s, QString::fromLatin1(gdbusDestination),
                   QString::fromLatin1(gdbusPath), u"--xml"_s},
                  m_environment);
        QCOMPARE(introspection.exitCode, 0);
        const QStringList published = members(
            TestSupport::readAll(QFINDTESTDATA("../../resources/dbus/dev.quotaglass.Quotaglass1.xml")),
            u"dev.quotaglass.Quotaglass1"_s);
        QCOMPARE(members(introspection.out, u"dev.quotaglass.Quotaglass1"_s), published);
        QCOMPARE(published.size(), 3);

        // GetStatus is the document `status --json` prints.
        const Run status = run(program(), {u"status"_s, u"--json"_s}, reader(u"status"_s));
        QCOMPARE(gdbusDocument(), QJsonDocument::fromJson(status.out).object());

        // Refresh returns at once; within 10 s of the last cycle's start it starts none.
        QCOMPARE(gdbusCall(u"Refresh"_s).out, "()\n"_ba);
        QTRY_VERIFY_WITH_TIMEOUT(m_trayAnswered.hasExpired(10500), 20000);
        QCOMPARE(requestsOf(u"tray"_s), 2);
        const QJsonValue observed =
            gdbusDocument().value("providers"_L1).toArray().at(0).toObject().value("observedAt"_L1);
        // A bar's on-click: the tray refreshes, the command itself asks nothing of the fakes.
        const Run refresh = run(program(), {u"refresh"_s}, reader(u"refresh"_s));
        QCOMPARE(refresh.exitCode, 0);
        QCOMPARE(refresh.out, QByteArray());
        QCOMPARE(QString::fromUtf8(refresh.err), u"Žádost o obnovu předána aplikaci v systémové liště.\n"_s);
        QTRY_VERIFY_WITH_TIMEOUT(
            gdbusDocument().value("providers"_L1).toArray().at(0).toObject().value("observedAt"_L1) !=
                observed,
            30000);
        QCOMPARE(requestsOf(u"tray"_s), 4);
        QCOMPARE(requestsOf(u"refresh"_s), 0);

        // With no tray, the command refreshes once by itself.
        m_tray.terminate();
        QVERIFY(m_tray.waitForFinished(20000));
        const Run alone = run(program(), {u"refresh"_s}, reader(u"alone"_s));
        QCOMPARE(alone.exitCode, 0);
        QCOMPARE(alone.out, QByteArray());
        QCOMPARE(
            QString::fromUtf8(alone.err),
            u"Aplikace v systémové liště neběží, údaje obnoveny bez ní: C 40% · A — · Cl 40% · G 40%\n"_s);
        QCOMPARE(requestsOf(u"alone"_s), 2);
    }

    void otherUsersAreRefused_data()
    {
        QTest::addColumn<QString>("method");
        QTest::newRow("GetStatus") << u"GetStatus"_s;
        QTest::newRow("Refresh") << u"Refresh"_s;
    }

    void otherUsersAreRefused()
    {
        QFETCH(QString, method);
        if (::getuid() != 0 || QStandardPaths::findExecutable(u"setpriv"_s).isEmpty())
            QSKIP("needs root and setpriv to call as another user");
        const Run call =
            run(u"setpriv"_s,
                {u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s, u"gdbus"_s, u"call"_s,
                 u"--session"_s, QString::fromLatin1(gdbusDestination), QString::fromLatin1(gdbusPath),
                 u"--method=dev.quotaglass.Quotaglass1."_s + method},
                m_environment);
        // The error name matters as much as the exit code: a gdbus that could not reach the bus
        // would fail too, but not with AccessDenied.
        QVERIFY2(call.exitCode != 0 && call.err.contains("org.freedesktop.DBus.Error.AccessDenied"),
                 call.err.constData());
        QVERIFY(!call.out.contains("providers"));
    }

    void anotherUsersOwnerIsNotBelieved_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("the tray") << u"tray"_s;
        QTest::newRow("refresh") << u"refresh"_s;
    }

    void anotherUsersOwnerIsNotBelieved()
    {
        // Another user's program that takes the tray's name and answers whatever it is asked: the
        // tray starts without the name and keeps single over its socket, `refresh` runs its own
        // cycle, and neither asks that program anything.
        QFETCH(QString, command);
        const QString python = QStandardPaths::findExecutable(u"python3"_s, {u"/usr/bin"_s, u"/bin"_s});
        if (::getuid() != 0 || QStandardPaths::findExecutable(u"setpriv"_s).isEmpty() || python.isEmpty())
            QSKIP("needs root, setpriv and a python3 every user may run to own the name as another user");
        m_tray.terminate();
        QVERIFY(m_tray.waitForFinished(20000));
        installExecutable(TestSupport::fake(u"foreign-bus-owner.py"_s), path(u"foreign-bus-owner.py"_s));
        QProcess owner;
        owner.start(u"setpriv"_s,
                    {u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s, python,
                     path(u"foreign-bus-owner.py"_s), m_busAddress, u"dev.quotaglass.Quotaglass"_s});
        QTRY_VERIFY_WITH_TIMEOUT(owner.canReadLine(), 20000);
        QCOMPARE(owner.readLine(), "ready\n"_ba);

        if (command == u"refresh") {
            const Run refresh = run(program(), {u"refresh"_s}, reader(u"refresh"_s));
            QCOMPARE(refresh.exitCode, 0);
            QCOMPARE(requestsOf(u"refresh"_s), 2);
        } else {
            QProcess tray;
            tray.setProcessEnvironment(reader(u"alone"_s));
            tray.start(program(), {});
            QVERIFY(tray.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(requestsOf(u"alone"_s) == 2, 30000);
            QByteArray said;
            QTRY_VERIFY_WITH_TIMEOUT((said += tray.readAllStandardError()).contains("(UID 65534)"), 20000);
            QVERIFY2(
                said.contains("dev.quotaglass.Quotaglass na sběrnici D-Bus drží program jiného uživatele"),
                said.constData());
            // A second launch finds it over the socket, with the other program there and once it is
            // gone and the name is free.
            for (const bool ownerGone : {false, true}) {
                if (ownerGone) {
                    owner.kill();
                    QVERIFY(owner.waitForFinished(20000));
                }
                const Run second = run(program(), {}, reader(u"second"_s));
                QCOMPARE(second.exitCode, 0);
            }
            QCOMPARE(requestsOf(u"second"_s), 0);
            QCOMPARE(tray.state(), QProcess::Running);
            tray.terminate();
            QVERIFY(tray.waitForFinished(20000));
        }
        owner.kill();
        owner.waitForFinished();
        // Every call the other program answered would be a line here.
        QCOMPARE(owner.readAllStandardOutput(), QByteArray());
    }

    void followPrintsEachChangeAndSwitchesOver()
    {
        // A connection of the test's own to the private bus, named after the test function; the
        // default session bus would be the host's.
        QDBusConnection bus =
            QDBusConnection::connectToBus(m_busAddress, QString::fromLatin1(QTest::currentTestFunction()));
        SignalCounter heard;
        QVERIFY(bus.connect(u"dev.quotaglass.Quotaglass"_s, u"/dev/quotaglass/Quotaglass"_s,
                            u"dev.quotaglass.Quotaglass1"_s, u"StatusChanged"_s, &heard,
                            SLOT(heard(QString))));

        // One follower in each of two formats.
        OutputPipe waybarOutput, jsonOutput;
        QProcess waybar, json;
        waybar.setProcessEnvironment(reader(u"waybar"_s));
        waybarOutput.attach(waybar);
        waybar.start(program(), {u"status"_s, u"--waybar"_s, u"--follow"_s});
        json.setProcessEnvironment(reader(u"json"_s));
        jsonOutput.attach(json);
        json.start(program(), {u"status"_s, u"--json"_s, u"--follow"_s});
        QVERIFY(waybar.waitForStarted() && json.waitForStarted());
        // Both children have their copies by now. Were these ends left open, a follower that died
        // would look merely silent, and nextLine() would sit out its full timeout.
        waybarOutput.closeWriter();
        jsonOutput.closeWriter();
        QCOMPARE(QJsonDocument::fromJson(waybarOutput.nextLine()).object().value("text"_L1).toString(),
                 u"C 40% · A — · Cl 40% · G 40%"_s);
        QCOMPARE(QJsonDocument::fromJson(jsonOutput.nextLine()).object().value("source"_L1).toString(),
                 u"tray"_s);

        // A change: a line. The same readings again: the tray tells of a new document, the bar has no new
        // line.
        writeAntigravitySnapshot(0.2);
        QCOMPARE(QJsonDocument::fromJson(waybarOutput.nextLine()).object().value("text"_L1).toString(),
                 u"C 40% · A 20% · Cl 40% · G 40%"_s);
        QTRY_VERIFY_WITH_TIMEOUT(heard.count >= 1, 20000);
        // The count is taken before the repeat, so the wait below needs a signal newly heard after
        // it.
        const int before = heard.count;
        writeAntigravitySnapshot(0.2);
        QTRY_VERIFY_WITH_TIMEOUT(heard.count > before, 20000);
        writeAntigravitySnapshot(0.5);
        // This also proves the repeat printed nothing: a second "A 20%" line would have been
        // queued ahead of this one and read here instead.
        QCOMPARE(QJsonDocument::fromJson(waybarOutput.nextLine()).object().value("text"_L1).toString(),
                 u"C 40% · A 50% · Cl 40% · G 40%"_s);
        QCOMPARE(waybarOutput.pending(), QByteArray());
        QCOMPARE(requestsOf(u"waybar"_s) + requestsOf(u"json"_s), 0);

        // Without the tray, each fetches for itself.
        m_tray.terminate();
        QVERIFY(m_tray.waitForFinished(20000));
        QByteArray line;
        // The JSON follower's lines about the snapshots have not been read yet and still say
        // "tray", so they are skipped on the way to the first fetched document. The limit of five
        // keeps a wrong stream from looping on.
        for (int i = 0; i < 5 && !line.contains("\"source\":\"fetched\""); ++i)
            line = jsonOutput.nextLine();
        QVERIFY2(line.contains("\"source\":\"fetched\""), line.constData());
        QCOMPARE(requestsOf(u"json"_s), 2);
        // Nothing has been read from the bar since the tray ended, so its two requests may still
        // be under way and the count is polled.
        QTRY_COMPARE_WITH_TIMEOUT(requestsOf(u"waybar"_s), 2, 20000);
        for (QProcess *follower : {&waybar, &json}) {
            follower->terminate();
            QVERIFY(follower->waitForFinished(20000));
        }
    }

    void followNeverWaitsForItsReader_data()
    {
        QTest::addColumn<bool>("readerComesBack");
        QTest::addColumn<int>("signal");
        QTest::newRow("the reader comes back") << true << SIGTERM;
        QTest::newRow("SIGTERM, nothing read") << false << SIGTERM;
        QTest::newRow("SIGINT, nothing read") << false << SIGINT;
    }

    // A reader that reads nothing for a while: the follower goes on hearing the tray, keeps only
    // the latest document, and a signal still ends it.
    void followNeverWaitsForItsReader()
    {
        QFETCH(bool, readerComesBack);
        QFETCH(int, signal);
        constexpr int models = 200; // each document many times the pipe's page
        // A connection of this row's own: each row has a bus of its own.
        const QString connection = QString::fromLatin1(QTest::currentTestFunction()) + u'/' +
                                   QString::fromLatin1(QTest::currentDataTag());
        QDBusConnection bus = QDBusConnection::connectToBus(m_busAddress, connection);
        const auto disconnect =
            qScopeGuard([&connection] { QDBusConnection::disconnectFromBus(connection); });
        SignalCounter heard;
        QVERIFY(bus.connect(u"dev.quotaglass.Quotaglass"_s, u"/dev/quotaglass/Quotaglass"_s,
                            u"dev.quotaglass.Quotaglass1"_s, u"StatusChanged"_s, &heard,
                            SLOT(heard(QString))));
        writeAntigravitySnapshot(0.9, models);
        QTRY_VERIFY_WITH_TIMEOUT(readingPercents(gdbusDocument(), u"antigravity"_s).count(u' ') == models - 1,
                                 20000);

        // Its own cycle, once the tray is gone, waits for a Codex that never answers.
        QProcessEnvironment environment = reader(u"follow"_s);
        environment.insert(u"FAKE_CODEX_MODE"_s, u"holder-hang"_s);
        environment.insert(u"FAKE_CODEX_GROUP_FILE"_s, path(u"codex-group"_s));
        OutputPipe output;
        output.shrink();
        QProcess follow;
        follow.setProcessEnvironment(environment);
        output.attach(follow);
        follow.start(program(), {u"status"_s, u"--json"_s, u"--follow"_s});
        QVERIFY(follow.waitForStarted());
        output.closeWriter();
        QTRY_COMPARE_WITH_TIMEOUT(output.unread(), 4096, 20000);

        for (const double fraction : {0.1, 0.2, 0.3}) {
            const int before = heard.count;
            writeAntigravitySnapshot(fraction, models);
            QTRY_VERIFY_WITH_TIMEOUT(heard.count > before, 20000);
        }
        // The tray's going reaches the follower after each of its documents: once it fetches for
        // itself, it has heard them all.
        m_tray.terminate();
        QVERIFY(m_tray.waitForFinished(20000));
        QTRY_VERIFY_WITH_TIMEOUT(TestSupport::readAll(path(u"codex-group"_s)).endsWith('\n'), 20000);
        const qint64 group = TestSupport::readAll(path(u"codex-group"_s)).split(' ').value(0).toLongLong();

        if (readerComesBack) {
            // The document begun, finished; then the latest alone.
            const auto antigravity = [](const QByteArray &line) {
                return readingPercents(QJsonDocument::fromJson(line).object(), u"antigravity"_s).split(u' ');
            };
            QCOMPARE(antigravity(output.nextLine()), QStringList(models, u"90"_s));
            QCOMPARE(antigravity(output.nextLine()), QStringList(models, u"30"_s));
        }
        ::kill(pid_t(follow.processId()), signal);
        QVERIFY(follow.waitForFinished(20000));
        QCOMPARE(follow.exitStatus(), QProcess::CrashExit);
        QCOMPARE(follow.readAllStandardError(), QByteArray());
        QTRY_VERIFY_WITH_TIMEOUT(groupMembers(group).isEmpty(), 5000);
        if (readerComesBack)
            QCOMPARE(output.rest(), QByteArray());
    }

    // An account added while the tray runs is fetched at once and alone: between cycles, and while
    // one runs (held here by a Codex that waits to be let go).
    void anAddedAccountIsFetchedAtOnce_data()
    {
        QTest::addColumn<bool>("duringACycle");
        QTest::newRow("between cycles") << false;
        QTest::newRow("while a cycle runs") << true;
    }

    void anAddedAccountIsFetchedAtOnce()
    {
        QFETCH(bool, duringACycle);

        const QString release = path(u"codex-release"_s);
        if (duringACycle) {
            m_tray.terminate();
            QVERIFY(m_tray.waitForFinished(20000));
            QVERIFY(QFile::rename(path(u"tools/codex"_s), path(u"tools/codex-real"_s)));
            QCOMPARE(::mkfifo(QFile::encodeName(release).constData(), 0600), 0);
            TestSupport::writeFile(path(u"tools/codex"_s),
                                   "#!/bin/sh\necho started >> '" + path(u"codex-started"_s).toUtf8() +
                                       "'\nread line < '" + release.toUtf8() + "'\nexec '" +
                                       path(u"tools/codex-real"_s).toUtf8() + "' \"$@\"\n");
            QVERIFY(QFile::setPermissions(path(u"tools/codex"_s), QFile::ReadOwner | QFile::ExeOwner));
            m_tray.start(program(), {});
            QVERIFY(m_tray.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(linesWith(path(u"codex-started"_s), "started") == 1, 30000);
        }
        const int codexRequests = linesWith(path(u"tray-codex.log"_s), "\"initialize\"");
        // The fake Claude server's log is the whole run's.
        const int addedBefore = linesWith(m_claudeLog, "sk-added-account");
        TestSupport::writeFile(path(u"work/.credentials.json"_s),
                               R"({"claudeAiOauth":{"accessToken":"sk-added-account"}})");
        QCOMPARE(
            run(program(), {u"account"_s, u"add"_s, u"claude"_s, path(u"work"_s)}, m_environment).exitCode,
            0);
        QTRY_COMPARE_WITH_TIMEOUT(linesWith(m_claudeLog, "sk-added-account"), addedBefore + 1, 30000);
        if (duringACycle) {
            // Without blocking: were the waiting Codex gone, there would be no one to open it.
            const int fifo = ::open(QFile::encodeName(release).constData(), O_WRONLY | O_NONBLOCK);
            QVERIFY(fifo >= 0);
            QCOMPARE(::write(fifo, "go\n", 3), 3);
            ::close(fifo);
            // The cycle it ran beside ends as ever.
            QTRY_COMPARE_WITH_TIMEOUT(linesWith(path(u"tray-codex.log"_s), "\"initialize\""),
                                      codexRequests + 1, 30000);
        } else {
            // Alone: no other account was fetched with it.
            QCOMPARE(linesWith(path(u"tray-codex.log"_s), "\"initialize\""), codexRequests);
        }
    }

    void followEndsWithItsChildren_data()
    {
        QTest::addColumn<int>("signal"); // 0: its output is closed
        QTest::newRow("output closed") << 0;
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }

    void followEndsWithItsChildren()
    {
        // No tray: the follower's own cycle waits for a Codex that never answers and keeps a child.
        QFETCH(int, signal);
        m_tray.terminate();
        QVERIFY(m_tray.waitForFinished(20000));
        QProcessEnvironment environment = reader(u"follow"_s);
        environment.insert(u"FAKE_CODEX_MODE"_s, u"holder-hang"_s);
        environment.insert(u"FAKE_CODEX_GROUP_FILE"_s, path(u"codex-group"_s));
        OutputPipe output;
        QProcess follow;
        follow.setProcessEnvironment(environment);
        output.attach(follow);
        follow.start(program(), {u"status"_s, u"--follow"_s});
        QVERIFY(follow.waitForStarted());
        output.closeWriter();
        // The closing newline shows the line is complete; reading earlier could yield a cut-off
        // group number.
        QTRY_VERIFY_WITH_TIMEOUT(TestSupport::readAll(path(u"codex-group"_s)).endsWith('\n'), 20000);
        const qint64 group = TestSupport::readAll(path(u"codex-group"_s)).split(' ').value(0).toLongLong();
        // A failed parse gives 0, which is ruled out along with group 1. Requiring a live member
        // now gives the final check meaning: an empty group at the end must be one that was ended.
        QVERIFY(group > 1 && !groupMembers(group).isEmpty());

        if (signal)
            ::kill(pid_t(follow.processId()), signal);
        else
            output.closeReader();
        QVERIFY(follow.waitForFinished(20000));
        // QProcess reports CrashExit for a process that died of a signal. The follower must thus
        // end by the signal itself, not turn it into an exit code, whereas a closed output is an
        // ordinary exit.
        QCOMPARE(follow.exitStatus(), signal ? QProcess::CrashExit : QProcess::NormalExit);
        QCOMPARE(follow.readAllStandardError(), QByteArray());
        // Codex and the child it keeps are in a group of their own, so their end is checked by
        // group and given a few seconds.
        QTRY_VERIFY_WITH_TIMEOUT(groupMembers(group).isEmpty(), 5000);
    }
};

QUOTAGLASS_REGISTER_TEST(TrayServiceTest)
#include "TrayServiceTest.moc"
