// SPDX-License-Identifier: MIT
// Runs on a private session bus with a real gnome-keyring (tests/support/with-secret-service.sh).
#include "ClaudeCredentials.h"
#include "KeyringItems.h"

#include "TestSupport.h"

#include <QScopeGuard>
#include <QtConcurrent>

#include <csignal>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using KeyringItems::record;
using KeyringItems::schema;

// Runs credential loading against a live Secret Service and checks when the keyring answers, when
// the file is used instead and when neither may be. Token texts such as "from-file" and
// "from-keyring" name their source, so the compared string shows which store was read. The tests
// share one keyring and one home directory and build on each other in declaration order: the early
// ones need both empty, later ones rely on the file and item left behind, and the last leaves the
// collection locked. A separate bus connection serves to find the service's process and to count
// connections.
QString outcome(const ClaudeCredentials::Result &result)
{
    return result ? result->accessToken : description(result.error());
}

// A connection of the test's own beside the program's, so that the program's connection to the
// bus is not kept alive by the test; closed when released.
struct PrivateBus {
    // The message bus flag makes GDBus register with the bus on connecting, which gives the
    // connection the unique name that serial() reads.
    GDBusConnection *connection = g_dbus_connection_new_for_address_sync(
        qgetenv("DBUS_SESSION_BUS_ADDRESS").constData(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    ~PrivateBus()
    {
        if (connection) {
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
    }

    // Calls a method of the bus itself that returns one unsigned number. A failed call gives 0.
    quint32 callBus(const char *method, GVariant *arguments)
    {
        GVariant *reply = g_dbus_connection_call_sync(
            connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
            arguments, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        quint32 value = 0;
        if (reply) {
            g_variant_get(reply, "(u)", &value);
            g_variant_unref(reply);
        }
        return value;
    }

    // The bus numbers its connections ":1.N" in the order they are made.
    int serial() const
    {
        // For ":1.42" the part after the dot is "42", so the result is 42.
        return QString::fromLatin1(g_dbus_connection_get_unique_name(connection)).section(u'.', 1).toInt();
    }
};

// The process that answers for the Secret Service on the test's bus, started if none runs yet.
pid_t secretServiceProcess()
{
    PrivateBus bus;
    // The reply is not needed: whether the service was started or already running, the next call
    // asks for its process, and gives 0 if nobody owns the name.
    bus.callBus("StartServiceByName", g_variant_new("(su)", "org.freedesktop.secrets", 0u));
    return pid_t(bus.callBus("GetConnectionUnixProcessID", g_variant_new("(s)", "org.freedesktop.secrets")));
}

} // namespace

class ClaudeSecretServiceTest : public QObject {
    Q_OBJECT

    void store(const QByteArray &secret)
    {
        GError *error = nullptr;
        // libsecret updates an existing item with the same attributes instead of adding a second
        // one. The attribute list must end with a null pointer.
        const bool stored = secret_password_store_binary_sync(
            schema(), SECRET_COLLECTION_DEFAULT, "Claude Code-credentials",
            secret_value_new(secret.constData(), secret.size(), "application/octet-stream"), nullptr, &error,
            "service", "Claude Code-credentials", nullptr);
        QVERIFY2(stored, error ? error->message : "store failed");
    }

    // Claude Code's own file in the home folder, removed when the result goes.
    [[nodiscard]] static auto writeDefaultFile(const QByteArray &token)
    {
        const QString file = QDir::homePath() + u"/.claude/.credentials.json"_s;
        TestSupport::writeFile(file, record(token));
        return qScopeGuard([file] { QFile::remove(file); });
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs a private session bus with gnome-keyring");
        qunsetenv("CLAUDE_CONFIG_DIR");
        qunsetenv("CLAUDE_SECURESTORAGE_CONFIG_DIR");
    }

    // Runs first: for the first rows no lookup has reached the service in this process yet.
    void unansweringServiceIsNoSignIn_data()
    {
        QTest::addColumn<bool>("answeredBefore");
        QTest::addColumn<bool>("allowPrompt");
        QTest::newRow("never answered, no prompt") << false << false;
        QTest::newRow("never answered, prompt allowed") << false << true;
        QTest::newRow("answered before, no prompt") << true << false;
        QTest::newRow("answered before, prompt allowed") << true << true;
    }

    void unansweringServiceIsNoSignIn()
    {
        QFETCH(bool, answeredBefore);
        QFETCH(bool, allowPrompt);
        const QString signIn = description(ClaudeClientError::signInRequired);
        const ClaudeCredentials::KeyringLimits limits{.withoutPrompt = 500ms, .withPrompt = 500ms};
        if (answeredBefore)
            QCOMPARE(outcome(ClaudeCredentials::load(allowPrompt, limits)), signIn);

        // A service that owns its name but never answers: its process stopped.
        const pid_t service = secretServiceProcess();
        QVERIFY(service > 0);
        QCOMPARE(::kill(service, SIGSTOP), 0);
        const auto resume = qScopeGuard([service] { ::kill(service, SIGCONT); });
        QCOMPARE(outcome(ClaudeCredentials::load(allowPrompt, limits)), signIn);
    }

    void lookupsKeepOneBusConnection()
    {
        // As the program runs them: on a worker thread, with the event loop running in between.
        const auto lookUp = [] {
            QFuture<ClaudeCredentials::Result> lookup =
                QtConcurrent::run([] { return ClaudeCredentials::load(false); });
            // Processes events while it waits, so the event loop keeps running during the lookup.
            // On a timeout it leaves only this lambda, not the whole test.
            QTRY_VERIFY(lookup.isFinished());
            QCOMPARE(outcome(lookup.result()), description(ClaudeClientError::signInRequired));
            // Gives the event loop time for work left over from the lookup, so a connection that
            // is dropped between lookups would show up as a new one in the next.
            QTest::qWait(50);
        };
        // The first lookup may have to open the connection, so it runs before the count starts.
        lookUp();
        const int before = PrivateBus().serial();
        // If the first probe is ":1.7", the second must be ":1.8". A new connection for each of
        // the five lookups would make the difference 6.
        for (int i = 0; i < 5; ++i)
            lookUp();
        // Only the second probe itself is new on the bus.
        QCOMPARE(PrivateBus().serial() - before, 1);
    }

    void noItemFallsBackToTheFile()
    {
        QCOMPARE(outcome(ClaudeCredentials::load(false)), description(ClaudeClientError::signInRequired));
        const auto removeFile = writeDefaultFile("from-file");
        QCOMPARE(outcome(ClaudeCredentials::load(false)), u"from-file"_s);
    }

    void unlockedItemIsRead()
    {
        store(record("from-keyring"));
        QCOMPARE(outcome(ClaudeCredentials::load(false)), u"from-keyring"_s);
        QCOMPARE(outcome(ClaudeCredentials::load(true)), u"from-keyring"_s);
        // Claude Code signs in with the file beside the item, so that is the one sent.
        const auto removeFile = writeDefaultFile("from-file");
        QCOMPARE(outcome(ClaudeCredentials::load(false)), u"from-file"_s);
        QCOMPARE(outcome(ClaudeCredentials::load(true)), u"from-file"_s);
    }

    void configDirectorySkipsTheKeyring_data()
    {
        QTest::addColumn<QByteArray>("variable");
        QTest::newRow("profile") << QByteArray("CLAUDE_CONFIG_DIR");
        QTest::newRow("secure storage") << QByteArray("CLAUDE_SECURESTORAGE_CONFIG_DIR");
    }

    void configDirectorySkipsTheKeyring()
    {
        QFETCH(QByteArray, variable);
        qputenv(variable.constData(), "~/alt");
        const auto unset = qScopeGuard([&variable] { qunsetenv(variable.constData()); });
        QCOMPARE(outcome(ClaudeCredentials::load(false)), description(ClaudeClientError::signInRequired));
        const QString file = QDir::homePath() + u"/alt/.credentials.json"_s;
        TestSupport::writeFile(file, record("from-alt"));
        const auto removeFile = qScopeGuard([&file] { QFile::remove(file); });
        QCOMPARE(outcome(ClaudeCredentials::load(false)), u"from-alt"_s);
    }

    void brokenRecordInTheKeyringIsASignInProblem()
    {
        GError *error = nullptr;
        secret_password_clear_sync(schema(), nullptr, &error, "service", "Claude Code-credentials", nullptr);
        store("not json");
        // The default file still holds a good record, so this result also shows that an unreadable
        // item does not lead to the file.
        QCOMPARE(outcome(ClaudeCredentials::load(false)), description(ClaudeClientError::signInRequired));
        secret_password_clear_sync(schema(), nullptr, &error, "service", "Claude Code-credentials", nullptr);
        // Puts a good record back for the test of the locked item.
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
        QCOMPARE(outcome(ClaudeCredentials::load(false)),
                 description(ClaudeClientError::keychainPermissionRequired));
        // With the file there the locked item is not asked for.
        const auto removeFile = writeDefaultFile("from-file");
        QCOMPARE(outcome(ClaudeCredentials::load(false)), u"from-file"_s);
    }
};

QUOTAGLASS_REGISTER_TEST(ClaudeSecretServiceTest)
#include "ClaudeSecretServiceTest.moc"
