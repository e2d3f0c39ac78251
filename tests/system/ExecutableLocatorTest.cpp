// SPDX-License-Identifier: MIT
#include "ExecutableLocator.h"

#include "TestSupport.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

// Checks how ExecutableLocator builds the PATH for child programs and finds a tool on it. Every
// test gets a scratch home, fills it with small scripts and folders, sets PATH or a configured
// path, and compares what the locator answers. This list is the expected start of that PATH: order
// matters, as the tests compare it entry by entry and expect version folders and inherited entries
// after it.
QStringList fixedDirectories(const QString &home)
{
    return {home + u"/.local/bin"_s,
            home + u"/.npm-global/bin"_s,
            home + u"/.bun/bin"_s,
            home + u"/.volta/bin"_s,
            home + u"/.asdf/shims"_s,
            home + u"/.local/share/mise/shims"_s,
            u"/opt/homebrew/bin"_s,
            u"/opt/homebrew/opt/node/bin"_s,
            u"/usr/local/bin"_s,
            u"/usr/bin"_s,
            u"/bin"_s};
}

} // namespace

// QTest calls init() and cleanup() around each test function and each data row, so no row sees the
// files, PATH or settings of another.
class ExecutableLocatorTest : public QObject {
    Q_OBJECT

    std::optional<TestSupport::ScratchHome> m_home;
    QString m_savedCurrent;

    QString home() const { return m_home->path(); }
    // Settings kept in one file in the scratch home. Two objects from the same test share that
    // file, so a later call also clears what an earlier object would read; use the first before
    // asking for the second.
    std::unique_ptr<QSettings> settings(const QVariantMap &values)
    {
        auto result = std::make_unique<QSettings>(home() + u"/settings.ini"_s, QSettings::IniFormat);
        result->clear();
        for (auto it = values.begin(); it != values.end(); ++it)
            result->setValue(it.key(), it.value());
        return result;
    }

private Q_SLOTS:
    void initTestCase() { m_savedCurrent = QDir::currentPath(); }

    void init() { m_home.emplace(); }

    void cleanup()
    {
        // relativePathsAreNeverUsed() moves into the scratch home, so the process has to leave it
        // before the reset deletes that folder.
        QDir::setCurrent(m_savedCurrent);
        m_home.reset();
    }

    void inheritedPathIsAppendedWithoutRepeats()
    {
        // Splits into `/usr/bin`, an empty entry, `/custom/bin` and another empty entry. The first
        // is already among the fixed directories and the empty ones are dropped, so only
        // `/custom/bin` is added.
        qputenv("PATH", "/usr/bin::/custom/bin:");
        const QStringList path = ExecutableLocator::environment().value(u"PATH"_s).split(u':');
        QCOMPARE(path, fixedDirectories(home()) << u"/custom/bin"_s);

        // Exact text comparison: a trailing separator makes another entry.
        qputenv("PATH", "/usr/bin/:/bin");
        // `/bin` is a repeat and goes, while `/usr/bin/` differs from the fixed `/usr/bin` by its
        // slash and is therefore appended last.
        QCOMPARE(ExecutableLocator::environment().value(u"PATH"_s).split(u':').last(), u"/usr/bin/"_s);
    }

    void missingPathStillGivesFixedDirectories()
    {
        qunsetenv("PATH");
        // With PATH unset there is nothing to append, so the fixed directories must be the whole
        // value, with HOME still passed on beside it.
        const QProcessEnvironment environment = ExecutableLocator::environment();
        QVERIFY(environment.contains(u"PATH"_s));
        QCOMPARE(environment.value(u"PATH"_s).split(u':'), fixedDirectories(home()));
        QCOMPARE(environment.value(u"HOME"_s), home());
    }

    // Version managers keep each version in a folder of its own. Only version folders holding a
    // `bin` folder may add an entry; the stray file and the root that is itself a file must be
    // passed over without harm.
    void versionRootsAreListedAfresh()
    {
        const QString nvm = home() + u"/.nvm/versions/node"_s;
        QDir().mkpath(nvm + u"/v20.1.0/bin"_s);
        QDir().mkpath(nvm + u"/.hidden/bin"_s);
        QDir().mkpath(nvm + u"/v18.0.0"_s); // no bin folder
        TestSupport::writeScript(nvm + u"/README"_s, false);
        TestSupport::writeScript(home() + u"/.local/share/fnm/node-versions"_s,
                                 false); // a file, not a folder
        QDir().mkpath(home() + u"/.local/share/mise/installs/node/22/bin"_s);

        QStringList path = ExecutableLocator::environment().value(u"PATH"_s).split(u':');
        const QStringList fixed = fixedDirectories(home());
        QCOMPARE(path.mid(0, fixed.size()), fixed);
        // The version folders follow the fixed directories directly: two from nvm, then one from
        // mise.
        const QStringList versions = path.mid(fixed.size(), 3);
        // Compared as a set, since the order of versions within one root is not part of what is
        // checked; the order of the roots is.
        QCOMPARE(QSet<QString>(versions.begin(), versions.begin() + 2),
                 QSet<QString>({nvm + u"/v20.1.0/bin"_s, nvm + u"/.hidden/bin"_s}));
        QCOMPARE(versions.last(), home() + u"/.local/share/mise/installs/node/22/bin"_s);
        QCOMPARE(path.size(), fixed.size() + 3);

        // A version installed while the program runs is seen on the next read.
        QDir().mkpath(home() + u"/.asdf/installs/nodejs/21/bin"_s);
        path = ExecutableLocator::environment().value(u"PATH"_s).split(u':');
        // With 11 fixed directories, the nvm versions take indexes 11 and 12 and the new asdf
        // folder takes 13, which puts it ahead of the mise one.
        QCOMPARE(path.at(fixed.size() + 2), home() + u"/.asdf/installs/nodejs/21/bin"_s);
    }

    // A configured path is either used or refuses the search: when it cannot run, the result is
    // empty even though a working `codex` sits in `.local/bin`. Only an empty setting starts the
    // search.
    void configuredPaths_data()
    {
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("expected");
        QTest::newRow("tilde") << u"~/tools/codex"_s << u"HOME/tools/codex"_s;
        QTest::newRow("absolute") << u"HOME/tools/codex"_s << u"HOME/tools/codex"_s;
        QTest::newRow("missing hides the installed one") << u"/nonexistent/codex"_s << QString();
        QTest::newRow("not executable") << u"HOME/tools/plain"_s << QString();
        QTest::newRow("a folder") << u"~/tools"_s << QString();
        // The leading space is not trimmed, so the text no longer begins with a tilde and names no
        // absolute path.
        QTest::newRow("spaces are kept") << u" ~/tools/codex"_s << QString();
        QTest::newRow("empty means search") << QString() << u"HOME/.local/bin/codex"_s;
    }

    void configuredPaths()
    {
        QFETCH(QString, configured);
        QFETCH(QString, expected);
        // Both tools exist in both places, so a result from `tools` can be told from one found by
        // searching `.local/bin`.
        TestSupport::writeScript(home() + u"/tools/codex"_s, true);
        TestSupport::writeScript(home() + u"/tools/gemini"_s, true);
        TestSupport::writeScript(home() + u"/tools/plain"_s, false);
        TestSupport::writeScript(home() + u"/.local/bin/codex"_s, true);
        TestSupport::writeScript(home() + u"/.local/bin/gemini"_s, true);
        configured.replace(u"HOME"_s, home());
        expected.replace(u"HOME"_s, home());

        auto codexSettings = settings({{u"codexExecutable"_s, configured}});
        QCOMPARE(
            ExecutableLocator::find(u"codex"_s, *codexSettings, u"codexExecutable"_s).value_or(QString()),
            expected);
        // The same row is run for the second tool by swapping the name in the setting and in the
        // expected path, which shows that the rules do not depend on the tool.
        auto geminiSettings =
            settings({{u"geminiExecutable"_s, configured.replace(u"codex"_s, u"gemini"_s)}});
        QCOMPARE(
            ExecutableLocator::find(u"gemini"_s, *geminiSettings, u"geminiExecutable"_s).value_or(QString()),
            expected.replace(u"codex"_s, u"gemini"_s));
    }

    void searchSkipsWhatCannotRun()
    {
        // Two earlier directories hold a `codex` that cannot be run, a folder and a file without
        // the execute bit. The search has to go past both and reach the inherited PATH entry.
        QDir().mkpath(home() + u"/.local/bin/codex"_s); // a folder of that name
        TestSupport::writeScript(home() + u"/.npm-global/bin/codex"_s, false);
        TestSupport::writeScript(home() + u"/custom/codex"_s, true);
        qputenv("PATH", QFile::encodeName(home() + u"/custom"_s));
        auto empty = settings({});
        QCOMPARE(ExecutableLocator::find(u"codex"_s, *empty, u"codexExecutable"_s).value_or(QString()),
                 home() + u"/custom/codex"_s);
        // No `gemini` was written to the scratch home, but the fixed directories outside it are
        // real, so this expects a machine with none installed there.
        QCOMPARE(ExecutableLocator::find(u"gemini"_s, *empty, u"geminiExecutable"_s), std::nullopt);
    }

    // The first two rows vary PATH with nothing configured and still find the absolute entry. The
    // last two configure a relative name, which gives no result rather than a search.
    void relativePathsAreNeverUsed_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("expected");
        QTest::newRow("current folder") << "."_ba << QString() << u"HOME/custom/codex"_s;
        QTest::newRow("relative folder") << "bin:./bin"_ba << QString() << u"HOME/custom/codex"_s;
        QTest::newRow("configured name") << QByteArray() << u"codex"_s << QString();
        QTest::newRow("configured relative path") << QByteArray() << u"./bin/codex"_s << QString();
    }

    void relativePathsAreNeverUsed()
    {
        // Tools sit in the folder the program was started from; only the absolute entry counts.
        QFETCH(QByteArray, path);
        QFETCH(QString, configured);
        QFETCH(QString, expected);
        TestSupport::writeScript(home() + u"/codex"_s, true);
        TestSupport::writeScript(home() + u"/bin/codex"_s, true);
        TestSupport::writeScript(home() + u"/custom/codex"_s, true);
        // From here `.` would reach `codex` in the home and `bin` or `./bin` the one in `bin`, so
        // a relative entry that slipped through would have something to find.
        QVERIFY(QDir::setCurrent(home()));
        // For the second row this gives `bin:./bin:` and the custom folder; for an empty path it
        // starts with a bare colon. In each row only the custom folder may survive.
        qputenv("PATH", path + ':' + QFile::encodeName(home() + u"/custom"_s));

        const QStringList entries = ExecutableLocator::environment().value(u"PATH"_s).split(u':');
        QCOMPARE(entries, fixedDirectories(home()) << home() + u"/custom"_s);
        auto codexSettings = settings({{u"codexExecutable"_s, configured}});
        QCOMPARE(
            ExecutableLocator::find(u"codex"_s, *codexSettings, u"codexExecutable"_s).value_or(QString()),
            expected.replace(u"HOME"_s, home()));
    }

    void tildeForms_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("lone") << u"~"_s << u"HOME"_s;
        QTest::newRow("home") << u"~/bin/codex"_s << u"HOME/bin/codex"_s;
        // Another user's home comes from the system's accounts and not from HOME, so this row
        // relies on root living in `/root`.
        QTest::newRow("user") << u"~root/bin"_s << u"/root/bin"_s;
        // A name that belongs to no user leaves the text as it was, and so does a tilde that is
        // not the first character.
        QTest::newRow("unknown user") << u"~nobody-here-at-all/x"_s << u"~nobody-here-at-all/x"_s;
        QTest::newRow("inner tilde") << u"/opt/~/x"_s << u"/opt/~/x"_s;
    }

    void tildeForms()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(ExecutableLocator::expandTilde(path), expected.replace(u"HOME"_s, home()));
    }
};

QUOTAGLASS_REGISTER_TEST(ExecutableLocatorTest)
#include "ExecutableLocatorTest.moc"
