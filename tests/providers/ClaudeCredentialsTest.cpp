// SPDX-License-Identifier: MIT
#include "ClaudeCredentials.h"
#include "NoSecretStore.h"

#include "TestSupport.h"

#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

// Checks how a Claude sign-in record is parsed from JSON and how it is loaded from a credentials
// file below the home directory. The helpers build a record around a chosen token and expiry and
// turn a result into one line of text, so success and failure compare as plain strings. The parse
// rows pass bytes straight to the parser, while the load tests write a file first and then read it
// back. HOME and CLAUDE_CONFIG_DIR are set anew before each test function and data row, so no row
// sees the files of another.
QByteArray record(const QByteArray &token, const QByteArray &expiresAt = QByteArray())
{
    // Both values go in as raw JSON, so callers bring their own quotes; that is how a row can pass
    // the number 42 as a token.
    QByteArray oauth = "\"accessToken\":" + token;
    // Null, the default, leaves the key out altogether.
    if (!expiresAt.isNull())
        oauth += ",\"expiresAt\":" + expiresAt;
    return "{\"other\":1,\"claudeAiOauth\":{" + oauth + ",\"refreshToken\":\"r\"}}";
}

QString outcome(const ClaudeCredentials::Result &result)
{
    if (!result)
        return description(result.error());
    // The token appears only as its length, so "abc" gives "token of 3".
    return u"token of %1, expires %2"_s.arg(result->accessToken.size())
        .arg(result->expiresAt ? result->expiresAt->toString(Qt::ISODateWithMs) : u"never"_s);
}

} // namespace

class ClaudeCredentialsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    QByteArray m_savedHome;
    const QString signIn = description(ClaudeClientError::signInRequired);
    // What a missing file at the default place says: a build without a keyring tells why it looked nowhere
    // else.
    const QString missingAtTheDefault = dynamic_cast<const NoSecretStore *>(&SecretStore::platform())
                                            ? description(ClaudeClientError::keyringNotBuilt)
                                            : signIn;

private Q_SLOTS:
    void initTestCase()
    {
        m_savedHome = qgetenv("HOME");
        // No session bus: the secure-store step is skipped and the file is read.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    }

    void cleanupTestCase() { qputenv("HOME", m_savedHome); }

    void init()
    {
        // Assigning the new directory deletes the previous one together with its files.
        m_home = std::make_unique<QTemporaryDir>();
        qputenv("HOME", QFile::encodeName(m_home->path()));
        qunsetenv("CLAUDE_CONFIG_DIR");
    }

    void parse_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("expected");
        // The expiry counts milliseconds since 1970: 1767225600 seconds is midnight UTC on 1
        // January 2026, and 123 ms remain.
        QTest::newRow("number expiry")
            << record("\"abc\"", "1767225600123") << u"token of 3, expires 2026-01-01T00:00:00.123Z"_s;
        QTest::newRow("text expiry") << record("\"abc\"", "\"1767225600123\"")
                                     << u"token of 3, expires 2026-01-01T00:00:00.123Z"_s;
        QTest::newRow("no expiry") << record("\"abc\"") << u"token of 3, expires never"_s;
        QTest::newRow("unusable expiry") << record("\"abc\"", "\"soon\"") << u"token of 3, expires never"_s;
        // Qt's text-to-number conversion accepts "inf", so this row covers a value that converts
        // but is no usable time.
        QTest::newRow("infinite expiry") << record("\"abc\"", "\"inf\"") << u"token of 3, expires never"_s;
        // This row and the next pin the limit: 16383 characters pass, 16384 do not.
        QTest::newRow("longest token")
            << record('"' + QByteArray(16383, 'x') + '"') << u"token of 16383, expires never"_s;
        QTest::newRow("token too long") << record('"' + QByteArray(16384, 'x') + '"') << signIn;
        // The doubled backslash leaves a JSON escape, so the line break exists only in the decoded
        // token.
        QTest::newRow("trailing line break") << record("\"abc\\n\"") << signIn;
        QTest::newRow("inner space") << record("\"a c\"") << signIn;
        QTest::newRow("non-ASCII") << record("\"abč\"") << signIn;
        QTest::newRow("empty token") << record("\"\"") << signIn;
        QTest::newRow("token not text") << record("42") << signIn;
        QTest::newRow("no oauth object") << QByteArray(R"({"claudeAiOauth":"x"})") << signIn;
        QTest::newRow("array") << QByteArray("[1]") << signIn;
        QTest::newRow("not JSON") << QByteArray("claude") << signIn;
        QTest::newRow("empty") << QByteArray() << signIn;
        // Trailing spaces are valid JSON, so only the size can get this input refused.
        QTest::newRow("too large") << record("\"abc\"") + QByteArray(1'000'000, ' ') << signIn;
    }

    void parse()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, expected);
        QCOMPARE(outcome(ClaudeCredentials::parse(input)), expected);
    }

    void configDirectory_data()
    {
        QTest::addColumn<QString>("configDir");
        QTest::addColumn<QString>("fileIn");
        QTest::newRow("tilde") << u"~/alt"_s << u"alt"_s;
        QTest::newRow("absolute") << u"HOME/elsewhere"_s << u"elsewhere"_s;
        QTest::newRow("empty means the default") << QString() << u".claude"_s;
    }

    void configDirectory()
    {
        QFETCH(QString, configDir);
        QFETCH(QString, fileIn);
        const QString missing = configDir.isEmpty() ? missingAtTheDefault : signIn;
        qputenv("CLAUDE_CONFIG_DIR", configDir.replace(u"HOME"_s, m_home->path()).toUtf8());
        QCOMPARE(outcome(ClaudeCredentials::load(false)), missing);
        TestSupport::writeFile(m_home->filePath(fileIn + u"/.credentials.json"_s), record("\"abc\""));
        QCOMPARE(outcome(ClaudeCredentials::load(false)), u"token of 3, expires never"_s);
    }

    void withoutAKeyringTheFileAlone_data()
    {
        QTest::addColumn<bool>("configDir");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no file") << false << QByteArray() << description(ClaudeClientError::keyringNotBuilt);
        QTest::newRow("a sign-in in the file")
            << false << record("\"abc\"") << u"token of 3, expires never"_s;
        QTest::newRow("a file without one") << false << QByteArray("{}") << signIn;
        // No keyring is asked for a folder of its own, in any build.
        QTest::newRow("CLAUDE_CONFIG_DIR without a file") << true << QByteArray() << signIn;
    }

    void withoutAKeyringTheFileAlone()
    {
        QFETCH(bool, configDir);
        QFETCH(QByteArray, file);
        QFETCH(QString, expected);
        const QString folder = m_home->filePath(configDir ? u"alt"_s : u".claude"_s);
        if (configDir)
            qputenv("CLAUDE_CONFIG_DIR", QFile::encodeName(folder));
        if (!file.isNull())
            TestSupport::writeFile(folder + u"/.credentials.json"_s, file);
        for (const bool allowPrompt : {false, true})
            QCOMPARE(outcome(ClaudeCredentials::load(allowPrompt, {}, NoSecretStore())), expected);
    }

    void fileSizeLimit()
    {
        const QString path = m_home->filePath(u".claude/.credentials.json"_s);
        const QByteArray base = record("\"abc\"");
        // Padding brings the file to exactly 1,000,000 bytes, the largest size accepted; the
        // second write is one byte longer.
        TestSupport::writeFile(path, base + QByteArray(1'000'000 - base.size(), ' '));
        QCOMPARE(outcome(ClaudeCredentials::load(false)), u"token of 3, expires never"_s);
        TestSupport::writeFile(path, base + QByteArray(1'000'001 - base.size(), ' '));
        QCOMPARE(outcome(ClaudeCredentials::load(false)), signIn);
        // The file has to go first, as mkpath cannot create a folder where a file exists.
        QFile::remove(path);
        QDir().mkpath(path); // a folder where the file should be
        QCOMPARE(outcome(ClaudeCredentials::load(false)), signIn);
    }
};

QUOTAGLASS_REGISTER_TEST(ClaudeCredentialsTest)
#include "ClaudeCredentialsTest.moc"
