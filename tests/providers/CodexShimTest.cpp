// SPDX-License-Identifier: MIT
#include "CodexClient.h"

#include "ReadingsOutcome.h"
#include "TestSupport.h"

#include <QCoroTask>
#include <QSysInfo>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

// Fetches Codex readings through CodexClient from fake npm-style installs and checks which program
// really started, the platform binary or the node script. NpmLayout builds a package tree in a
// temporary folder, with at most one fault, and returns the path to give the client along with the
// canonical paths expected in the report. The fake program notes its start in the file named by
// FAKE_CODEX_STARTED, which the test reads after the fetch. initTestCase has to run first, because
// the layouts are built from the triple and platform package it sets.
struct Installation {
    QString executable;
    QString packageRoot;
    QString binary;
};

// npm's codex as each package manager lays it out: the package with its node script bin/codex.js,
// and the platform package holding the binary, both played by fake-codex-npm.
class NpmLayout {
public:
    NpmLayout(const QString &root, const QString &triple, const QString &platformPackage)
        : m_root(root), m_triple(triple), m_platformPackage(platformPackage)
    {
    }

    // kind must be one of the names compared below; any other leaves package empty, and the paths
    // built from it would start at the filesystem root. An empty fault gives a sound install.
    Installation make(const QString &kind, const QString &fault)
    {
        QString package;
        QString platformParent; // the node_modules folder holding the platform package, if any
        QString link;
        if (kind == "npm global"_L1) {
            package = m_root + u"/lib/node_modules/@openai/codex"_s;
            // Here the platform package is nested in codex's own node_modules; in a project it
            // lies beside codex instead.
            platformParent = package + u"/node_modules"_s;
            link = m_root + u"/bin/codex"_s;
        } else if (kind == "project"_L1) {
            package = m_root + u"/node_modules/@openai/codex"_s;
            platformParent = m_root + u"/node_modules"_s;
            link = m_root + u"/node_modules/.bin/codex"_s;
        } else if (kind == "own vendor folder"_L1) {
            package = m_root + u"/codex"_s;
        } else if (kind == "pnpm"_L1) {
            const QString store = m_root + u"/node_modules/.pnpm/@openai+codex@1.0.0/node_modules"_s;
            package = store + u"/@openai/codex"_s;
            // The platform package is codex's neighbour in the store only; the outer node_modules
            // gets just a link to codex.
            platformParent = store;
            TestSupport::writeFile(m_root + u"/node_modules/.modules.yaml"_s, "layoutVersion: 5\n");
            // QFile::link creates no folders, so the link's parent has to exist first.
            QDir().mkpath(m_root + u"/node_modules/@openai"_s);
            QDir().mkpath(package);
            QFile::link(package, m_root + u"/node_modules/@openai/codex"_s);
            link = m_root + u"/bin/codex"_s;
        } else if (kind == "bun"_L1) {
            package = m_root + u"/.bun/install/global/node_modules/@openai/codex"_s;
            platformParent = m_root + u"/.bun/install/global/node_modules"_s;
            link = m_root + u"/.bun/bin/codex"_s;
        } else if (kind == "vite-plus"_L1) {
            // The installId has to match the i-1 folder in the paths below.
            TestSupport::writeFile(m_root + u"/packages/@openai/codex.json"_s,
                                   R"({"name":"@openai/codex","installId":"i-1"})");
            package = m_root + u"/packages/@openai/codex/i-1/node_modules/@openai/codex"_s;
            platformParent = m_root + u"/packages/@openai/codex/i-1/node_modules"_s;
            link = m_root + u"/bin/codex"_s;
        }

        const QByteArray name = fault == "another package"_L1 ? "other-tool" : "@openai/codex";
        TestSupport::writeFile(package + u"/package.json"_s,
                               R"({"name":")" + name + R"(","version":"1.0.0"})");
        copyFake(package + u"/bin/codex.js"_s);
        // Without a platform package the binary lies in the package itself. For a project on
        // x86_64 it ends up in
        // node_modules/@openai/codex-linux-x64/vendor/x86_64-unknown-linux-musl/bin/codex.
        const QString vendor = platformParent.isEmpty()
                                   ? QString(package + u"/vendor"_s)
                                   : QString(platformParent + u'/' + m_platformPackage + u"/vendor"_s);
        if (!platformParent.isEmpty()) {
            // Once a package has an exports map, Node resolves only the subpaths listed there.
            // This one lists just ./x, so the package's package.json can't be resolved by name.
            const QByteArray exports = fault == "exports"_L1 ? R"(,"exports":{"./x":"./x.js"})" : "";
            TestSupport::writeFile(platformParent + u'/' + m_platformPackage + u"/package.json"_s,
                                   R"({"name":"@openai/codex","version":"1.0.0-linux")" + exports + "}");
        }
        const QString binary = vendor + u'/' + m_triple + u"/bin/codex"_s;
        if (fault != "no binary"_L1)
            copyFake(binary);
        // The file stays in place without its execute bit, so a check for existence alone would
        // miss this fault.
        if (fault == "binary not executable"_L1)
            QFile::setPermissions(binary, QFile::ReadOwner | QFile::WriteOwner);

        QString executable = package + u"/bin/codex.js"_s;
        if (!link.isEmpty()) {
            QDir().mkpath(QFileInfo(link).path());
            // The target is relative to the link's folder, for npm global
            // ../lib/node_modules/@openai/codex/bin/codex.js. For pnpm it runs through the link in
            // node_modules, so two links must be resolved to reach the store.
            QFile::link(QFileInfo(link).absoluteDir().relativeFilePath(
                            (kind == "pnpm"_L1 ? m_root + u"/node_modules/@openai/codex"_s : package) +
                            u"/bin/codex.js"_s),
                        link);
            executable = link;
        }
        // Canonical paths exist only for existing files, so they are taken last. With the fault
        // "no binary" the binary path is empty, which does no harm because that row expects the
        // script.
        return {executable, QFileInfo(package).canonicalFilePath(), QFileInfo(binary).canonicalFilePath()};
    }

private:
    static void copyFake(const QString &path)
    {
        QDir().mkpath(QFileInfo(path).path());
        // QFile::copy carries the permissions over, so the copy is as executable as the fake.
        // QVERIFY returns from this helper only: after a failed copy make goes on, with the test
        // already marked as failed.
        QVERIFY(QFile::copy(TestSupport::fake(u"fake-codex-npm"_s), path));
    }

    QString m_root;
    QString m_triple;
    QString m_platformPackage;
};

} // namespace

class CodexShimTest : public QObject {
    Q_OBJECT

    QString m_triple;
    QString m_platformPackage;

private Q_SLOTS:
    void initTestCase()
    {
        const QString architecture = QSysInfo::buildCpuArchitecture();
        if (architecture == "x86_64"_L1) {
            m_triple = u"x86_64-unknown-linux-musl"_s;
            m_platformPackage = u"@openai/codex-linux-x64"_s;
        } else if (architecture == "arm64"_L1) {
            m_triple = u"aarch64-unknown-linux-musl"_s;
            m_platformPackage = u"@openai/codex-linux-arm64"_s;
        } else {
            // A skip in initTestCase skips all tests of the class, so no layout is built with an
            // empty triple.
            QSKIP("codex has no npm binary for this architecture");
        }
    }

    // Runs after each data row, so a leftover child is blamed on the row that started it.
    void cleanup() { QVERIFY2(TestSupport::noChildLeft(), "a codex child outlived its request"); }

    // What starts for the `codex` found, and with which of the variables the script gives its binary.
    void platformBinaryStartsInsteadOfTheScript_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("fault");
        // Written as NAME=value and set only while the row's fetch runs; empty sets nothing.
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QString>("manager"); // empty: the script itself runs
        QTest::newRow("npm -g") << u"npm global"_s << QString() << QByteArray() << u"npm"_s;
        QTest::newRow("a project's node_modules") << u"project"_s << QString() << QByteArray() << u"npm"_s;
        QTest::newRow("the package's own vendor folder, named in the settings")
            << u"own vendor folder"_s << QString() << QByteArray() << u"npm"_s;
        QTest::newRow("pnpm") << u"pnpm"_s << QString() << QByteArray() << u"pnpm"_s;
        QTest::newRow("bun") << u"bun"_s << QString() << QByteArray() << u"bun"_s;
        QTest::newRow("vite-plus") << u"vite-plus"_s << QString() << QByteArray() << u"vite-plus"_s;
        // The layout is npm's, yet the user agent decides: it begins with bun, so bun is expected.
        QTest::newRow("bun's user agent")
            << u"npm global"_s << QString() << QByteArray("npm_config_user_agent=bun/1.2.0 npm/? node/v22")
            << u"bun"_s;
        // The inherited pnpm mark must not reach the binary: the expected report has npm=1 and an
        // empty pnpm.
        QTest::newRow("another manager's variable goes")
            << u"npm global"_s << QString() << QByteArray("CODEX_MANAGED_BY_PNPM=1") << u"npm"_s;
        // From here on the rows expect the fallback: whatever makes the binary unusable or
        // doubtful, the script found is started unchanged.
        QTest::newRow("no binary") << u"npm global"_s << u"no binary"_s << QByteArray() << QString();
        QTest::newRow("binary not executable")
            << u"npm global"_s << u"binary not executable"_s << QByteArray() << QString();
        QTest::newRow("platform package with exports")
            << u"project"_s << u"exports"_s << QByteArray() << QString();
        // NODE_PATH adds folders to node's package lookup, so the script runs although the tree
        // itself is sound.
        QTest::newRow("NODE_PATH set")
            << u"npm global"_s << QString() << QByteArray("NODE_PATH=/opt/node") << QString();
        QTest::newRow("another package's codex.js")
            << u"npm global"_s << u"another package"_s << QByteArray() << QString();
    }

    void platformBinaryStartsInsteadOfTheScript()
    {
        QFETCH(QString, layout);
        QFETCH(QString, fault);
        QFETCH(QByteArray, variable);
        QFETCH(QString, manager);
        QTemporaryDir dir;
        const Installation installation =
            NpmLayout(dir.path(), m_triple, m_platformPackage).make(layout, fault);
        const QString started = dir.filePath(u"started"_s);
        qputenv("FAKE_CODEX_STARTED", QFile::encodeName(started));
        // An empty variable gives -1, so nothing is set or unset for that row.
        const qsizetype equals = variable.indexOf('=');
        if (equals > 0)
            qputenv(variable.left(equals).constData(), variable.mid(equals + 1));

        const QString shown = outcome(QCoro::waitFor(CodexClient::fetch(installation.executable)));
        // Both variables are removed before the first QCOMPARE, which returns on failure and would
        // otherwise leave them to later rows.
        if (equals > 0)
            qunsetenv(variable.left(equals).constData());
        qunsetenv("FAKE_CODEX_STARTED");
        // The readings are the same whichever program ran; only the start report below tells them
        // apart.
        QCOMPARE(shown, u"codex-primary 75, codex-secondary 40"_s);

        QString expected;
        if (manager.isEmpty()) {
            // The script gets none of the manager marks and no root, as it works them out for its
            // binary itself.
            expected =
                u"script %1 app-server -c features.plugins=false --listen stdio:// npm= bun= pnpm= vite-plus= root="_s
                    .arg(installation.executable);
        } else {
            expected = u"binary %1 app-server -c features.plugins=false --listen stdio://"_s.arg(
                installation.binary);
            // The order has to follow the fake's report. For bun this adds " npm= bun=1 pnpm=
            // vite-plus=".
            for (const QString &name : {u"npm"_s, u"bun"_s, u"pnpm"_s, u"vite-plus"_s})
                expected += u' ' + name + u'=' + (name == manager ? u"1"_s : QString());
            expected += u" root="_s + installation.packageRoot;
        }
        QCOMPARE(QString::fromLocal8Bit(TestSupport::readAll(started)).trimmed(), expected);
    }
};

QUOTAGLASS_REGISTER_TEST(CodexShimTest)
#include "CodexShimTest.moc"
