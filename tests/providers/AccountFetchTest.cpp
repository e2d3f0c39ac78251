// SPDX-License-Identifier: MIT
// An added Gemini account's helper: the sign-in of its own home and only its own project, whatever
// our environment names.
#include "GeminiClient.h"
#include "TestSupport.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Runs GeminiClient::fetch through node against a fake helper, once per account home, and checks
// that each reading follows the home and project passed to the call. initTestCase first fills the
// process environment with competing values, and accountEnvironment has to keep them from the
// helper. Each home holds its own fraction file, which ties a percentage to the folder it was read
// from.
class AccountFetchTest : public QObject {
    Q_OBJECT

    QString m_node = QStandardPaths::findExecutable(u"node"_s);

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!m_node.isEmpty(), "the tests need node");
        qputenv("FAKE_GEMINI_MODE", "home");
        // A reading name built from these values would contain neither "none+none" nor
        // "work-project+work-project", so a leak fails the row.
        qputenv("GOOGLE_CLOUD_PROJECT", "ambient-project");
        qputenv("GOOGLE_CLOUD_PROJECT_ID", "ambient-project");
        qputenv("GEMINI_CLI_HOME", "/nonexistent/ambient-home");
    }

    void geminiHomes_data()
    {
        QTest::addColumn<QString>("project");
        QTest::addColumn<QString>("named");
        QTest::newRow("no project of its own") << QString() << u"none+none"_s;
        QTest::newRow("its own project") << u"work-project"_s << u"work-project+work-project"_s;
    }

    void geminiHomes()
    {
        QFETCH(QString, project);
        QFETCH(QString, named);
        QTemporaryDir root;
        QList<double> remaining;
        for (const auto &[name, fraction] : {std::pair{u"work"_s, QByteArray("0.25")}, {u"home"_s, "0.75"}}) {
            TestSupport::writeFile(root.filePath(name + u"/remaining-fraction"_s), fraction);
            const ReadingsResult result = QCoro::waitFor(GeminiClient::fetch(
                u"/usr/bin/true"_s, m_node, TestSupport::fake(u"fake-gemini-helper.mjs"_s),
                std::chrono::seconds(30), GeminiClient::accountEnvironment(root.filePath(name), project)));
            QVERIFY2(result, result ? "" : qPrintable(description(result.error())));
            QCOMPARE(result->size(), 1);
            QVERIFY2(result->at(0).name.contains(named), qPrintable(result->at(0).name));
            remaining << *result->at(0).remainingPercent;
        }
        // 0.25 and 0.75 come back as 25 and 75 in loop order; a repeated value would mean both
        // fetches had used one home.
        QCOMPARE(remaining, (QList<double>{25.0, 75.0}));
    }
};

QUOTAGLASS_REGISTER_TEST(AccountFetchTest)
#include "AccountFetchTest.moc"
