// SPDX-License-Identifier: MIT
// The registry against what the providers really are: their sources, their errors, and the bash
// completion that lists them by hand.
#include "ProviderRegistry.h"
#include "AddedAccountSource.h"
#include "AntigravitySource.h"
#include "BridgeError.h"
#include "ClaudeClientError.h"
#include "CodexError.h"
#include "GeminiError.h"
#include "QuotaSource.h"
#include "TestSupport.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Checks the provider table against the sources, error types and completion script that have to
// agree with it. Slots ending in _data fill rows, and Qt Test runs the slot of the same name once
// for each row, calling init() before it, so a row starts with its own folder and settings file.
// The source tests build real sources from a descriptor and compare their answers with its fields.
// The completion tests run bash on the script named by QUOTAGLASS_COMPLETION, and the error tests
// convert provider errors to FetchError and check what survives.
class ProviderRegistryTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Declared after m_dir so that it goes first when the test object is destroyed: QSettings
    // writes pending changes in its destructor, and the folder still exists then.
    std::unique_ptr<QSettings> m_settings;

    // What bash offers for the words typed so far, the last one being completed.
    static QString completed(const QStringList &words)
    {
        QProcess bash;
        // With -c, the first argument after the script text becomes $0 and the next $1, the
        // completion file. After the shift only the words are left: for quotaglass, history,
        // --provider and an empty word, $# is 4 and COMP_CWORD is 3, the empty word's index.
        bash.start(u"bash"_s, QStringList{u"-c"_s,
                                          u". \"$1\"; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); "
                                          "_quotaglass; echo \"${COMPREPLY[*]}\""_s,
                                          u"complete"_s, qEnvironmentVariable("QUOTAGLASS_COMPLETION")} +
                                  QStringList{u"quotaglass"_s} + words);
        // This is also false when bash could not be started. The text stands in for the answer, so
        // the caller's comparison fails and shows it.
        if (!bash.waitForFinished(60000))
            return u"(bash did not finish)"_s;
        // echo joins the offers with spaces and adds a newline; trimming leaves just the joined
        // words.
        return QString::fromUtf8(bash.readAllStandardOutput()).trimmed();
    }

    // Keeps the registry's order, which matters because the exact rows compare the names as one
    // joined string. The plain function pointer accepts lambdas only as long as they capture
    // nothing.
    static QStringList names(bool (*keep)(const ProviderDescriptor &))
    {
        QStringList list;
        for (const ProviderDescriptor *descriptor : ProviderRegistry::all()) {
            if (keep(*descriptor))
                list << QuotaProviders::rawValue(descriptor->provider);
        }
        return list;
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        // An explicit path with IniFormat keeps the user's own preferences out of the tests.
        m_settings = std::make_unique<QSettings>(m_dir->filePath(u"Quotaglass.conf"_s), QSettings::IniFormat);
    }

    void everyProviderHasOneDescriptor()
    {
        QList<QuotaProvider> listed;
        for (const ProviderDescriptor *descriptor : ProviderRegistry::all()) {
            listed << descriptor->provider;
            // Compares addresses, not contents: the lookup has to return the very object in the
            // list. Two descriptors for one provider would fail here for one of them.
            QCOMPARE(&ProviderRegistry::descriptor(descriptor->provider), descriptor);
        }
        // Comparing whole lists catches a missing provider, a repeated one and a different order
        // alike.
        QCOMPARE(listed, QuotaProviders::allCases());
    }

    void descriptorsAgreeWithTheirSources_data()
    {
        QTest::addColumn<QuotaProvider>("provider");
        // Rows come from the enumeration, so a newly added provider is tested without a change
        // here.
        for (QuotaProvider provider : QuotaProviders::allCases())
            QTest::newRow(qPrintable(QuotaProviders::rawValue(provider))) << provider;
    }

    // A connection command where the source must be connected, an added account where the source
    // can be pointed at one, and that account's source offering what the default one offers, but a
    // prompt: an added account's sign-in is never in the keyring.
    void descriptorsAgreeWithTheirSources()
    {
        QFETCH(QuotaProvider, provider);
        const ProviderDescriptor &descriptor = ProviderRegistry::descriptor(provider);
        const std::unique_ptr<QuotaSource> standard = descriptor.defaultSource(*m_settings, Clock::system());
        // The default account is the provider alone, with the other fields left at their defaults.
        QCOMPARE(standard->account(), Account{.provider = provider});
        QCOMPARE(descriptor.connectionCommand.isEmpty(), !standard->hasConnection());
        // The lookup by command must lead back to the same descriptor. For a provider without a
        // connection the command is empty, and the lookup must then find nothing.
        QCOMPARE(ProviderRegistry::withConnectionCommand(descriptor.connectionCommand),
                 standard->hasConnection() ? &descriptor : nullptr);
        QCOMPARE(descriptor.folderVariable.isEmpty(), !descriptor.acceptsAddedAccounts());

        const Account account{provider, u"0000000a"_s, u"Práce"_s, m_dir->path(), 1, {}};
        const std::unique_ptr<QuotaSource> added = QuotaSources::added(account, *m_settings, Clock::system());
        // A null source is the right answer for a provider that takes no added accounts; there is
        // nothing more to compare for it.
        QCOMPARE(added != nullptr, descriptor.acceptsAddedAccounts());
        if (!added)
            return;
        QCOMPARE(added->account(), account);
        QCOMPARE(added->isPassive(), standard->isPassive());
        QCOMPARE(added->hasConnection(), standard->hasConnection());
        QCOMPARE(added->historyInterval(), standard->historyInterval());
        QVERIFY(!added->canPrompt());
    }

    void anAddedAccountForwardsWhatItsSourceOffers()
    {
        const Account account{QuotaProvider::antigravity, u"0000000a"_s, u"Práce"_s, m_dir->path(), 1, {}};
        // The wrapper takes ownership of its source, so a second one is built from the same
        // account to tell which answers to expect.
        AddedAccountSource added(account, std::make_unique<AntigravitySource>(account, Clock::system()));
        const AntigravitySource inner(account, Clock::system());
        QVERIFY(added.isPassive());
        QCOMPARE(added.watchedFile(), inner.watchedFile());
        QCOMPARE(added.historyInterval(), inner.historyInterval());
        QVERIFY(added.hasConnection());
        QCOMPARE(added.connectionTexts().connectButton, AntigravitySource::texts().connectButton);
        QVERIFY(!added.isConnected());
    }

    void completionListsTheRegistry_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QStringList>("offered");
        // Or among more words that bash offers there.
        QTest::addColumn<bool>("exactly");
        const auto every = [](const ProviderDescriptor &) { return true; };
        const auto accepting = [](const ProviderDescriptor &descriptor) {
            return descriptor.acceptsAddedAccounts();
        };
        // The empty last word stands for a cursor after a space, with nothing typed yet.
        QTest::newRow("history --provider")
            << QStringList{u"history"_s, u"--provider"_s, QString()} << names(every) << true;
        QTest::newRow("account add") << QStringList{u"account"_s, u"add"_s, QString()} << names(accepting)
                                     << true;
        for (const ProviderDescriptor *descriptor : ProviderRegistry::all()) {
            if (descriptor->connectionCommand.isEmpty())
                continue;
            const QString word = descriptor->connectionCommand;
            // At the first position bash offers other words too, so this row only asks that the
            // command be among them. The next row completes the word after the command, where the
            // list must match in full.
            QTest::newRow(qPrintable(word)) << QStringList{QString()} << QStringList{word} << false;
            QTest::newRow(qPrintable(word + u" actions"_s))
                << QStringList{word, QString()} << QStringList{u"connect"_s, u"disconnect"_s, u"--help"_s}
                << true;
        }
    }

    void completionListsTheRegistry()
    {
        QFETCH(QStringList, words);
        QFETCH(QStringList, offered);
        QFETCH(bool, exactly);
        // A missing script stops the run here, where the cause is plain, instead of further down
        // as an empty answer.
        QVERIFY(QFileInfo::exists(qEnvironmentVariable("QUOTAGLASS_COMPLETION")));
        const QString got = completed(words);
        // The exact case also fixes the order of the offers. The other one splits the answer
        // first, so a longer word that merely contains the command does not count.
        if (exactly)
            QCOMPARE(got, offered.join(u' '));
        else
            QVERIFY2(got.split(u' ').contains(offered.value(0)), qPrintable(got));
    }

    // The expected text comes from description() on the same error, so a reworded message needs no
    // change here; only the platform row spells it out, as that error carries its own text. Setup
    // is expected for notInstalled, notSignedIn and notConnected, and for no other kind in these
    // rows.
    void errorKinds_data()
    {
        QTest::addColumn<FetchError>("error");
        QTest::addColumn<QString>("text");
        QTest::addColumn<FetchError::Kind>("kind");
        QTest::addColumn<bool>("setup");
        using Kind = FetchError::Kind;
        QTest::newRow("codex not found") << FetchError(CodexError::notFound())
                                         << description(CodexError::notFound()) << Kind::notInstalled << true;
        QTest::newRow("codex server") << FetchError(CodexError::server(u"x"_s))
                                      << description(CodexError::server(u"x"_s)) << Kind::other << false;
        QTest::newRow("gemini missing") << FetchError(GeminiError::cliMissing)
                                        << description(GeminiError::cliMissing) << Kind::notInstalled << true;
        QTest::newRow("node missing") << FetchError(GeminiError::nodeMissing)
                                      << description(GeminiError::nodeMissing) << Kind::notInstalled << true;
        QTest::newRow("gemini sign-in")
            << FetchError(GeminiError::authentication) << description(GeminiError::authentication)
            << Kind::notSignedIn << true;
        // Despite its name this error is of kind other and does not count as needing setup.
        QTest::newRow("gemini setup") << FetchError(GeminiError::setupRequired)
                                      << description(GeminiError::setupRequired) << Kind::other << false;
        QTest::newRow("claude sign-in")
            << FetchError(ClaudeClientError::signInRequired) << description(ClaudeClientError::signInRequired)
            << Kind::notSignedIn << true;
        QTest::newRow("claude keyring")
            << FetchError(ClaudeClientError::keychainPermissionRequired)
            << description(ClaudeClientError::keychainPermissionRequired) << Kind::needsPrompt << false;
        QTest::newRow("claude limited")
            << FetchError(ClaudeClientError::rateLimited) << description(ClaudeClientError::rateLimited)
            << Kind::other << false;
        QTest::newRow("not connected")
            << FetchError(BridgeError::notConnected) << description(BridgeError::notConnected)
            << Kind::notConnected << true;
        QTest::newRow("no signal") << FetchError(BridgeError::noSignal) << description(BridgeError::noSignal)
                                   << Kind::other << false;
        QTest::newRow("no quotas") << FetchError(QuotaParsingError::noQuotas)
                                   << description(QuotaParsingError::noQuotas) << Kind::other << false;
        QTest::newRow("platform") << FetchError(PlatformError{u"settings.json: Permission denied"_s})
                                  << u"settings.json: Permission denied"_s << Kind::platform << false;
    }

    void errorKinds()
    {
        QFETCH(FetchError, error);
        QFETCH(QString, text);
        QFETCH(FetchError::Kind, kind);
        QFETCH(bool, setup);
        QCOMPARE(error.description, text);
        QCOMPARE(error.kind, kind);
        QCOMPARE(error.needsSetup(), setup);
    }
};

QUOTAGLASS_REGISTER_TEST(ProviderRegistryTest)
#include "ProviderRegistryTest.moc"
