// SPDX-License-Identifier: MIT
#include "GeminiClient.h"
#include "AppPaths.h"
#include "GeminiError.h"
#include "Resources.h"

#include "ReadingsOutcome.h"
#include "TestSupport.h"

#include <QCoroTask>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Checks how GeminiClient turns a helper process's exit and output into readings or an error text,
// where it finds node, and what it does without one. GeminiClientTest hands over node and a fake
// helper explicitly and picks the helper's behaviour through FAKE_GEMINI_MODE. GeminiNodeTest
// calls only findNode, on program files laid out in a scratch home, while GeminiWithoutNodeTest
// uses the one-argument fetch, which has to look for node itself. Results pass through outcome, so
// readings and errors are compared as plain text.
const QString success = u"gemini-2.5-pro:REQUESTS 40"_s;

} // namespace

class GeminiClientTest : public QObject {
    Q_OBJECT

    QString m_node = QStandardPaths::findExecutable(u"node"_s);

    // Blocks until the request is done. The default executable is just a path passed along; the
    // tests using it run the fake helper, not gemini.
    ReadingsResult fetch(const QByteArray &mode, std::chrono::milliseconds timeout = 10s,
                         const QString &executable = u"/opt/gemini/bin/gemini"_s)
    {
        // The helper inherits the environment, so the mode must be set before the start. It stays
        // set afterwards, but each call overwrites it.
        qputenv("FAKE_GEMINI_MODE", mode);
        return QCoro::waitFor(
            GeminiClient::fetch(executable, m_node, TestSupport::fake(u"fake-gemini-helper.mjs"_s), timeout));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(!m_node.isEmpty(), "the tests need node"); }

    // Checked after each row, including those where the helper ignores termination or never exits:
    // the client has to end its child before it reports.
    void cleanup() { QVERIFY2(TestSupport::noChildLeft(), "a helper outlived its request"); }

    void helperOutcomes_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<QString>("expected");
        QTest::newRow("buckets") << QByteArray("ok") << 10000 << success;
        // This row and the next cover both orders of the two events, exit first and end of output
        // first; neither may lose the readings.
        QTest::newRow("exit before the output is read") << QByteArray("exit-before-read") << 10000 << success;
        QTest::newRow("output closed before the exit") << QByteArray("close-before-exit") << 10000 << success;
        // In the code: modes the part after the colon is the error code the helper reports.
        QTest::newRow("authentication")
            << QByteArray("code:authentication") << 10000 << description(GeminiError::authentication);
        // The text is written out here, so a changed message fails the row; rows using
        // description() follow the message.
        QTest::newRow("encrypted sign-in")
            << QByteArray("code:encrypted_storage") << 10000
            << u"Gemini CLI ukládá přihlášení šifrovaně (GEMINI_FORCE_ENCRYPTED_FILE_STORAGE); "
               u"takové přihlášení Quotaglass zatím neumí přečíst."_s;
        QTest::newRow("setup") << QByteArray("code:setup_required") << 10000
                               << description(GeminiError::setupRequired);
        QTest::newRow("unsupported") << QByteArray("code:unsupported_cli") << 10000
                                     << description(GeminiError::unsupportedCLI);
        QTest::newRow("timed out code")
            << QByteArray("code:timed_out") << 10000 << description(GeminiError::timedOut);
        QTest::newRow("no quotas code") << QByteArray("code:no_quotas") << 10000
                                        << u"Google pro tento účet neposkytl žádné kvóty Gemini CLI."_s;
        // Codes are matched with their case: Authentication with a capital is unknown and becomes
        // the general unavailable error.
        QTest::newRow("unknown code")
            << QByteArray("code:Authentication") << 10000 << description(GeminiError::unavailable);
        // A failing exit code outweighs output that would parse.
        QTest::newRow("valid JSON, exit 1")
            << QByteArray("valid-exit-1") << 10000 << description(GeminiError::unavailable);
        // Valid JSON is not enough, the top level has to be an object.
        QTest::newRow("array") << QByteArray("array") << 10000 << description(GeminiError::invalidData);
        QTest::newRow("empty output")
            << QByteArray("empty") << 10000 << description(GeminiError::invalidData);
        // Only a text in error counts as an error code; with a number there the object is still
        // parsed for its buckets.
        QTest::newRow("numeric error goes to the parser") << QByteArray("error-number") << 10000 << success;
        // The output limit is inclusive: at the bound the readings come through, one byte more
        // gives invalidData.
        QTest::newRow("exactly the bound") << QByteArray("exact") << 10000 << success;
        QTest::newRow("one byte more")
            << QByteArray("one-more") << 10000 << description(GeminiError::invalidData);
        // Expects invalidData, not timedOut, so the request ends by itself well within the ten
        // seconds.
        QTest::newRow("ignores termination")
            << QByteArray("ignore-term") << 10000 << description(GeminiError::invalidData);
        // The one row that has to reach its timeout, hence 400 ms to keep it quick.
        QTest::newRow("never exits") << QByteArray("never-exits") << 400
                                     << description(GeminiError::timedOut);
        // The exit ends the output: what a leftover grandchild might still write is not awaited.
        QTest::newRow("grandchild keeps the output open") << QByteArray("grandchild") << 10000 << success;
        // A parser error keeps its own text instead of becoming a GeminiError.
        QTest::newRow("parser rejects")
            << QByteArray("bad-buckets") << 10000 << u"Zdroj vrátil neočekávaný formát dat."_s;
    }

    void helperOutcomes()
    {
        QFETCH(QByteArray, mode);
        QFETCH(int, timeoutMs);
        QFETCH(QString, expected);
        QCOMPARE(outcome(fetch(mode, std::chrono::milliseconds(timeoutMs))), expected);
        if (mode == "grandchild")
            QTest::qWait(3200); // let the detached sleep end before the next row counts children
    }

    void childIsStartedAsSpecified()
    {
        // The fake returns what it was started with as reading ids: the gemini path, the home
        // folder and the argument count.
        const QString expected =
            u"/opt/gemini/bin/gemini:requests 10, %1:requests 20, argc=2:requests 30"_s.arg(QDir::homePath());
        QCOMPARE(outcome(fetch("arguments")), expected);
        // Where it keeps what it learns of the installation.
        QCOMPARE(outcome(fetch("cache-file")), AppPaths::geminiInstallationFile() + u":requests 40"_s);
    }

    void nodeThatCannotRun()
    {
        QTemporaryDir dir;
        // A file created by QFile has no execute bit, so this node exists but can't be started.
        QFile plain(dir.filePath(u"node"_s));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        m_node = plain.fileName();
        const QString shown = outcome(fetch("ok"));
        // Restored before the comparison, because a failing QCOMPARE returns at once and later
        // tests need the real node.
        m_node = QStandardPaths::findExecutable(u"node"_s);
        QCOMPARE(shown, u"Pomocný proces Gemini se nepodařilo spustit."_s);
    }

    void helperIsFoundAmongTheResources()
    {
        QTemporaryDir dir;
        // An explicit folder without the file gives nullopt, while the search without a folder has
        // to find the helper.
        QCOMPARE(Resources::find(u"gemini-quota.mjs"_s, dir.path()), std::nullopt);
        QVERIFY(Resources::find(u"gemini-quota.mjs"_s).has_value());
        QCOMPARE(description(GeminiError::helperMissing),
                 u"V aplikaci chybí pomocný soubor Gemini. Přeinstaluj Quotaglass."_s);
        QCOMPARE(description(GeminiError::nodeMissing), u"Chybí Node.js potřebný pro Gemini CLI."_s);
    }
};

QUOTAGLASS_REGISTER_TEST(GeminiClientTest)

// Where node is looked for: beside gemini, then on the widened PATH.
class GeminiNodeTest : public QObject {
    Q_OBJECT

    std::optional<TestSupport::ScratchHome> m_home;

    // Valid only between init and cleanup, since m_home is empty outside a test.
    QString home() const { return m_home->path(); }

    static void makeLink(const QString &target, const QString &link)
    {
        QDir().mkpath(QFileInfo(link).path());
        QVERIFY(QFile::link(target, link));
    }

private Q_SLOTS:
    // Each test gets a fresh home, so a node placed by one can't be found by another.
    void init() { m_home.emplace(); }
    void cleanup() { m_home.reset(); }

    void nodeBesideTheLink()
    {
        // gemini in a bin folder as a link into a package without node; node beside the link.
        TestSupport::writeScript(home() + u"/lib/gemini-cli/bundle/gemini.js"_s, true);
        makeLink(home() + u"/lib/gemini-cli/bundle/gemini.js"_s, home() + u"/.local/bin/gemini"_s);
        TestSupport::writeScript(home() + u"/.local/bin/node"_s, true);
        // The target's folder holds no node, so only a search beside the unresolved link can find
        // this one.
        QCOMPARE(GeminiClient::findNode(home() + u"/.local/bin/gemini"_s),
                 std::optional(home() + u"/.local/bin/node"_s));
    }

    void nodeBesideTheTarget()
    {
        const QString versionBin = home() + u"/.nvm/versions/node/v22.0.0/bin"_s;
        TestSupport::writeScript(versionBin + u"/gemini"_s, true);
        TestSupport::writeScript(versionBin + u"/node"_s, true);
        makeLink(versionBin + u"/gemini"_s, home() + u"/links/gemini"_s);
        // Through a linked folder too: every link in the path is resolved.
        makeLink(home() + u"/links"_s, home() + u"/linked-folder"_s);
        // The links folder holds no node. The expected path is the one under .nvm, so findNode has
        // to resolve both the folder link and the file link.
        QCOMPARE(GeminiClient::findNode(home() + u"/linked-folder/gemini"_s),
                 std::optional(versionBin + u"/node"_s));
    }

    void nodeFromTheSearchPath()
    {
        // There is no node beside this gemini, which leaves .volta/bin in the home folder.
        TestSupport::writeScript(home() + u"/apps/gemini"_s, true);
        TestSupport::writeScript(home() + u"/.volta/bin/node"_s, true);
        QCOMPARE(GeminiClient::findNode(home() + u"/apps/gemini"_s),
                 std::optional(home() + u"/.volta/bin/node"_s));
    }
};

QUOTAGLASS_REGISTER_TEST(GeminiNodeTest)

// Run by tests/support/without-system-node.sh, which hides the system's program folders.
class GeminiWithoutNodeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void nodeMissingStartsNothing()
    {
        // With a system node within reach the expected error would not come, so a plain run skips
        // the test.
        if (!qEnvironmentVariableIsSet("QUOTAGLASS_SYSTEM_NODE_HIDDEN"))
            QSKIP("needs the system's node hidden (the test_gemini_without_node entry)");
        QTemporaryDir home;
        qputenv("HOME", home.path().toLocal8Bit());
        // This bin folder is never created, so PATH offers no program at all.
        qputenv("PATH", home.filePath(u"bin"_s).toLocal8Bit());
        QVERIFY(QDir(home.path()).mkpath(u".nvm/versions/node/v20/bin"_s)); // a version folder without node
        const QString gemini = home.filePath(u"gemini"_s);
        // gemini itself has to exist, so that the missing node is the only reason for the error.
        QVERIFY(QFile::copy(TestSupport::fake(u"fake-gemini-helper.mjs"_s), gemini));

        QCOMPARE(outcome(QCoro::waitFor(GeminiClient::fetch(gemini))), description(GeminiError::nodeMissing));
        QVERIFY(TestSupport::noChildLeft());
    }
};

QUOTAGLASS_REGISTER_TEST(GeminiWithoutNodeTest)
#include "GeminiClientTest.moc"
