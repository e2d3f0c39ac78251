// SPDX-License-Identifier: MIT
// Two added Claude accounts beside the default one, on a private bus with a real keyring
// (tests/support/with-secret-service.sh) that holds the default account's sign-in as a decoy:
// the added ones are read from their own folders and never from the keyring.
#include "KeyringItems.h"
#include "TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

using KeyringItems::record;
using KeyringItems::schema;

// Proves that each Claude account signs in from its own source by giving every token a different
// usage and watching which ones reach a local server. The single test stores one sign-in in the
// keyring, starts the server, adds two accounts through the real binary and then runs status once.
// The JSON shows which figure landed on which account, and the request log shows which tokens were
// sent. The order matters: the server's port goes into the environment that every run of the
// binary shares.
class AccountKeyringTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;

    QString path(const QString &relative) const { return m_root.filePath(relative); }

private Q_SLOTS:
    void addedClaudeAccountsReadTheirFolders()
    {
        // The keyring is reached over the session bus, so without an address there is nothing to
        // test and the test is skipped, not failed.
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs a private session bus with gnome-keyring");
        GError *error = nullptr;
        const QByteArray decoy = record("used-20");
        // The attribute list is variadic and ends at the last nullptr. The stored bytes have the
        // same form as the credentials files below, since both come from record().
        QVERIFY2(secret_password_store_binary_sync(
                     schema(), SECRET_COLLECTION_DEFAULT, "Claude Code-credentials",
                     secret_value_new(decoy.constData(), decoy.size(), "application/octet-stream"), nullptr,
                     &error, "service", "Claude Code-credentials", nullptr),
                 error ? error->message : "store failed");

        QProcess server;
        server.start(u"python3"_s, {TestSupport::fake(u"claude-usage-server.py"_s), u"plain"_s, u"plain"_s,
                                    path(u"requests.log"_s)});
        // The server's first line of output is its port, so nothing can be addressed to it before
        // this wait succeeds.
        QVERIFY(server.waitForReadyRead(30000));
        const QString port = QString::fromUtf8(server.readLine()).trimmed();
        // A failing QVERIFY returns from the function at once, and the guard stops the server on
        // that path too.
        const auto stopServer = qScopeGuard([&server] {
            server.kill();
            server.waitForFinished();
        });

        // This copy goes to the child processes alone. It keeps the inherited bus address, through
        // which they find the decoy stored above.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"HOME"_s, path(u"home"_s));
        environment.insert(u"XDG_CONFIG_HOME"_s, path(u"config"_s));
        environment.insert(u"XDG_DATA_HOME"_s, path(u"data"_s));
        environment.insert(u"QUOTAGLASS_CLAUDE_API_BASE_URL"_s, u"http://127.0.0.1:%1/per-token"_s.arg(port));
        // Would move the default account's file; an added account reads its own folder all the same.
        environment.insert(u"CLAUDE_SECURESTORAGE_CONFIG_DIR"_s, path(u"elsewhere"_s));
        environment.remove(u"CLAUDE_CONFIG_DIR"_s);
        // The home folder stays empty, so the default account has no credentials file there. The
        // added account named home lives in claude-home, a different folder.
        QDir().mkpath(path(u"home"_s));
        {
            // The inner scope destroys the QSettings object, which writes the file before the
            // first child process reads it.
            QSettings settings(path(u"config/Quotaglass/Quotaglass.conf"_s), QSettings::IniFormat);
            for (const QString &hidden : {u"showCodex"_s, u"showAntigravity"_s, u"showGemini"_s})
                settings.setValue(hidden, false);
        }
        // Returns standard output alone and repeats standard error as a warning. A run that passes
        // 60 seconds is killed, and the second wait then collects it.
        const auto run = [&](const QStringList &arguments) {
            QProcess process;
            process.setProcessEnvironment(environment);
            process.start(QString::fromLocal8Bit(qgetenv("QUOTAGLASS_BINARY")), arguments);
            if (!process.waitForFinished(60000))
                process.kill();
            process.waitForFinished();
            const QByteArray errors = process.readAllStandardError();
            if (!errors.isEmpty())
                qWarning("%s", errors.constData());
            return process.readAllStandardOutput();
        };
        for (const auto &[name, token] :
             {std::pair{u"work"_s, QByteArray("used-70")}, {u"home"_s, "used-55"}}) {
            // The folder has its sign-in before the account is added. The tokens differ from the
            // decoy's, so a mix-up would change the percentages.
            TestSupport::writeFile(path(u"claude-"_s + name + u"/.credentials.json"_s), record(token));
            QVERIFY(!run({u"account"_s, u"add"_s, u"claude"_s, path(u"claude-"_s + name), u"--name"_s, name})
                         .isEmpty());
        }

        const QByteArray output = run({u"status"_s, u"--json"_s, u"--fresh"_s});
        const QJsonObject document = QJsonDocument::fromJson(output).object();
        // Six entries are the three Claude accounts and three with other ids, which the loop
        // skips.
        QVERIFY2(document.value("providers"_L1).toArray().size() == 6, output.constData());
        QList<double> remaining;
        QStringList names;
        for (const QJsonValue &value : document.value("providers"_L1).toArray()) {
            const QJsonObject entry = value.toObject();
            if (entry.value("id"_L1).toString() != u"claude")
                continue;
            // A missing key would be undefined, not null, so this also demands that the error
            // field is present.
            QVERIFY2(entry.value("error"_L1).isNull(), qPrintable(entry.value("error"_L1).toString()));
            // A missing reading falls through the chain as 0.0, which matches none of the expected
            // values.
            remaining << entry.value("readings"_L1)
                             .toArray()
                             .first()
                             .toObject()
                             .value("remainingPercent"_L1)
                             .toDouble();
            names << entry.value("account"_L1).toObject().value("name"_L1).toString();
        }
        // The default account comes first with a null name, then the others as they were added:
        // work before home, not alphabetical.
        QCOMPARE(names, (QStringList{QString(), u"work"_s, u"home"_s}));
        // The server takes usage from the token: used-20 leaves 80, used-70 leaves 30 and used-55
        // leaves 45. The summary shows the smallest, 30.
        QCOMPARE(remaining, (QList<double>{80.0, 30.0, 45.0}));
        QCOMPARE(document.value("summary"_L1).toString(), u"Cl 30%"_s);

        // The keyring's sign-in went out once, for the default account alone.
        const QList<QByteArray> requests =
            TestSupport::readAll(path(u"requests.log"_s)).trimmed().split('\n');
        // Trimming removes the final line break, which would otherwise split off an empty fourth
        // entry.
        QCOMPARE(requests.size(), 3);
        QCOMPARE(TestSupport::readAll(path(u"requests.log"_s)).count("Bearer used-20"), 1);
        QVERIFY(!QFileInfo::exists(path(u"elsewhere"_s)));
    }
};

QUOTAGLASS_REGISTER_TEST(AccountKeyringTest)
#include "AccountKeyringTest.moc"
