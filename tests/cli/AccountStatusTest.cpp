// SPDX-License-Identifier: MIT
// `quotaglass status` with added accounts: each account's own child, answering from the folder it
// is given, under throw-away HOME and XDG folders.
#include "TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Runs the real binary against a fake Codex program and checks how a default and an added account
// appear side by side in JSON, plain text, Waybar output and history. Before each test, init()
// builds a fresh folder tree, environment and settings file. A test then writes usage files, adds
// an account and passes the output of quotaglass() through status(), entries() and primary(). The
// tests share nothing but these members, so variables must be put into the environment before the
// run that needs them.
class AccountStatusTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_root;
    // Handed to the child processes, while the test's own environment stays as it is. Tests may
    // add to it, because init() rebuilds it each time.
    QProcessEnvironment m_environment;

    QString path(const QString &relative) const { return m_root->filePath(relative); }

    // Gives back standard output after at most 60 seconds of running and records a failure for a
    // non-zero exit code.
    QByteArray quotaglass(const QStringList &arguments)
    {
        QProcess process;
        process.setProcessEnvironment(m_environment);
        process.start(QString::fromLocal8Bit(qgetenv("QUOTAGLASS_BINARY")), arguments);
        if (!process.waitForStarted() || !process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
        }
        // QCOMPARE returns without a value when it fails, which a function returning QByteArray
        // does not allow. Inside the lambda it marks the test failed and the output is still
        // returned.
        [&] { QCOMPARE(process.exitCode(), 0); }();
        return process.readAllStandardOutput();
    }

    // Output that is not JSON becomes an empty object, so the callers see zero entries.
    QJsonObject status() { return QJsonDocument::fromJson(quotaglass({u"status"_s, u"--json"_s})).object(); }

    // Keeps the document's order, which the tests rely on: index 0 is the default account and
    // index 1 the added one.
    QList<QJsonObject> entries(const QJsonObject &document, const QString &provider)
    {
        QList<QJsonObject> found;
        for (const QJsonValue &entry : document.value("providers"_L1).toArray()) {
            if (entry.toObject().value("id"_L1).toString() == provider)
                found << entry.toObject();
        }
        return found;
    }

    // Takes the first reading by position, without looking at its id. An entry with no readings
    // gives 0.0.
    static double primary(const QJsonObject &entry)
    {
        return entry.value("readings"_L1)
            .toArray()
            .first()
            .toObject()
            .value("remainingPercent"_L1)
            .toDouble();
    }

private Q_SLOTS:
    void init()
    {
        // Replacing the pointer deletes the previous test's folder with everything in it.
        m_root = std::make_unique<QTemporaryDir>();
        QDir().mkpath(path(u"home"_s));
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(u"HOME"_s, path(u"home"_s));
        m_environment.insert(u"XDG_CONFIG_HOME"_s, path(u"config"_s));
        m_environment.insert(u"XDG_DATA_HOME"_s, path(u"data"_s));
        // A bus address that leads nowhere keeps the desktop session's services out of the
        // results.
        m_environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path=/nonexistent/bus"_s);
        m_environment.insert(u"TZ"_s, u"UTC"_s);
        m_environment.insert(u"FAKE_CODEX_MODE"_s, u"normal"_s);
        // Folder variables inherited from the developer's shell would point the binary at real
        // accounts.
        for (const QString &variable : {u"CODEX_HOME"_s, u"CLAUDE_CONFIG_DIR"_s, u"GEMINI_CLI_HOME"_s})
            m_environment.remove(variable);

        const QString codex = path(u"tools/codex"_s);
        QDir().mkpath(path(u"tools"_s));
        // QFile::copy does not overwrite, which is fine here because the root folder is new for
        // each test.
        QVERIFY(QFile::copy(TestSupport::fake(u"fake-codex"_s), codex));
        QVERIFY(QFile::setPermissions(codex, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // The file is written at the latest when this object is destroyed at the end of init(),
        // before the test body starts a process.
        QSettings settings(path(u"config/Quotaglass/Quotaglass.conf"_s), QSettings::IniFormat);
        settings.setValue(u"codexExecutable"_s, codex);
        for (const QString &hidden : {u"showAntigravity"_s, u"showClaude"_s, u"showGemini"_s})
            settings.setValue(hidden, false);
    }

    void twoCodexFoldersTwoEntries()
    {
        // The default account keeps today's environment: its folder variable and its token.
        const QString personal = path(u"home/.codex"_s);
        const QString work = path(u"home/codex-prace"_s);
        // The fake reports usage from its account's folder: 25 used gives 75.0 remaining for the
        // default account, and 90 used gives 10.0 for the added one.
        TestSupport::writeFile(personal + u"/used-percent"_s, "25");
        TestSupport::writeFile(work + u"/used-percent"_s, "90");
        m_environment.insert(u"CODEX_HOME"_s, personal);
        m_environment.insert(u"CODEX_ACCESS_TOKEN"_s, u"token-of-the-default"_s);
        // The add command prints the new account's key, which is needed below to match the JSON
        // and to filter the history.
        const QString key =
            QString::fromUtf8(quotaglass({u"account"_s, u"add"_s, u"codex"_s, work, u"--name"_s, u"Práce"_s}))
                .trimmed();

        const QJsonObject document = status();
        const QList<QJsonObject> codex = entries(document, u"codex"_s);
        QCOMPARE(codex.size(), 2);
        QCOMPARE(codex[0].value("account"_L1).toObject().value("key"_L1).toString(), QString());
        QVERIFY(codex[0].value("account"_L1).toObject().value("name"_L1).isNull());
        QCOMPARE(primary(codex[0]), 75.0);
        // The whole object is compared, so an extra field or a missing identity would fail as
        // well.
        QCOMPARE(codex[1].value("account"_L1).toObject(),
                 (QJsonObject{{u"key"_s, key}, {u"name"_s, u"Práce"_s}, {u"identity"_s, QJsonValue::Null}}));
        QCOMPARE(primary(codex[1]), 10.0);
        QVERIFY(codex[1].value("error"_L1).isNull());
        // One label per provider: the smallest over its accounts.
        QCOMPARE(document.value("summary"_L1).toString(), u"C 10%"_s);
        // The fake notes the token it was started with in its folder. The added account must not
        // inherit the default account's token.
        QCOMPARE(TestSupport::readAll(work + u"/seen-access-token"_s), QByteArray("unset"));
        QCOMPARE(TestSupport::readAll(personal + u"/seen-access-token"_s),
                 QByteArray("token-of-the-default"));

        // Each account's readings go to its own series.
        const QJsonArray rows =
            QJsonDocument::fromJson(quotaglass({u"history"_s, u"--json"_s, u"--account"_s, key}))
                .object()
                .value("rows"_L1)
                .toArray();
        // Without this check an empty history would pass the loop below untested.
        QVERIFY(!rows.isEmpty());
        for (const QJsonValue &row : rows) {
            QCOMPARE(row.toObject().value("account"_L1).toString(), key);
            if (row.toObject().value("id"_L1).toString() == u"primary")
                QCOMPARE(row.toObject().value("remainingPercent"_L1).toDouble(), 10.0);
        }

        const QString plain = QString::fromUtf8(quotaglass({u"status"_s}));
        // The leading line break shows that the name starts a line of its own after the default
        // account's section.
        QVERIFY2(plain.contains(u"\nOpenAI Codex · Práce\n"_s), qPrintable(plain));
        QVERIFY2(plain.startsWith(u"OpenAI Codex\n"_s), qPrintable(plain));
        const QJsonObject waybar = QJsonDocument::fromJson(quotaglass({u"status"_s, u"--waybar"_s})).object();
        QVERIFY(waybar.value("tooltip"_L1).toString().contains(u"OpenAI Codex · Práce"_s));
        // Waybar gets the smallest value over both accounts, 10 and not 75.
        QCOMPARE(waybar.value("percentage"_L1).toInt(), 10);
    }

    void folderRemovedAfterAdding()
    {
        const QString work = path(u"home/codex-prace"_s);
        TestSupport::writeFile(work + u"/used-percent"_s, "90");
        quotaglass({u"account"_s, u"add"_s, u"codex"_s, work, u"--name"_s, u"Práce"_s});
        // The account stays registered while its folder disappears, so the next status run meets a
        // path that no longer exists.
        QVERIFY(QDir(work).removeRecursively());

        // The account must keep its entry and carry the error there. The default account's entry
        // is counted but not examined, as this test sets up no usage for it.
        const QList<QJsonObject> codex = entries(status(), u"codex"_s);
        QCOMPARE(codex.size(), 2);
        QCOMPARE(codex[1].value("error"_L1).toString(), u"Složka účtu Práce neexistuje: "_s + work);
        QCOMPARE(codex[1].value("readings"_L1).toArray(), QJsonArray());
        // Running status must not bring the missing folder back.
        QVERIFY(!QFileInfo::exists(work));
        QVERIFY(QString::fromUtf8(quotaglass({u"status"_s}))
                    .contains(u"Složka účtu Práce neexistuje: "_s + work));
    }
};

QUOTAGLASS_REGISTER_TEST(AccountStatusTest)
#include "AccountStatusTest.moc"
