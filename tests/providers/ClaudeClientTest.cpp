// SPDX-License-Identifier: MIT
#include "ClaudeClient.h"

#include "ReadingsOutcome.h"
#include "TestSupport.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString token = u"sk-ant-oat01-Test_token.value~42"_s;

} // namespace

class ClaudeClientTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QProcess m_server;
    QString m_base;
    int m_loads = 0;
    ClaudeCredentials::Result m_credentials = ClaudeCredentials{token, std::nullopt};

    std::unique_ptr<ClaudeClient> client(std::chrono::milliseconds requestTimeout = 5s)
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(QSslCertificate::fromPath(m_dir.filePath(u"cert.pem"_s)));
        return std::make_unique<ClaudeClient>(ClaudeClient::Options{
            .credentialLoader =
                [this](bool) {
                    ++m_loads;
                    return m_credentials;
                },
            .tls = tls,
            .requestTimeout = requestTimeout,
            .overallTimeout = requestTimeout + 1s,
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
        QProcess openssl;
        openssl.start(u"openssl"_s,
                      {u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-days"_s, u"1"_s,
                       u"-subj"_s, u"/CN=127.0.0.1"_s, u"-addext"_s, u"subjectAltName=IP:127.0.0.1"_s,
                       u"-keyout"_s, m_dir.filePath(u"key.pem"_s), u"-out"_s, m_dir.filePath(u"cert.pem"_s)});
        QVERIFY(openssl.waitForFinished(60000));
        QCOMPARE(openssl.exitCode(), 0);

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
            // The server sets a cookie on every answer; it is never sent back.
            QVERIFY(!headers.contains("Cookie"_L1));
        }
        QCOMPARE(m_loads, 2);
    }

    void backOff_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("seconds");
        QTest::newRow("120") << u"429-120"_s << 120;
        QTest::newRow("5 is raised to 30") << u"429-5"_s << 30;
        QTest::newRow("negative") << u"429--1"_s << 30;
        QTest::newRow("3600 is lowered to 900") << u"429-3600"_s << 900;
        // HTTP drops the optional white space before a field value, so " 120" arrives as "120".
        QTest::newRow("leading space on the wire") << u"429-sp120"_s << 120;
        QTest::newRow("unit") << u"429-120s"_s << 60;
        QTest::newRow("HTTP date") << u"429-date"_s << 60;
        QTest::newRow("no header") << u"429-none"_s << 60;
    }

    void backOff()
    {
        QFETCH(QString, name);
        QFETCH(int, seconds);
        useCase(name);
        auto claude = client();
        const QDateTime before = QDateTime::currentDateTimeUtc();
        QCOMPARE(outcome(fetch(*claude)), description(ClaudeClientError::rateLimited));
        const QDateTime after = QDateTime::currentDateTimeUtc();
        QVERIFY(claude->nextAllowedFetch() >= before.addSecs(seconds));
        QVERIFY(claude->nextAllowedFetch() <= after.addSecs(seconds));

        // During the block: nothing loaded, nothing sent.
        useCase(u"ok"_s);
        QCOMPARE(outcome(fetch(*claude)), description(ClaudeClientError::rateLimited));
        QCOMPARE(m_loads, 1);
        QCOMPARE(requests().size(), 1);
    }

    void retryAfterRule_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<qint64>("seconds");
        QTest::newRow("fraction") << QByteArray("45.9") << qint64(45);
        QTest::newRow("infinity") << QByteArray("inf") << qint64(60);
        QTest::newRow("nan") << QByteArray("nan") << qint64(60);
        QTest::newRow("huge") << QByteArray("1e300") << qint64(900);
        QTest::newRow("leading space") << QByteArray(" 120") << qint64(60);
        QTest::newRow("trailing space") << QByteArray("120 ") << qint64(60);
        QTest::newRow("plus sign") << QByteArray("+120") << qint64(120);
        QTest::newRow("empty") << QByteArray("") << qint64(60);
    }

    void retryAfterRule()
    {
        QFETCH(QByteArray, header);
        QFETCH(qint64, seconds);
        QCOMPARE(ClaudeClient::retryAfterSeconds(header), seconds);
        QCOMPARE(ClaudeClient::retryAfterSeconds(std::nullopt), qint64(60));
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
        ClaudeClient untrusting(ClaudeClient::Options{.credentialLoader = [](bool) {
            return ClaudeCredentials::Result(ClaudeCredentials{token, std::nullopt});
        }});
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

    void baseUrlOverride_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("default") << QString() << true;
        QTest::newRow("https anywhere") << u"https://claude.example"_s << true;
        QTest::newRow("loopback http") << u"http://127.0.0.9:8080"_s << true;
        QTest::newRow("localhost http") << u"http://localhost:1"_s << true;
        QTest::newRow("ipv6 loopback") << u"http://[::1]:1"_s << true;
        QTest::newRow("remote http") << u"http://claude.example"_s << false;
        QTest::newRow("lookalike host") << u"http://127.0.0.1.example"_s << false;
        QTest::newRow("other scheme") << u"ftp://127.0.0.1"_s << false;
        QTest::newRow("with credentials") << u"https://user:pw@claude.example"_s << false;
        QTest::newRow("not a URL") << u"::::"_s << false;
    }

    void baseUrlOverride()
    {
        QFETCH(QString, url);
        QFETCH(bool, accepted);
        if (url.isEmpty())
            qunsetenv("QUOTAGLASS_CLAUDE_API_BASE_URL");
        else
            qputenv("QUOTAGLASS_CLAUDE_API_BASE_URL", url.toUtf8());
        QCOMPARE(ClaudeClient::apiBaseUrl().has_value(), accepted);
        if (url.isEmpty())
            QCOMPARE(ClaudeClient::apiBaseUrl()->toString(), u"https://api.anthropic.com"_s);
        if (!accepted) {
            auto claude = client();
            QCOMPARE(outcome(fetch(*claude)), description(ClaudeClientError::unavailable));
        }
    }
};

QUOTAGLASS_REGISTER_TEST(ClaudeClientTest)
#include "ClaudeClientTest.moc"
