// SPDX-License-Identifier: MIT
// Runs on a private session bus with a real gnome-keyring (tests/support/with-secret-service.sh).
#include "ClaudeCredentials.h"

#include "TestSupport.h"

#include <libsecret/secret.h>

using namespace Qt::StringLiterals;

namespace {

// Any schema will do: the program looks items up by their "service" attribute alone.
const SecretSchema *schema()
{
    static const SecretSchema result = [] {
        SecretSchema schema{};
        schema.name = "dev.quotaglass.test.ClaudeCode";
        schema.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return schema;
    }();
    return &result;
}

QByteArray record(const QByteArray &token)
{
    return R"({"claudeAiOauth":{"accessToken":")" + token + R"(","expiresAt":4102444800000}})";
}

QString outcome(const ClaudeCredentials::Result &result)
{
    return result ? result->accessToken : description(result.error());
}

} // namespace

class ClaudeSecretServiceTest : public QObject {
    Q_OBJECT

    void store(const QByteArray &secret)
    {
        GError *error = nullptr;
        const bool stored = secret_password_store_binary_sync(
            schema(), SECRET_COLLECTION_DEFAULT, "Claude Code-credentials",
            secret_value_new(secret.constData(), secret.size(), "application/octet-stream"), nullptr, &error,
            "service", "Claude Code-credentials", nullptr);
        QVERIFY2(stored, error ? error->message : "store failed");
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs a private session bus with gnome-keyring");
        qunsetenv("CLAUDE_CONFIG_DIR");
    }

    void noItemFallsBackToTheFile()
    {
        QCOMPARE(outcome(ClaudeCredentials::load(false)), description(ClaudeClientError::signInRequired));
        TestSupport::writeFile(QDir::homePath() + u"/.claude/.credentials.json"_s, record("from-file"));
        QCOMPARE(outcome(ClaudeCredentials::load(false)), u"from-file"_s);
    }

    void unlockedItemIsRead()
    {
        store(record("from-keyring"));
        QCOMPARE(outcome(ClaudeCredentials::load(false)), u"from-keyring"_s);
        QCOMPARE(outcome(ClaudeCredentials::load(true)), u"from-keyring"_s);
    }

    void configDirectorySkipsTheKeyring()
    {
        TestSupport::writeFile(QDir::homePath() + u"/alt/.credentials.json"_s, record("from-alt"));
        qputenv("CLAUDE_CONFIG_DIR", "~/alt");
        QCOMPARE(outcome(ClaudeCredentials::load(false)), u"from-alt"_s);
        qunsetenv("CLAUDE_CONFIG_DIR");
    }

    void brokenRecordInTheKeyringIsASignInProblem()
    {
        GError *error = nullptr;
        secret_password_clear_sync(schema(), nullptr, &error, "service", "Claude Code-credentials", nullptr);
        store("not json");
        QCOMPARE(outcome(ClaudeCredentials::load(false)), description(ClaudeClientError::signInRequired));
        secret_password_clear_sync(schema(), nullptr, &error, "service", "Claude Code-credentials", nullptr);
        store(record("from-keyring"));
    }

    void lockedItemNeedsPermission()
    {
        GError *error = nullptr;
        SecretService *service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
        QVERIFY(service);
        SecretCollection *login = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                   SECRET_COLLECTION_NONE, nullptr, &error);
        QVERIFY(login);
        GList *objects = g_list_append(nullptr, login);
        QVERIFY(secret_service_lock_sync(service, objects, nullptr, nullptr, &error) >= 0);
        g_list_free(objects);
        g_object_unref(login);
        g_object_unref(service);

        QCOMPARE(outcome(ClaudeCredentials::load(false)),
                 description(ClaudeClientError::keychainPermissionRequired));
        // The file beside it does not stand in for a locked keyring item.
        QCOMPARE(outcome(ClaudeCredentials::load(false)),
                 description(ClaudeClientError::keychainPermissionRequired));
    }
};

QUOTAGLASS_REGISTER_TEST(ClaudeSecretServiceTest)
#include "ClaudeSecretServiceTest.moc"
