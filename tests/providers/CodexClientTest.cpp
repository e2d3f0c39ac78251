// SPDX-License-Identifier: MIT
#include "CodexClient.h"

#include "ChildProcess.h"
#include "QuotaSource.h"
#include "ReadingsOutcome.h"
#include "SettableClock.h"
#include "TestSupport.h"

#include <QCoroTask>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <array>
#include <csignal>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using Reads = QList<std::pair<int, int>>; // account, second

// Starts a fake codex program through CodexClient and compares the one-line text that outcome()
// makes of the result. Tests that use the fake put its mode, and sometimes a message or a log
// path, into the environment before fetch() blocks on the request. When the request is over,
// cleanup() checks that no child is left and unsets those variables, so that the next test or data
// row starts without them. Launch failures use plain paths instead, and a last test talks to a
// real codex when there is one.
const QString success = u"codex-primary 75, codex-secondary 40"_s;

} // namespace

class CodexClientTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Runs the event loop until the coroutine has finished, so a test can use the result at once.
    // Rows that end in a timeout pass a short limit in place of the default.
    ReadingsResult fetch(const QString &executable, std::chrono::milliseconds timeout = 10s)
    {
        return QCoro::waitFor(CodexClient::fetch(executable, timeout));
    }

private Q_SLOTS:
    void cleanup()
    {
        QVERIFY2(TestSupport::noChildLeft(), "a codex child outlived its request");
        qunsetenv("FAKE_CODEX_MODE");
        qunsetenv("FAKE_CODEX_MESSAGE");
        qunsetenv("FAKE_CODEX_LOG");
        qunsetenv("FAKE_CODEX_STARTS");
        qunsetenv("FAKE_CODEX_NOISE");
        qunsetenv("QUOTAGLASS_TEST_MARK");
        CodexClient::keepServersFor(0ms);
    }

    void conversation_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<QString>("expected");
        QTest::newRow("normal") << QByteArray("normal") << 10000 << success;
        QTest::newRow("replies split across chunks") << QByteArray("split") << 10000 << success;
        QTest::newRow("two replies in one chunk") << QByteArray("batched") << 10000 << success;
        QTest::newRow("blank lines, text and notifications first") << QByteArray("noise") << 10000 << success;
        QTest::newRow("id 1 twice") << QByteArray("id-one-twice") << 10000 << success;
        QTest::newRow("error with text") << QByteArray("error") << 10000 << u"Codex: not signed in"_s;
        // A message that is a number, or is absent as in the next row, gives way to a fixed text
        // behind the same "Codex: " prefix.
        QTest::newRow("error with numeric message")
            << QByteArray("error-numeric") << 10000 << u"Codex: Chyba odpovědi Codexu"_s;
        QTest::newRow("error without message")
            << QByteArray("error-no-message") << 10000 << u"Codex: Chyba odpovědi Codexu"_s;
        // The child's exit has to end the request by itself: waiting for the 10 s limit would give
        // the timeout text instead.
        QTest::newRow("exit at once")
            << QByteArray("exit") << 10000 << u"Spojení s Codex CLI bylo ukončeno."_s;
        QTest::newRow("exit before the reply")
            << QByteArray("close-before-reply") << 10000 << u"Spojení s Codex CLI bylo ukončeno."_s;
        // The text is fixed and does not follow the limit passed in: 300 ms here and 2000 ms below
        // both read as 15 seconds.
        QTest::newRow("never answers") << QByteArray("hang") << 300 << u"Codex neodpověděl do 15 sekund."_s;
        QTest::newRow("ignores termination")
            << QByteArray("ignore-term") << 300 << u"Codex neodpověděl do 15 sekund."_s;
        // Output that just fills the bound may still be completed by a line feed, so the client
        // keeps waiting and runs into the limit. One byte more, in the next row, is refused as too
        // large.
        QTest::newRow("exactly the bound without a line feed")
            << QByteArray("flood-exact") << 2000 << u"Codex neodpověděl do 15 sekund."_s;
        QTest::newRow("one byte over the bound")
            << QByteArray("flood-over") << 10000 << u"Příliš velká odpověď Codex CLI."_s;
        QTest::newRow("largest reply") << QByteArray("big") << 10000 << success;
        // A reply that yields no quotas is an error, not an empty list of readings.
        QTest::newRow("reply without windows")
            << QByteArray("unusable") << 10000 << u"Zdroj neposkytl žádné kvóty."_s;
    }

    void conversation()
    {
        QFETCH(QByteArray, mode);
        QFETCH(int, timeoutMs);
        QFETCH(QString, expected);
        // The folder is shared by the rows, so the mode in the file name keeps their logs apart.
        const QString log = m_dir.filePath(QString::fromLatin1(mode) + u".log"_s);
        qputenv("FAKE_CODEX_MODE", mode);
        qputenv("FAKE_CODEX_LOG", QFile::encodeName(log));
        QCOMPARE(outcome(fetch(TestSupport::fake(u"fake-codex"_s), std::chrono::milliseconds(timeoutMs))),
                 expected);

        if (expected == success && mode != "batched") {
            // What the client wrote: the three messages, each once and in order.
            QFile file(log);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QList<QJsonObject> lines;
            // Three lines, each closed by a line feed, split into four pieces; the empty last one
            // would otherwise become an empty object and fail the comparison.
            for (const QByteArray &line : file.readAll().split('\n')) {
                if (!line.isEmpty())
                    lines << QJsonDocument::fromJson(line).object();
            }
            // Compared as parsed objects, so key order and spacing do not matter, but an extra or
            // missing key does.
            const QJsonObject initialize{
                {u"method"_s, u"initialize"_s},
                {u"id"_s, 1},
                {u"params"_s, QJsonObject{{u"clientInfo"_s, QJsonObject{{u"name"_s, u"quotaglass"_s},
                                                                        {u"title"_s, u"Quotaglass"_s},
                                                                        {u"version"_s, u"1.0.0"_s}}}}}};
            const QList<QJsonObject> expectedLines{
                initialize,
                {{u"method"_s, u"initialized"_s}, {u"params"_s, QJsonObject()}},
                {{u"method"_s, u"account/rateLimits/read"_s}, {u"id"_s, 2}}};
            QCOMPARE(lines, expectedLines);
        }
    }

    void childIsStartedAsSpecified()
    {
        const QString arguments = m_dir.filePath(u"arguments"_s);
        qputenv("FAKE_CODEX_ARGUMENTS", QFile::encodeName(arguments));
        const QString shown = outcome(fetch(TestSupport::fake(u"fake-codex"_s)));
        qunsetenv("FAKE_CODEX_ARGUMENTS");
        QCOMPARE(shown, success);
        QCOMPARE(TestSupport::readAll(arguments),
                 QByteArray("app-server -c features.plugins=false --listen stdio://\n"));
    }

    void endOfOutputWhileALargeReplyIsDecoded()
    {
        // Ten thousand pools in one 2 MB line, and the child exits right after writing it.
        qputenv("FAKE_CODEX_MODE", "pools-exit");
        const ReadingsResult result = fetch(TestSupport::fake(u"fake-codex"_s));
        QVERIFY2(result, qPrintable(outcome(result)));
        // Ten thousand pools at two readings each make exactly 20000, so passing takes at least
        // one reading more.
        QVERIFY2(result->size() > 20000, qPrintable(QString::number(result->size())));
        QCOMPARE(result->first().id, u"pool_000000-primary"_s);
    }

    void longServerMessageIsCut()
    {
        // The emoji is one character but two UTF-16 units: 179 + 1 gives 180 characters, 179 + 2
        // gives 181 units. A cut after 180 units would leave half of the emoji.
        const QString message = QString(179, u'a') + u"😀tail"_s;
        qputenv("FAKE_CODEX_MODE", "error");
        qputenv("FAKE_CODEX_MESSAGE", message.toUtf8());
        const QString shown = outcome(fetch(TestSupport::fake(u"fake-codex"_s)));
        QCOMPARE(shown, u"Codex: "_s + QString(179, u'a') + u"😀"_s);
    }

    void launchFailures_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::newRow("not executable") << true;
        QTest::newRow("missing") << false;
    }

    void launchFailures()
    {
        QFETCH(bool, exists);
        const QString path = m_dir.filePath(u"codex-plain"_s);
        if (exists) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\necho\n");
        }
        const ReadingsResult result = fetch(exists ? path : m_dir.filePath(u"absent/codex"_s));
        // Released at once: nothing was left to wait for, so nothing may outlive the request.
        QCOMPARE(ChildProcess::stopping(), 0);
        QVERIFY(!result);
        QCOMPARE(result.error().kind, FetchError::Kind::platform);
        QVERIFY(!description(result.error()).isEmpty());
    }

    // Where the server says the account is not signed in, how to sign in comes first, for the
    // account's own folder; its own text follows.
    void signInHint_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("shown");
        const QString real = u"codex account authentication required to read rate limits"_s;
        QTest::newRow("the default account")
            << real << QString() << u"Přihlas se v Codex CLI: codex login. Codex: "_s + real;
        QTest::newRow("in capitals")
            << u"Authentication Required"_s << QString()
            << u"Přihlas se v Codex CLI: codex login. Codex: Authentication Required"_s;
        QTest::newRow("an added account")
            << real << u"Práce's codex"_s
            << u"Přihlas se v Codex CLI: CODEX_HOME='{dir}/Práce'\\''s codex' codex login. Codex: "_s + real;
        QTest::newRow("another server error")
            << u"rate limits unavailable"_s << u"work"_s << u"Codex: rate limits unavailable"_s;
    }

    void signInHint()
    {
        QFETCH(QString, message);
        QFETCH(QString, folder);
        QFETCH(QString, shown);
        QTemporaryDir dir;
        QSettings settings(dir.filePath(u"settings.ini"_s), QSettings::IniFormat);
        settings.setValue(u"codexExecutable"_s, TestSupport::fake(u"fake-codex"_s));
        qputenv("FAKE_CODEX_MODE", "error");
        qputenv("FAKE_CODEX_MESSAGE", message.toUtf8());
        std::unique_ptr<QuotaSource> source;
        if (folder.isEmpty()) {
            source = std::move(QuotaSources::defaults(settings, Clock::system()).front());
        } else {
            QVERIFY(QDir(dir.path()).mkpath(folder));
            source = QuotaSources::added(
                Account{QuotaProvider::codex, u"1a2b3c4d"_s, u"Práce"_s, dir.filePath(folder), 1, {}},
                settings, Clock::system());
        }
        QCOMPARE(source->provider(), QuotaProvider::codex);
        const Result<ProviderSnapshot> result = QCoro::waitFor(source->fetch({}));
        QVERIFY(!result);
        QCOMPARE(description(result.error()), shown.replace(u"{dir}"_s, dir.path()));
    }

    // An account's app-server kept between its fetches, and what makes the next fetch start another.
    void keptServer_data()
    {
        QTest::addColumn<int>("windowMs");
        QTest::addColumn<QString>("between");
        QTest::addColumn<QList<int>>("readIds");
        QTest::newRow("second fetch within the window") << 60000 << QString() << QList<int>{2, 3};
        QTest::newRow("no window, as in a command") << 0 << QString() << QList<int>{2, 2};
        QTest::newRow("after the window") << 1 << u"window passes"_s << QList<int>{2, 2};
        QTest::newRow("sign-in changed") << 60000 << u"auth.json"_s << QList<int>{2, 2};
        QTest::newRow("configuration changed") << 60000 << u"config.toml"_s << QList<int>{2, 2};
        QTest::newRow("environment changed") << 60000 << u"environment"_s << QList<int>{2, 2};
        QTest::newRow("server died between fetches") << 60000 << u"kill"_s << QList<int>{2, 2};
        QTest::newRow("unreadable line") << 60000 << u"noise"_s << QList<int>{2, 2};
    }

    void keptServer()
    {
        QFETCH(int, windowMs);
        QFETCH(QString, between);
        QFETCH(QList<int>, readIds);
        QTemporaryDir dir;
        const QString folder = dir.filePath(u"account"_s);
        const QString starts = dir.filePath(u"starts"_s);
        const QString log = dir.filePath(u"log"_s);
        TestSupport::writeFile(folder + u"/auth.json"_s, "{}");
        TestSupport::writeFile(folder + u"/used-percent"_s, "10");
        qputenv("FAKE_CODEX_MODE", "serve");
        qputenv("FAKE_CODEX_STARTS", QFile::encodeName(starts));
        qputenv("FAKE_CODEX_LOG", QFile::encodeName(log));
        if (between == u"noise"_s)
            qputenv("FAKE_CODEX_NOISE", "1");
        CodexClient::keepServersFor(std::chrono::milliseconds(windowMs));
        const QString codex = TestSupport::fake(u"fake-codex"_s);
        CodexClient::KeptServer kept;
        const auto fetch = [&] {
            return outcome(
                QCoro::waitFor(kept.fetch(codex, CodexClient::accountEnvironment(folder), folder, 10s)));
        };
        QCOMPARE(fetch(), u"codex-primary 90, codex-secondary 40"_s);

        if (between == u"window passes"_s)
            QVERIFY(TestSupport::noChildLeft());
        else if (between == u"auth.json"_s || between == u"config.toml"_s)
            TestSupport::writeFile(folder + u'/' + between, "{\"changed\": true}");
        else if (between == u"environment"_s)
            qputenv("QUOTAGLASS_TEST_MARK", "changed");
        else if (between == u"kill"_s)
            QCOMPARE(::kill(pid_t(TestSupport::readAll(starts).trimmed().toLongLong()), SIGKILL), 0);
        // A fresh reading each time, from a kept server too.
        TestSupport::writeFile(folder + u"/used-percent"_s, "20");
        QCOMPARE(fetch(), u"codex-primary 80, codex-secondary 40"_s);

        QList<int> ids;
        for (const QByteArray &line : TestSupport::readAll(log).split('\n')) {
            const QJsonObject message = QJsonDocument::fromJson(line).object();
            if (message.value("method"_L1) == u"account/rateLimits/read"_s)
                ids << message.value("id"_L1).toInt();
        }
        QCOMPARE(ids, readIds);
        QCOMPARE(TestSupport::readAll(starts).trimmed().split('\n').size(), readIds.count(2));
    }

    // Two kept at most: which accounts keep theirs after fetches at these seconds.
    void keptServersAtMost_data()
    {
        QTest::addColumn<Reads>("reads");
        QTest::addColumn<QList<int>>("kept");
        QTest::addColumn<int>("starts");
        QTest::newRow("a third while both are in use ends")
            << Reads{{0, 0}, {1, 10}, {2, 20}} << QList<int>{0, 1} << 3;
        QTest::newRow("a third later takes the place of the one read longest ago")
            << Reads{{0, 0}, {1, 10}, {0, 100}, {2, 200}} << QList<int>{0, 2} << 3;
        QTest::newRow("read in turn each cycle, the same two stay")
            << Reads{{0, 0}, {1, 1}, {2, 2}, {0, 300}, {1, 301}, {2, 302}} << QList<int>{0, 1} << 4;
    }

    void keptServersAtMost()
    {
        QFETCH(Reads, reads);
        QFETCH(QList<int>, kept);
        QFETCH(int, starts);
        QTemporaryDir dir;
        qputenv("FAKE_CODEX_MODE", "serve");
        CodexClient::keepServersFor(1h, 2);
        const QDateTime start = QDateTime::currentDateTimeUtc();
        SettableClock clock(start);
        std::array<CodexClient::KeptServer, 3> servers{
            CodexClient::KeptServer(clock), CodexClient::KeptServer(clock), CodexClient::KeptServer(clock)};
        const auto startsOf = [&](int account) {
            return TestSupport::readAll(dir.filePath(u"starts-%1"_s.arg(account))).trimmed().split('\n');
        };
        for (const auto &[account, second] : reads) {
            clock.set(start.addSecs(second));
            QProcessEnvironment environment =
                CodexClient::accountEnvironment(dir.filePath(u"%1"_s.arg(account)));
            environment.insert(u"FAKE_CODEX_STARTS"_s, dir.filePath(u"starts-%1"_s.arg(account)));
            QCOMPARE(outcome(QCoro::waitFor(
                         servers[account].fetch(TestSupport::fake(u"fake-codex"_s), environment, {}, 10s))),
                     success);
        }
        QTRY_COMPARE(ChildProcess::stopping(), 0);
        QCOMPARE(CodexClient::keptServers(), kept.size());
        int started = 0;
        for (int account = 0; account < 3; ++account) {
            const QList<QByteArray> pids = startsOf(account);
            started += pids.size();
            QCOMPARE(::kill(pid_t(pids.last().toLongLong()), 0) == 0, kept.contains(account));
        }
        QCOMPARE(started, starts);
    }

    // A kept server that misses a read's deadline is ended; the next fetch starts another.
    void keptServerEndsAtItsDeadline()
    {
        QTemporaryDir dir;
        const QString starts = dir.filePath(u"starts"_s);
        qputenv("FAKE_CODEX_MODE", "serve");
        qputenv("FAKE_CODEX_STARTS", QFile::encodeName(starts));
        CodexClient::keepServersFor(60s);
        const QString codex = TestSupport::fake(u"fake-codex"_s);
        const QProcessEnvironment environment = CodexClient::accountEnvironment(dir.path());
        CodexClient::KeptServer kept;
        const auto fetch = [&] { return outcome(QCoro::waitFor(kept.fetch(codex, environment, {}, 300ms))); };
        QCOMPARE(fetch(), success);
        TestSupport::writeFile(dir.filePath(u"stall"_s), {});
        QCOMPARE(fetch(), u"Codex neodpověděl do 15 sekund."_s);
        QFile::remove(dir.filePath(u"stall"_s));
        QCOMPARE(fetch(), success);
        QCOMPARE(TestSupport::readAll(starts).trimmed().split('\n').size(), 2);
    }

    // The tray's exit stops every group at once, without the event loop: a kept server too.
    void quittingEndsTheKeptServer()
    {
        QTemporaryDir dir;
        const QString starts = dir.filePath(u"starts"_s);
        qputenv("FAKE_CODEX_MODE", "serve");
        qputenv("FAKE_CODEX_STARTS", QFile::encodeName(starts));
        CodexClient::keepServersFor(60s);
        CodexClient::KeptServer kept;
        QCOMPARE(outcome(QCoro::waitFor(kept.fetch(TestSupport::fake(u"fake-codex"_s),
                                                   CodexClient::accountEnvironment(dir.path()), {}))),
                 success);
        const pid_t server = pid_t(TestSupport::readAll(starts).trimmed().toLongLong());
        QCOMPARE(::kill(server, 0), 0);
        ChildProcess::stopAll();
        // Gone or a zombie only, before the event loop runs again.
        QFile stat(u"/proc/%1/stat"_s.arg(server));
        QVERIFY(!stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z "));
    }

    void realCodexNotSignedIn()
    {
        QString codex = QString::fromLocal8Bit(qgetenv("QUOTAGLASS_REAL_CODEX"));
        if (codex.isEmpty())
            codex = QStandardPaths::findExecutable(u"codex"_s);
        if (codex.isEmpty())
            QSKIP("no real codex on this machine (set QUOTAGLASS_REAL_CODEX)");
        QTemporaryDir home;
        const QByteArray savedHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        const QString shown = outcome(fetch(codex, 30s));
        qputenv("HOME", savedHome);
        // It still writes its state while it ends, and the folder must outlast that.
        QVERIFY(TestSupport::noChildLeft());
        // Its answer to a signed-out account is the one the sign-in hint is matched on.
        QVERIFY2(shown.startsWith(u"Přihlas se v Codex CLI: codex login. Codex: "_s), qPrintable(shown));
    }
};

QUOTAGLASS_REGISTER_TEST(CodexClientTest)
#include "CodexClientTest.moc"
