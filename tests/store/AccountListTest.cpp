// SPDX-License-Identifier: MIT
// The accounts in the preferences: what is stored, what is refused, and the identities read from the
// tools' own files, all against real folders under a throw-away home.
#include "AccountList.h"
#include "ShellWords.h"
#include "TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

// Drives AccountList through a real settings file and real folders, then gives it sign-in files to
// see which identity it reads from each. init() points HOME at a fresh folder and clears the
// tools' variables, so paths such as ~/work and the default folders resolve inside it. A test that
// needs one of the variables sets it itself, and the next init() clears it again. Some tests open
// a second QSettings on the same file to act as another program. The helpers build tokens and
// expected identities, and the metatype declarations let data rows carry these types.
Q_DECLARE_METATYPE(QuotaProvider)
Q_DECLARE_METATYPE(AccountRefusal)
Q_DECLARE_METATYPE(std::optional<AccountIdentity>)

namespace {

// Tokens use the URL alphabet, with - and _ in place of + and /, and drop the = padding.
QByteArray base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Joins header, claims and signature with dots. The signature is just the encoded word
// "signature", so code that verified it would turn the token down; the tests rely on the claims
// being read without that.
QByteArray jwt(const QJsonObject &claims)
{
    return base64Url(R"({"alg":"RS256","typ":"JWT"})") + '.' +
           base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact)) + '.' + base64Url("signature");
}

// The file as `codex login` writes it: without the refresh token codex counts it as signed out.
QByteArray codexAuth(const QJsonObject &claims)
{
    // Claims without the nested object give an empty id, because a missing JSON value converts to
    // an empty object and then to an empty string.
    const QString accountId =
        claims.value("https://api.openai.com/auth"_L1).toObject().value("chatgpt_account_id"_L1).toString();
    // The claims under test are in the id_token. The access token holds only an expiry in Unix
    // seconds, 4102444800, which is the start of the year 2100 in UTC, so the fixture does not run
    // out.
    const QJsonObject tokens{
        {u"id_token"_s, QString::fromLatin1(jwt(claims))},
        {u"access_token"_s, QString::fromLatin1(jwt(QJsonObject{{u"exp"_s, 4102444800.0}}))},
        {u"refresh_token"_s, u"refresh-secret"_s},
        {u"account_id"_s, accountId},
    };
    return QJsonDocument(QJsonObject{{u"OPENAI_API_KEY"_s, QJsonValue::Null},
                                     {u"tokens"_s, tokens},
                                     {u"last_refresh"_s, u"2026-12-20T08:00:00.123456789Z"_s}})
        .toJson();
}

// An argument given as {} leaves that field unset, which does not compare equal to a field holding
// an empty string.
AccountIdentity identity(std::optional<QString> email, std::optional<QString> organization,
                         std::optional<QString> accountId, std::optional<QString> plan)
{
    AccountIdentity result;
    result.email = std::move(email);
    result.organization = std::move(organization);
    result.accountId = std::move(accountId);
    result.plan = std::move(plan);
    return result;
}

} // namespace

// The home is a subfolder of the temporary root and the settings file lies beside it, so picking
// the home or a folder in it does not involve the settings file.
class AccountListTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_root;
    // Destroyed before m_root, so that QSettings can still write pending changes into the folder
    // when the test object goes away.
    std::unique_ptr<QSettings> m_settings;

    QString home() const { return m_root->filePath(u"home"_s); }
    // Creates missing parents as well and accepts a folder that is already there, so a test may
    // pass a nested name or ask for the same folder twice.
    QString folder(const QString &name) const
    {
        const QString path = home() + u'/' + name;
        QDir().mkpath(path);
        return path;
    }

private Q_SLOTS:
    void init()
    {
        m_root = std::make_unique<QTemporaryDir>();
        QDir().mkpath(home());
        // The accounts follow the tool's own variables and the home folder, read where they are used.
        qputenv("HOME", home().toLocal8Bit());
        // These variables override the folders under HOME or change what is refused. A value from
        // the developer's shell, or one left by an earlier test, would change the results.
        for (const char *variable :
             {"CODEX_HOME", "CLAUDE_CONFIG_DIR", "GEMINI_CLI_HOME", "GEMINI_FORCE_ENCRYPTED_FILE_STORAGE"})
            qunsetenv(variable);
        m_settings =
            std::make_unique<QSettings>(m_root->filePath(u"Quotaglass.conf"_s), QSettings::IniFormat);
    }

    void addStoresOneGroupPerAccount()
    {
        folder(u"work"_s);
        // The tilde and the spaces around the name are there on purpose: what is stored must be
        // the full path and the trimmed name.
        const auto work = AccountList::add(*m_settings, QuotaProvider::codex, u"~/work"_s, u" Práce "_s);
        QVERIFY(work);
        // \A and \z tie the pattern to the whole key, so it has to be exactly eight lowercase hex
        // digits, without even a line break at the end.
        QVERIFY(QRegularExpression(u"\\A[0-9a-f]{8}\\z"_s).match(work->key).hasMatch());
        QCOMPARE(work->folder, home() + u"/work"_s);
        QCOMPARE(work->name, u"Práce"_s);
        // No name is passed here, so the account takes the folder's own name.
        const auto personal = AccountList::add(*m_settings, QuotaProvider::claude, folder(u"claude-home"_s));
        QVERIFY(personal);
        QCOMPARE(personal->name, u"claude-home"_s);
        // The order value grows across providers, not separately within each one.
        QVERIFY(personal->order > work->order);

        // Read back by another reader of the file, as the tray app reads what the command wrote.
        QSettings other(m_settings->fileName(), QSettings::IniFormat);
        QCOMPARE(other.value(u"accounts/%1/provider"_s.arg(work->key)).toString(), u"codex"_s);
        QCOMPARE(other.value(u"accounts/%1/folder"_s.arg(work->key)).toString(), home() + u"/work"_s);
        QCOMPARE(other.value(u"accounts/%1/name"_s.arg(work->key)).toString(), u"Práce"_s);
        QCOMPARE(other.value(u"accounts/%1/order"_s.arg(work->key)).toInt(), work->order);
        // QSettings writes a size entry for its numbered arrays. Its absence shows that accounts
        // are groups named by key, so removing one does not renumber the rest.
        QVERIFY(!other.contains(u"accounts/size"_s));

        QList<std::pair<QuotaProvider, QString>> order;
        for (const Account &account : AccountList::all(other))
            order.append({account.provider, account.key});
        // Accounts are grouped by provider. Within a group the default account comes first, marked
        // by its empty key, and the added ones follow.
        const QList<std::pair<QuotaProvider, QString>> expected{
            {QuotaProvider::codex, QString()},      {QuotaProvider::codex, work->key},
            {QuotaProvider::antigravity, {}},       {QuotaProvider::claude, QString()},
            {QuotaProvider::claude, personal->key}, {QuotaProvider::gemini, QString()}};
        QCOMPARE(order, expected);
    }

    void writersOfOneFileKeepEachOthersAccounts()
    {
        QSettings tray(m_settings->fileName(), QSettings::IniFormat);
        QVERIFY(AccountList::add(tray, QuotaProvider::codex, folder(u"a"_s), u"A"_s));
        // The command's reader had the file open before; it still sees the tray's account and keeps it.
        const auto b = AccountList::add(*m_settings, QuotaProvider::codex, folder(u"b"_s), u"B"_s);
        QVERIFY(b);
        // The name A was stored through the other object, so the refusal shows that names are
        // checked against what is in the file now.
        QCOMPARE(AccountList::add(*m_settings, QuotaProvider::codex, folder(u"c"_s), u"A"_s).error(),
                 AccountRefusal::nameTaken);
        // The same in the other direction: the tray's object removes an account that was added
        // through the command's.
        QVERIFY(AccountList::remove(tray, b->key));
        QStringList names;
        for (const Account &account : AccountList::added(*m_settings))
            names << account.name;
        QCOMPARE(names, QStringList{u"A"_s});
    }

    // In the folder rows the name X is valid and free, and in the name rows the folder exists and
    // has not been added, so the refusal comes from the rule the row is about.
    void refusalsStoreNothing_data()
    {
        QTest::addColumn<QuotaProvider>("provider");
        QTest::addColumn<QString>("picked");
        QTest::addColumn<QString>("name");
        QTest::addColumn<AccountRefusal>("refusal");
        QTest::newRow("missing folder")
            << QuotaProvider::codex << u"~/nowhere"_s << u"X"_s << AccountRefusal::folderMissing;
        QTest::newRow("a file, not a folder")
            << QuotaProvider::codex << u"~/file"_s << u"X"_s << AccountRefusal::folderMissing;
        QTest::newRow("added before")
            << QuotaProvider::codex << u"~/work"_s << u"X"_s << AccountRefusal::folderAlreadyAdded;
        // The link has another path but leads to the same folder, so paths must be resolved before
        // they are compared.
        QTest::newRow("added before, through a link")
            << QuotaProvider::codex << u"~/link-to-work"_s << u"X"_s << AccountRefusal::folderAlreadyAdded;
        // Once the dots and the trailing slash are resolved, this is ~/work again.
        QTest::newRow("added before, spelled apart")
            << QuotaProvider::codex << u"~/./work/../work/"_s << u"X"_s << AccountRefusal::folderAlreadyAdded;
        QTest::newRow("the default folder")
            << QuotaProvider::codex << u"~/.codex"_s << u"X"_s << AccountRefusal::folderAlreadyAdded;
        QTest::newRow("the default Claude folder")
            << QuotaProvider::claude << u"~/.claude"_s << u"X"_s << AccountRefusal::folderAlreadyAdded;
        // Gemini's default folder is the home itself, not the .gemini inside it. Picking either
        // one means the default account, as the next row checks.
        QTest::newRow("the default Gemini home")
            << QuotaProvider::gemini << u"~"_s << u"X"_s << AccountRefusal::folderAlreadyAdded;
        QTest::newRow("the default home's .gemini")
            << QuotaProvider::gemini << u"~/.gemini"_s << u"X"_s << AccountRefusal::folderAlreadyAdded;
        QTest::newRow("name taken") << QuotaProvider::codex << u"~/other"_s << u"Práce"_s
                                    << AccountRefusal::nameTaken;
        // One more than the forty allowed. Each letter here is a single UTF-16 unit, so the limit
        // is passed whichever way it is counted.
        QTest::newRow("41 characters")
            << QuotaProvider::codex << u"~/other"_s << QString(41, u'č') << AccountRefusal::nameInvalid;
        // The break is in the middle of the name, where trimming does not remove it.
        QTest::newRow("a line break")
            << QuotaProvider::codex << u"~/other"_s << u"Prá\nce"_s << AccountRefusal::nameInvalid;
        // The name starts with the control character that opens a terminal colour sequence, which
        // would take effect wherever the name is printed in a terminal.
        QTest::newRow("an escape") << QuotaProvider::codex << u"~/other"_s << u"\x1b[31mA"_s
                                   << AccountRefusal::nameInvalid;
        QTest::newRow("encrypted Gemini storage")
            << QuotaProvider::gemini << u"~/other"_s << u"X"_s << AccountRefusal::geminiEncryptedStorage;
    }

    void refusalsStoreNothing()
    {
        QFETCH(QuotaProvider, provider);
        QFETCH(QString, picked);
        QFETCH(QString, name);
        QFETCH(AccountRefusal, refusal);
        // The default folders must exist, or their rows could be refused as missing instead of
        // already added. The loop's own name hides the fetched one, which is used again further
        // down.
        for (const QString &name : {u".codex"_s, u".claude"_s, u".gemini"_s, u"other/.gemini"_s})
            folder(name);
        TestSupport::writeFile(home() + u"/file"_s, "x");
        // The call to folder() also creates ~/work, which the next line needs for adding the
        // account.
        QVERIFY(QFile::link(folder(u"work"_s), home() + u"/link-to-work"_s));
        QVERIFY(AccountList::add(*m_settings, QuotaProvider::codex, u"~/work"_s, u"Práce"_s));
        // Set for its own row only. With it set throughout, the rows for Gemini's default folder
        // could be refused for the storage instead of the folder.
        if (refusal == AccountRefusal::geminiEncryptedStorage)
            qputenv("GEMINI_FORCE_ENCRYPTED_FILE_STORAGE", "true");
        // Taken after the first account is stored, so the list holds that account's keys and a
        // refused add must leave exactly these.
        const QStringList before = m_settings->allKeys();

        const auto result = AccountList::add(*m_settings, provider, picked, name);
        QVERIFY(!result);
        QCOMPARE(result.error(), refusal);
        QSettings reread(m_settings->fileName(), QSettings::IniFormat);
        QCOMPARE(reread.allKeys(), before);
    }

    void nameRules()
    {
        // Forty characters are enough, counted as characters, not as UTF-16 units.
        const QString forty = QString(39, u'ř') + QString::fromUcs4(U"😀", 1);
        const auto added = AccountList::add(*m_settings, QuotaProvider::codex, folder(u"a"_s), forty);
        QVERIFY(added);
        QCOMPARE(added->name, forty);
        // The same name under another provider is another account's.
        QVERIFY(AccountList::add(*m_settings, QuotaProvider::claude, folder(u"b"_s), forty));
        // Spaces alone are trimmed to nothing, which has its own refusal, apart from that for a
        // forbidden character such as the tab below.
        QCOMPARE(AccountList::rename(*m_settings, added->key, u"  "_s).error(), AccountRefusal::nameEmpty);
        QCOMPARE(AccountList::rename(*m_settings, added->key, u"a\tb"_s).error(),
                 AccountRefusal::nameInvalid);
        QVERIFY(AccountList::rename(*m_settings, added->key, forty)); // its own name is no clash
        QVERIFY(AccountList::rename(*m_settings, added->key, u"Domů"_s));
        QCOMPARE(AccountList::find(*m_settings, added->key)->name, u"Domů"_s);
        // The key is well formed but belongs to no account.
        QCOMPARE(AccountList::rename(*m_settings, u"0badc0de"_s, u"X"_s).error(),
                 AccountRefusal::unknownAccount);
        // An empty key means the default account, so the answer is that it cannot be renamed, not
        // that it is unknown. Removal below makes the same distinction.
        QCOMPARE(AccountList::rename(*m_settings, QString(), u"X"_s).error(),
                 AccountRefusal::defaultNotRenamable);
        QCOMPARE(AccountList::remove(*m_settings, QString()).error(), AccountRefusal::defaultNotRemovable);
        QCOMPARE(AccountList::remove(*m_settings, u"0badc0de"_s).error(), AccountRefusal::unknownAccount);
    }

    void geminiFolderStandsForItsHome()
    {
        QDir().mkpath(home() + u"/alt/.gemini"_s);
        // The .gemini folder is picked, but its parent is stored: ~/alt/.gemini becomes ~/alt.
        const auto added =
            AccountList::add(*m_settings, QuotaProvider::gemini, u"~/alt/.gemini"_s, u"G"_s, u"my-project"_s);
        QVERIFY(added);
        QCOMPARE(added->folder, home() + u"/alt"_s);
        QCOMPARE(added->project, u"my-project"_s);
        // Since the parent was stored, picking it directly is the same folder again, even under a
        // new name.
        QCOMPARE(AccountList::add(*m_settings, QuotaProvider::gemini, u"~/alt"_s, u"H"_s).error(),
                 AccountRefusal::folderAlreadyAdded);
        // Encrypted storage refuses only what would be a second sign-in, not what is kept already.
        qputenv("GEMINI_FORCE_ENCRYPTED_FILE_STORAGE", "true");
        QCOMPARE(AccountList::added(*m_settings).size(), 1);
    }

    void entriesEditedByHandAreLeftOut()
    {
        const QString good = folder(u"good"_s);
        // Written straight into the settings, past the checks in add(). The entry has no order
        // value and must still be accepted.
        m_settings->setValue(u"accounts/0000000a/provider"_s, u"codex"_s);
        m_settings->setValue(u"accounts/0000000a/folder"_s, good);
        m_settings->setValue(u"accounts/0000000a/name"_s, u"Good"_s);
        // Each entry breaks a rule of its own: a provider that takes no added accounts, a relative
        // folder, a line break in the name, a key of eight characters that are not hex digits, and
        // a provider name in the wrong case.
        for (const auto &[key, provider, path, name] :
             {std::tuple{u"0000000b"_s, u"antigravity"_s, good, u"Bad"_s},
              {u"0000000c"_s, u"codex"_s, u"relative/path"_s, u"Bad"_s},
              {u"0000000d"_s, u"codex"_s, good, u"Bad\nname"_s},
              {u"NOTAKEY1"_s, u"codex"_s, good, u"Bad"_s},
              {u"0000000e"_s, u"Codex"_s, good, u"Bad"_s}}) {
            m_settings->setValue(u"accounts/%1/provider"_s.arg(key), provider);
            m_settings->setValue(u"accounts/%1/folder"_s.arg(key), path);
            m_settings->setValue(u"accounts/%1/name"_s.arg(key), name);
        }
        // Bad entries are skipped one by one; they must not make the whole list fail or hide the
        // good one.
        const QList<Account> accounts = AccountList::added(*m_settings);
        QCOMPARE(accounts.size(), 1);
        QCOMPARE(accounts[0].key, u"0000000a"_s);
    }

    void defaultFolders()
    {
        QCOMPARE(AccountList::defaultFolder(QuotaProvider::codex), home() + u"/.codex"_s);
        QCOMPARE(AccountList::defaultFolder(QuotaProvider::claude), home() + u"/.claude"_s);
        QCOMPARE(AccountList::defaultFolder(QuotaProvider::gemini), home());
        // Antigravity has no folder to point at, so the answer is empty.
        QCOMPARE(AccountList::defaultFolder(QuotaProvider::antigravity), QString());
        // Once set, the variables win over the home. GEMINI_CLI_HOME also names the home that
        // holds .gemini, so nothing is appended to it.
        qputenv("CODEX_HOME", "/srv/codex");
        qputenv("CLAUDE_CONFIG_DIR", "/srv/claude");
        qputenv("GEMINI_CLI_HOME", "/srv/gemini");
        QCOMPARE(AccountList::defaultFolder(QuotaProvider::codex), u"/srv/codex"_s);
        QCOMPARE(AccountList::defaultFolder(QuotaProvider::claude), u"/srv/claude"_s);
        QCOMPARE(AccountList::defaultFolder(QuotaProvider::gemini), u"/srv/gemini"_s);
    }

    // The file is a path inside the account's folder. An empty expected value means that no
    // identity at all may come back, not one with empty fields.
    void identities_data()
    {
        QTest::addColumn<QuotaProvider>("provider");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<std::optional<AccountIdentity>>("expected");
        // The email is a claim of its own, while the account id and the plan sit in an object
        // under a claim named by a URL.
        const QJsonObject claims{
            {u"email"_s, u"prace@example.com"_s},
            {u"https://api.openai.com/auth"_s,
             QJsonObject{{u"chatgpt_account_id"_s, u"acc-1"_s}, {u"chatgpt_plan_type"_s, u"team"_s}}}};
        QTest::newRow("codex") << QuotaProvider::codex << u"auth.json"_s << codexAuth(claims)
                               << std::optional(identity(u"prace@example.com"_s, {}, u"acc-1"_s, u"team"_s));
        QTest::newRow("codex, an API key only")
            << QuotaProvider::codex << u"auth.json"_s << QByteArray(R"({"OPENAI_API_KEY":"sk-1"})")
            << std::optional<AccountIdentity>();
        // A token needs three parts separated by dots; this one has two, so there is no telling
        // which part holds the claims.
        QTest::newRow("codex, a token of two parts")
            << QuotaProvider::codex << u"auth.json"_s << QByteArray(R"({"tokens":{"id_token":"abc.def"}})")
            << std::optional<AccountIdentity>();
        // The exclamation mark is not in the base64 alphabet.
        QTest::newRow("codex, a payload not base64")
            << QuotaProvider::codex << u"auth.json"_s << QByteArray(R"({"tokens":{"id_token":"a.!!!.c"}})")
            << std::optional<AccountIdentity>();
        // The payload decodes without trouble, WzEs to "[1,", but the result is an unfinished JSON
        // array, so the failure comes one step later than in the row above.
        QTest::newRow("codex, a payload not JSON")
            << QuotaProvider::codex << u"auth.json"_s
            << ("{\"tokens\":{\"id_token\":\"a." + base64Url("[1,") + ".c\"}}")
            << std::optional<AccountIdentity>();
        // JSON allows spaces at the end, so the content is still a valid sign-in and only its size
        // can be the reason for finding no identity.
        QTest::newRow("codex, too large")
            << QuotaProvider::codex << u"auth.json"_s << codexAuth(claims) + QByteArray(1'000'000, ' ')
            << std::optional<AccountIdentity>();
        QTest::newRow("claude") << QuotaProvider::claude << u".claude.json"_s
                                << QByteArray(R"({"projects":{},"oauthAccount":{"emailAddress":"a@b.cz",)"
                                              R"("organizationName":"Firma","accountUuid":"u-1"}})")
                                << std::optional(identity(u"a@b.cz"_s, u"Firma"_s, u"u-1"_s, {}));
        QTest::newRow("claude, signed out")
            << QuotaProvider::claude << u".claude.json"_s << QByteArray(R"({"projects":{}})")
            << std::optional<AccountIdentity>();
        // A value of the wrong type counts as absent. With no usable field left, the result is no
        // identity instead of an empty one.
        QTest::newRow("claude, numbers for texts")
            << QuotaProvider::claude << u".claude.json"_s
            << QByteArray(R"({"oauthAccount":{"emailAddress":1,"organizationName":[]}})")
            << std::optional<AccountIdentity>();
        // Only the active address counts; those under old are earlier sign-ins and must not be
        // picked up.
        QTest::newRow("gemini") << QuotaProvider::gemini << u".gemini/google_accounts.json"_s
                                << QByteArray(R"({"active":"g@example.com","old":["x@example.com"]})")
                                << std::optional(identity(u"g@example.com"_s, {}, {}, {}));
        QTest::newRow("gemini, signed out")
            << QuotaProvider::gemini << u".gemini/google_accounts.json"_s
            << QByteArray(R"({"active":null,"old":[]})") << std::optional<AccountIdentity>();
        QTest::newRow("gemini, broken") << QuotaProvider::gemini << u".gemini/google_accounts.json"_s
                                        << QByteArray("{\"active\":") << std::optional<AccountIdentity>();
        QTest::newRow("no file") << QuotaProvider::gemini << QString() << QByteArray()
                                 << std::optional<AccountIdentity>();
    }

    void identities()
    {
        QFETCH(QuotaProvider, provider);
        QFETCH(QString, file);
        QFETCH(QByteArray, contents);
        QFETCH(std::optional<AccountIdentity>, expected);
        const QString signedIn = folder(u"signed-in"_s);
        // The "no file" row has an empty name, so its folder stays empty and the read meets a
        // missing file.
        if (!file.isEmpty())
            TestSupport::writeFile(signedIn + u'/' + file, contents);
        // Built by hand instead of through add(), so the identity depends on the folder alone and
        // not on the settings.
        Account account{provider, u"0000000a"_s, u"N"_s, signedIn, 1, {}};
        QCOMPARE(AccountList::identity(account), expected);
        // The name offered for it: the email when there is one, else the folder's name.
        QCOMPARE(AccountList::suggestedName(provider, signedIn),
                 expected && expected->email ? *expected->email : u"signed-in"_s);
    }

    // The user's real codex, when QUOTAGLASS_REAL_CODEX names it, takes the fixture for a sign-in.
    void realCodexIsSignedInWithTheFixture()
    {
        const QString codex = qEnvironmentVariable("QUOTAGLASS_REAL_CODEX");
        // QSKIP leaves the test and reports it as skipped, so a machine without codex does not
        // show a pass.
        if (codex.isEmpty())
            QSKIP("no real codex (set QUOTAGLASS_REAL_CODEX)");
        const QString signedIn = folder(u"codex"_s);
        TestSupport::writeFile(signedIn + u"/auth.json"_s,
                               codexAuth(QJsonObject{{u"email"_s, u"prace@example.com"_s}}));
        QProcess process;
        // The copy includes the HOME that init() set. Only CODEX_HOME is added, so codex reads the
        // fixture and still finds the rest of its environment.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"CODEX_HOME"_s, signedIn);
        process.setProcessEnvironment(environment);
        process.start(codex, {u"login"_s, u"status"_s});
        QVERIFY(process.waitForFinished(60000));
        // Both streams are joined, so it does not matter to which one codex prints its status.
        const QByteArray output = process.readAllStandardOutput() + process.readAllStandardError();
        QVERIFY2(process.exitCode() == 0 && output.contains("Logged in using ChatGPT"), output.constData());
    }

    void identityNeverWaitsOnAPipe()
    {
        const QString signedIn = folder(u"piped"_s);
        // Opening a named pipe for reading normally waits until someone opens it for writing.
        // Nobody does here, so a plain open of auth.json would hang the test, and the program with
        // it.
        QCOMPARE(mkfifo(QFile::encodeName(signedIn + u"/auth.json"_s).constData(), 0600), 0);
        QCOMPARE(AccountList::identity(Account{QuotaProvider::codex, u"0000000a"_s, u"N"_s, signedIn, 1, {}}),
                 std::nullopt);
    }

    // For the default account the file lies beside ~/.claude in the home, not inside it, unless
    // CLAUDE_CONFIG_DIR is set; then it is read from that folder. The two files carry different
    // addresses, so the result tells which one was read.
    void defaultClaudeIdentityLivesInTheHome()
    {
        TestSupport::writeFile(home() + u"/.claude.json"_s,
                               R"({"oauthAccount":{"emailAddress":"home@example.com"}})");
        TestSupport::writeFile(folder(u"conf"_s) + u"/.claude.json"_s,
                               R"({"oauthAccount":{"emailAddress":"conf@example.com"}})");
        // The default folder is looked up again at each call, so the second call sees the variable
        // set in between. The empty key marks the account as the default one.
        const auto defaultEmail = [] {
            const Account implicit{
                QuotaProvider::claude, {}, {}, AccountList::defaultFolder(QuotaProvider::claude), 0, {}};
            return AccountList::identity(implicit)->email;
        };
        QCOMPARE(defaultEmail(), u"home@example.com"_s);
        qputenv("CLAUDE_CONFIG_DIR", (home() + u"/conf"_s).toLocal8Bit());
        QCOMPARE(defaultEmail(), u"conf@example.com"_s);
    }

    void signInCommandsQuoteTheFolder_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("plain") << u"/home/a/.codex-work"_s;
        // A single quote cannot stand inside a single-quoted shell word, so putting quotes around
        // the path is not enough for this row.
        QTest::newRow("space and quote") << u"/home/a/it's mine"_s;
        QTest::newRow("shell words") << u"/tmp/$(touch pwned) `x` \"y\" ; z"_s;
    }

    void signInCommandsQuoteTheFolder()
    {
        QFETCH(QString, folder);
        // An assignment in front of a command holds for that command alone, so the user's shell
        // keeps its own value. These three checks do not depend on the row.
        QCOMPARE(AccountList::signInCommand(QuotaProvider::codex, u"/a/b"_s),
                 u"CODEX_HOME='/a/b' codex login"_s);
        // env -u takes the other variable out of the command's environment, so a value set in the
        // user's shell does not reach claude.
        QCOMPARE(AccountList::signInCommand(QuotaProvider::claude, u"/a/b"_s),
                 u"env -u CLAUDE_SECURESTORAGE_CONFIG_DIR CLAUDE_CONFIG_DIR='/a/b' claude auth login"_s);
        QCOMPARE(AccountList::signInCommand(QuotaProvider::gemini, u"/a/b"_s),
                 u"GEMINI_CLI_HOME='/a/b' gemini"_s);
        // A real shell reads the folder back unchanged and runs nothing inside it.
        QProcess shell;
        // If the shell ran the touch from the third row, the file would land in this folder, where
        // the last check looks for it.
        shell.setWorkingDirectory(m_root->path());
        // printf %s adds no newline, so the output can be compared with the folder exactly.
        shell.start(u"sh"_s, {u"-c"_s, u"printf %s "_s + ShellWords::quoted(folder)});
        QVERIFY(shell.waitForFinished(60000));
        QCOMPARE(QString::fromUtf8(shell.readAllStandardOutput()), folder);
        QVERIFY(!QFile::exists(m_root->filePath(u"pwned"_s)));
    }
};

QUOTAGLASS_REGISTER_TEST(AccountListTest)
#include "AccountListTest.moc"
