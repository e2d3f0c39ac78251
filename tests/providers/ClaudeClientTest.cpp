// SPDX-License-Identifier: MIT
#include "ClaudeClient.h"

#include "ChildProcess.h"
#include "ReadingsOutcome.h"
#include "SettableClock.h"
#include "TestSupport.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString token = u"sk-ant-oat01-Test_token.value~42"_s;

} // namespace

// Every request is made by the helper program in a child, as the program makes them.
class ClaudeClientTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QProcess m_server;
    QString m_base;
    int m_loads = 0;
    ClaudeCredentials::Result m_credentials = ClaudeCredentials{token, std::nullopt};

    std::unique_ptr<ClaudeClient> client(std::chrono::milliseconds requestTimeout = 5s,
                                         const Clock &clock = Clock::system())
    {
        return std::make_unique<ClaudeClient>(ClaudeClient::Options{
            .credentialLoader =
                [this](bool) {
                    ++m_loads;
                    return m_credentials;
                },
            .extraCaCertificates = {TestSupport::readAll(m_dir.filePath(u"cert.pem"_s))},
            .requestTimeout = requestTimeout,
            .overallTimeout = requestTimeout + 1s,
            .clock = &clock,
        });
    }

    QList<QJsonObject> requests() const
    {
        QFile log(m_dir.filePath(u"requests.log"_s));
        QList<QJsonObject> result;
        if (log.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : log.readAll().split('\n')) {
                if (!line.isEmpty())
                    result << QJsonDocument::fromJson(line).object();
            }
        }
        return result;
    }

    void useCase(const QString &name) { qputenv("QUOTAGLASS_CLAUDE_API_BASE_URL", (m_base + name).toUtf8()); }

    static ReadingsResult fetch(ClaudeClient &client) { return QCoro::waitFor(client.fetch(false)); }

private Q_SLOTS:
    void initTestCase()
    {
        // A certificate made for this run, trusted only by the client under test.
        QVERIFY(TestSupport::makeLoopbackCertificate(QDir(m_dir.path())));

        m_server.start(u"python3"_s,
                       {TestSupport::fake(u"claude-usage-server.py"_s), m_dir.filePath(u"cert.pem"_s),
                        m_dir.filePath(u"key.pem"_s), m_dir.filePath(u"requests.log"_s)});
        QVERIFY(m_server.waitForReadyRead(20000));
        m_base = u"https://127.0.0.1:%1/"_s.arg(QString::fromLatin1(m_server.readLine().trimmed()));
    }

    void cleanupTestCase()
    {
        m_server.kill();
        m_server.waitForFinished();
        qunsetenv("QUOTAGLASS_CLAUDE_API_BASE_URL");
    }

    void init()
    {
        QFile::remove(m_dir.filePath(u"requests.log"_s));
        m_loads = 0;
        m_credentials = ClaudeCredentials{token, std::nullopt};
    }

    void answers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("windows") << u"ok"_s << u"five_hour 75, seven_day 39.5"_s;
        QTest::newRow("exactly the bound") << u"exact"_s << u"five_hour 75, seven_day 39.5"_s;
        QTest::newRow("empty object") << u"empty-object"_s << u"Zdroj neposkytl žádné kvóty."_s;
        QTest::newRow("empty body") << u"empty"_s << description(ClaudeClientError::invalidResponse);
        QTest::newRow("array") << u"array"_s << description(ClaudeClientError::invalidResponse);
        QTest::newRow("invalid JSON") << u"invalid"_s << description(ClaudeClientError::invalidResponse);
        QTest::newRow("one byte over the bound")
            << u"big"_s << description(ClaudeClientError::invalidResponse);
        QTest::newRow("204") << u"204"_s << description(ClaudeClientError::unavailable);
        QTest::newRow("redirect is not followed")
            << u"redirect"_s << description(ClaudeClientError::unavailable);
        QTest::newRow("401") << u"401"_s << description(ClaudeClientError::signInRequired);
        QTest::newRow("403") << u"403"_s << description(ClaudeClientError::accessDenied);
        QTest::newRow("404") << u"404"_s << description(ClaudeClientError::unavailable);
        QTest::newRow("500") << u"500"_s << description(ClaudeClientError::unavailable);
    }

    void answers()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        useCase(name);
        auto claude = client();
        QCOMPARE(outcome(fetch(*claude)), expected);
        QCOMPARE(requests().size(), 1);
    }

    void requestCarriesExactlyTheSignIn()
    {
        useCase(u"ok"_s);
        auto claude = client();
        QVERIFY(fetch(*claude).has_value());
        QVERIFY(fetch(*claude).has_value());
        const QList<QJsonObject> seen = requests();
        QCOMPARE(seen.size(), 2);
        for (const QJsonObject &request : seen) {
            const QJsonObject headers = request.value("headers"_L1).toObject();
            QCOMPARE(request.value("path"_L1).toString(), u"/ok/api/oauth/usage"_s);
            QCOMPARE(headers.value("Authorization"_L1).toString(), u"Bearer "_s + token);
            QCOMPARE(headers.value("anthropic-beta"_L1).toString(), u"oauth-2025-04-20"_s);
            QCOMPARE(headers.value("Accept"_L1).toString(), u"application/json"_s);
            QCOMPARE(headers.value("User-Agent"_L1).toString(), u"Quotaglass/1.2.0"_s);
            // Ours and the four the network stack always adds, nothing else: the server sets a
            // cookie on every answer, and it is never sent back.
            QStringList names = headers.keys();
            names.sort(Qt::CaseInsensitive);
            QCOMPARE(names, (QStringList{u"Accept"_s, u"Accept-Encoding"_s, u"Accept-Language"_s,
                                         u"anthropic-beta"_s, u"Authorization"_s, u"Connection"_s, u"Host"_s,
                                         u"User-Agent"_s}));
        }
        QCOMPARE(m_loads, 2);
    }

    void backOff_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("seconds");
        QTest::newRow("120") << u"429-120"_s << 120.0;
        QTest::newRow("fraction kept") << u"429-45.9"_s << 45.9;
        QTest::newRow("5 is raised to 30") << u"429-5"_s << 30.0;
        QTest::newRow("negative") << u"429--1"_s << 30.0;
        QTest::newRow("3600 is lowered to 900") << u"429-3600"_s << 900.0;
        // HTTP drops the optional white space before a field value, so " 120" arrives as "120".
        QTest::newRow("leading space on the wire") << u"429-sp120"_s << 120.0;
        QTest::newRow("unit") << u"429-120s"_s << 60.0;
        QTest::newRow("HTTP date") << u"429-date"_s << 60.0;
        QTest::newRow("no header") << u"429-none"_s << 60.0;
    }

    void backOff()
    {
        QFETCH(QString, name);
        QFETCH(double, seconds);
        useCase(name);
        const QDateTime start = QDateTime::currentDateTimeUtc();
        SettableClock clock(start);
        auto claude = client(5s, clock);
        QCOMPARE(outcome(fetch(*claude)), description(ClaudeClientError::rateLimited));
        const auto delay = qint64(seconds * 1000);
        QCOMPARE(claude->nextAllowedFetch(), start.addMSecs(delay));

        // During the block: nothing loaded, nothing sent, up to its last millisecond.
        useCase(u"ok"_s);
        clock.set(start.addMSecs(delay - 1));
        QCOMPARE(outcome(fetch(*claude)), description(ClaudeClientError::rateLimited));
        QCOMPARE(m_loads, 1);
        QCOMPARE(requests().size(), 1);
        // Once the clock reaches its end the next fetch goes out.
        clock.set(start.addMSecs(delay));
        QVERIFY(fetch(*claude).has_value());
        QCOMPARE(requests().size(), 2);
    }

    void retryAfterRule_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<double>("seconds");
        QTest::newRow("fraction") << QByteArray("45.9") << 45.9;
        QTest::newRow("fraction under the floor") << QByteArray("29.5") << 30.0;
        QTest::newRow("fraction over the ceiling") << QByteArray("900.5") << 900.0;
        QTest::newRow("infinity") << QByteArray("inf") << 60.0;
        QTest::newRow("nan") << QByteArray("nan") << 60.0;
        QTest::newRow("huge") << QByteArray("1e300") << 900.0;
        QTest::newRow("leading space") << QByteArray(" 120") << 60.0;
        QTest::newRow("trailing space") << QByteArray("120 ") << 60.0;
        QTest::newRow("plus sign") << QByteArray("+120") << 120.0;
        QTest::newRow("empty") << QByteArray("") << 60.0;
    }

    void retryAfterRule()
    {
        QFETCH(QByteArray, header);
        QFETCH(double, seconds);
        QCOMPARE(ClaudeClient::retryAfterSeconds(header), seconds);
        QCOMPARE(ClaudeClient::retryAfterSeconds(std::nullopt), 60.0);
    }

    void transportFailures()
    {
        useCase(u"hang"_s);
        auto slow = client(700ms);
        QCOMPARE(outcome(fetch(*slow)), description(ClaudeClientError::connectionFailed));

        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        qputenv("QUOTAGLASS_CLAUDE_API_BASE_URL", u"https://127.0.0.1:%1"_s.arg(port).toUtf8());
        auto claude = client();
        QCOMPARE(outcome(fetch(*claude)), description(ClaudeClientError::connectionFailed));

        // The test's own certificate is not trusted by a default client.
        useCase(u"ok"_s);
        ClaudeClient untrusting(ClaudeClient::Options{
            .credentialLoader =
                [](bool) {
                    return ClaudeCredentials::Result(ClaudeCredentials{token, std::nullopt});
                },
        });
        QCOMPARE(outcome(fetch(untrusting)), description(ClaudeClientError::connectionFailed));
    }

    void nothingIsSentWithoutUsableSignIn()
    {
        useCase(u"ok"_s);
        m_credentials = ClaudeCredentials{token, QDateTime::currentDateTimeUtc().addSecs(-1)};
        auto claude = client();
        QCOMPARE(outcome(fetch(*claude)), description(ClaudeClientError::signInRequired));
        m_credentials = std::unexpected(ClaudeClientError::keychainPermissionRequired);
        QCOMPARE(outcome(fetch(*claude)), description(ClaudeClientError::keychainPermissionRequired));
        QCOMPARE(requests().size(), 0);

        m_credentials = ClaudeCredentials{token, QDateTime::currentDateTimeUtc().addSecs(60)};
        QVERIFY(fetch(*claude).has_value());
    }

    void expiryFromTheRecord_data()
    {
        QTest::addColumn<QByteArray>("expiresAt");
        QTest::addColumn<bool>("sent");
        QTest::newRow("past") << QByteArray("1000") << false;
        QTest::newRow("future") << QByteArray("4102444800000") << true;
        QTest::newRow("before any date") << QByteArray("-1e17") << false;
        QTest::newRow("far before any date") << QByteArray("-1.7e308") << false;
        QTest::newRow("after any date") << QByteArray("1e17") << true;
        QTest::newRow("far after any date") << QByteArray("1.7e308") << true;
        QTest::newRow("none") << QByteArray("null") << true;
    }

    void expiryFromTheRecord()
    {
        QFETCH(QByteArray, expiresAt);
        QFETCH(bool, sent);
        useCase(u"ok"_s);
        m_credentials = ClaudeCredentials::parse(R"({"claudeAiOauth":{"accessToken":")" + token.toLatin1() +
                                                 R"(","expiresAt":)" + expiresAt + "}}");
        QVERIFY(m_credentials.has_value());
        auto claude = client();
        const ReadingsResult result = fetch(*claude);
        QCOMPARE(result.has_value(), sent);
        if (!sent)
            QCOMPARE(outcome(result), description(ClaudeClientError::signInRequired));
        QCOMPARE(requests().size(), sent ? 1 : 0);
    }

    void baseUrlOverride_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("used");
        QTest::newRow("default") << QString() << u"https://api.anthropic.com"_s;
        QTest::newRow("https anywhere") << u"https://claude.example"_s << u"https://claude.example"_s;
        QTest::newRow("https to localhost") << u"https://localhost:1"_s << u"https://localhost:1"_s;
        QTest::newRow("loopback http") << u"http://127.0.0.9:8080"_s << u"http://127.0.0.9:8080"_s;
        // Never given to the resolver, whose hosts file may send it anywhere.
        QTest::newRow("localhost http") << u"http://localhost:1/x"_s << u"http://127.0.0.1:1/x"_s;
        QTest::newRow("localhost http, capitals") << u"http://LocalHost:1"_s << u"http://127.0.0.1:1"_s;
        QTest::newRow("ipv6 loopback") << u"http://[::1]:1"_s << u"http://[::1]:1"_s;
        QTest::newRow("ipv4 loopback within ipv6")
            << u"http://[::ffff:127.0.0.2]:1"_s << u"http://[::ffff:127.0.0.2]:1"_s;
        QTest::newRow("any address") << u"http://0.0.0.0:1"_s << QString();
        QTest::newRow("another ipv4 within ipv6") << u"http://[::ffff:10.0.0.1]:1"_s << QString();
        QTest::newRow("localhost with a final dot") << u"http://localhost.:1"_s << QString();
        QTest::newRow("a name under localhost") << u"http://api.localhost:1"_s << QString();
        QTest::newRow("remote http") << u"http://claude.example"_s << QString();
        QTest::newRow("lookalike host") << u"http://127.0.0.1.example"_s << QString();
        QTest::newRow("other scheme") << u"ftp://127.0.0.1"_s << QString();
        QTest::newRow("with credentials") << u"https://user:pw@claude.example"_s << QString();
        QTest::newRow("not a URL") << u"::::"_s << QString();
    }

    void baseUrlOverride()
    {
        QFETCH(QString, url);
        QFETCH(QString, used);
        const bool accepted = !used.isEmpty();
        if (url.isEmpty())
            qunsetenv("QUOTAGLASS_CLAUDE_API_BASE_URL");
        else
            qputenv("QUOTAGLASS_CLAUDE_API_BASE_URL", url.toUtf8());
        QCOMPARE(ClaudeClient::apiBaseUrl().has_value(), accepted);
        if (accepted)
            QCOMPARE(ClaudeClient::apiBaseUrl()->toString(), used);
        if (!accepted) {
            auto claude = client();
            QCOMPARE(outcome(fetch(*claude)), description(ClaudeClientError::unavailable));
        }
    }
    // What only the helper can get wrong.
    void helperIsBuilt() { QVERIFY(HttpsChild::helper().has_value()); }

    void helperFailures_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::newRow("none installed") << QByteArray("none");
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("exits with an error") << QByteArray("cat >/dev/null; exit 3");
        QTest::newRow("killed") << QByteArray("cat >/dev/null; kill -9 $$");
        QTest::newRow("says nothing") << QByteArray("cat >/dev/null");
        QTest::newRow("not an answer") << QByteArray("cat >/dev/null; echo nonsense");
        QTest::newRow("unknown failure")
            << QByteArray(R"(cat >/dev/null; echo '{"status":0,"failure":"odd"}')");
        QTest::newRow("endless head") << QByteArray("cat >/dev/null; head -c 100000 /dev/zero | tr '\\0' x");
    }

    void helperFailures()
    {
        QFETCH(QByteArray, script);
        QTemporaryDir dir;
        const QString helper = dir.filePath(u"helper"_s);
        if (!script.isEmpty() && script != "none") {
            QFile file(helper);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\n" + script + '\n');
            file.close();
            QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        ClaudeClient claude(ClaudeClient::Options{
            .credentialLoader =
                [](bool) {
                    return ClaudeCredentials::Result(ClaudeCredentials{token, std::nullopt});
                },
            .helper = script == "none" ? std::nullopt : std::optional(helper),
        });
        qputenv("QUOTAGLASS_CLAUDE_API_BASE_URL", "https://127.0.0.1:1/");
        QCOMPARE(outcome(QCoro::waitFor(claude.fetch(false))), description(ClaudeClientError::unavailable));
        QTRY_COMPARE(ChildProcess::stopping(), 0);
    }

    void helperRefusesWhatItCannotSend_data()
    {
        // Aimed at the test's server, which logs every request that reaches it; what the helper refuses
        // before it looks at a header is HttpsHelperTest's.
        const QString bearer = u"Bearer "_s + token;
        const QString url = m_base + u"ok/api/oauth/usage"_s;
        const QJsonObject valid{
            {u"url"_s, url},
            {u"headers"_s, QJsonArray{QJsonArray{u"Authorization"_s, bearer}}},
            {u"transferTimeoutMs"_s, 5000},
            {u"overallTimeoutMs"_s, 6000},
            {u"maxBody"_s, 100000},
            {u"caCertificates"_s,
             QJsonArray{QString::fromLatin1(TestSupport::readAll(m_dir.filePath(u"cert.pem"_s)))}}};
        const auto with = [&valid](const QString &key, const QJsonValue &value) {
            QJsonObject changed = valid;
            if (value.isUndefined())
                changed.remove(key);
            else
                changed.insert(key, value);
            return QJsonDocument(changed).toJson(QJsonDocument::Compact);
        };
        const auto header = [&with, &bearer](const QString &name, const QString &value) {
            return with(u"headers"_s,
                        QJsonArray{QJsonArray{u"Authorization"_s, bearer}, QJsonArray{name, value}});
        };
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("sent");
        QTest::newRow("a request it can send") << QJsonDocument(valid).toJson(QJsonDocument::Compact) << true;
        QTest::newRow("any token and Latin-1 text")
            << header(u"X-Odd!#$%&'*+-.^_`|~09"_s, u"visible text, with é and ÿ"_s) << true;
        QTest::newRow("CR LF in a value") << header(u"X-A"_s, u"1\r\nX-Injected: yes"_s) << false;
        QTest::newRow("LF in a value") << header(u"X-A"_s, u"1\nX-Injected: yes"_s) << false;
        QTest::newRow("LF in a name") << header(u"X-Injected: yes\nX-A"_s, u"1"_s) << false;
        QTest::newRow("NUL in a value") << header(u"X-A"_s, QString(u"1\0X"_s)) << false;
        QTest::newRow("NUL in a name") << header(QString(u"X\0A"_s), u"1"_s) << false;
        QTest::newRow("a tab in a value") << header(u"X-A"_s, u"1\t2"_s) << false;
        QTest::newRow("DEL in a value") << header(u"X-A"_s, u"1\x7f"_s) << false;
        QTest::newRow("a letter beyond Latin-1") << header(u"X-A"_s, u"ř"_s) << false;
        QTest::newRow("a space in a name") << header(u"X A"_s, u"1"_s) << false;
        QTest::newRow("a colon in a name") << header(u"X-A:"_s, u"1"_s) << false;
        QTest::newRow("an empty name") << header(QString(), u"1"_s) << false;
        QTest::newRow("a letter beyond ASCII in a name") << header(u"X-é"_s, u"1"_s) << false;
    }

    void helperRefusesWhatItCannotSend()
    {
        QFETCH(QByteArray, input);
        QFETCH(bool, sent);
        QProcess helper;
        helper.start(*HttpsChild::helper());
        QVERIFY(helper.waitForStarted());
        helper.write(input);
        helper.closeWriteChannel();
        QVERIFY(helper.waitForFinished(20000));
        QCOMPARE(helper.exitCode(), sent ? 0 : 2);
        const QList<QJsonObject> received = requests();
        if (!sent) {
            QCOMPARE(helper.readAllStandardOutput(), QByteArray());
            QCOMPARE(received.size(), 0);
            return;
        }
        QVERIFY(helper.readAllStandardOutput().startsWith(R"({"status":200})"));
        QCOMPARE(received.size(), 1);
        // Every header the request named arrives as it was given.
        const QJsonObject headers = received.first().value("headers"_L1).toObject();
        for (const QJsonValue &pair : QJsonDocument::fromJson(input).object().value("headers"_L1).toArray())
            QCOMPARE(headers.value(pair[0].toString()).toString(), pair[1].toString());
    }
};

QUOTAGLASS_REGISTER_TEST(ClaudeClientTest)

// Run by tests/support/with-localhost-elsewhere.sh, whose hosts file sends "localhost" to another
// address of this machine; the server answers there too, on the same port.
class ClaudeLocalhostTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void plainHttpStaysOnLoopback()
    {
        const QString elsewhere = qEnvironmentVariable("QUOTAGLASS_LOCALHOST_ELSEWHERE");
        if (elsewhere.isEmpty())
            QSKIP("needs localhost sent elsewhere (the test_claude_localhost entry)");
        QTemporaryDir dir;
        const QString log = dir.filePath(u"requests.log"_s);
        QProcess server;
        server.start(u"python3"_s,
                     {TestSupport::fake(u"claude-usage-server.py"_s), u"plain"_s, u"-"_s, log, elsewhere});
        QVERIFY(server.waitForReadyRead(20000));
        const QString port = QString::fromLatin1(server.readLine().trimmed());
        qputenv("QUOTAGLASS_CLAUDE_API_BASE_URL", (u"http://localhost:"_s + port + u"/ok"_s).toUtf8());

        ClaudeClient claude(ClaudeClient::Options{
            .credentialLoader =
                [](bool) {
                    return ClaudeCredentials::Result(ClaudeCredentials{token, std::nullopt});
                },
            .requestTimeout = 5s,
            .overallTimeout = 6s,
        });
        const ReadingsResult result = QCoro::waitFor(claude.fetch(false));
        server.kill();
        server.waitForFinished();
        qunsetenv("QUOTAGLASS_CLAUDE_API_BASE_URL");

        QVERIFY(result.has_value());
        const QByteArrayList lines = TestSupport::readAll(log).trimmed().split('\n');
        QCOMPARE(lines.size(), 1);
        QCOMPARE(QJsonDocument::fromJson(lines.first()).object().value("listener"_L1).toString(),
                 u"127.0.0.1"_s);
    }
};

QUOTAGLASS_REGISTER_TEST(ClaudeLocalhostTest)

// A process of its own (its CTest entry), so that nothing else could have loaded the TLS stack.
class ClaudeTlsInChildTest : public QObject {
    Q_OBJECT

    static bool tlsLoaded() { return TestSupport::readAll(u"/proc/self/maps"_s).contains("/plugins/tls/"); }

private Q_SLOTS:
    void throughTheHelperTlsIsNeverLoaded()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        qputenv("QUOTAGLASS_CLAUDE_API_BASE_URL", u"https://127.0.0.1:%1"_s.arg(port).toUtf8());
        ClaudeClient claude(ClaudeClient::Options{
            .credentialLoader =
                [](bool) {
                    return ClaudeCredentials::Result(ClaudeCredentials{token, std::nullopt});
                },
            .requestTimeout = 5s,
            .overallTimeout = 6s,
        });
        QCOMPARE(outcome(QCoro::waitFor(claude.fetch(false))),
                 description(ClaudeClientError::connectionFailed));
        qunsetenv("QUOTAGLASS_CLAUDE_API_BASE_URL");
        QVERIFY(!tlsLoaded());
    }
};

QUOTAGLASS_REGISTER_TEST(ClaudeTlsInChildTest)
#include "ClaudeClientTest.moc"
