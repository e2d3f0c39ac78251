// SPDX-License-Identifier: MIT
#include "AppPaths.h"

#include "TestSupport.h"

#include <QSettings>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

// Checks the data folder and the preferences file that AppPaths derives from the environment. Each
// test points HOME or an XDG variable at a temporary folder, asks AppPaths for the path and puts
// the variables back. Only then does it compare, because a failed QCOMPARE returns from the test
// at once and would leave the changed environment to later tests.
class AppPathsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void dataFolder_data()
    {
        QTest::addColumn<QString>("dataHome");
        QTest::addColumn<QString>("dataFolder");
        // A null QString stands for an unset variable, and HOME in the expected text is replaced
        // by the temporary folder.
        QTest::newRow("unset") << QString() << u"HOME/.local/share/Quotaglass"_s;
        QTest::newRow("relative") << u"data"_s << u"HOME/.local/share/Quotaglass"_s;
        // The doubled and trailing slashes go: `/srv//data/` becomes `/srv/data` before the
        // program's folder is added.
        QTest::newRow("absolute, untidy") << u"/srv//data/"_s << u"/srv/data/Quotaglass"_s;
    }

    void dataFolder()
    {
        QFETCH(QString, dataHome);
        QFETCH(QString, dataFolder);
        QTemporaryDir dir;
        const QByteArray home = qgetenv("HOME"), savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("HOME", QFile::encodeName(dir.path()));
        if (dataHome.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", dataHome.toUtf8());
        const QString data = AppPaths::dataFolder();
        qputenv("HOME", home);
        qputenv("XDG_DATA_HOME", savedDataHome);
        QCOMPARE(data, QString(dataFolder).replace(u"HOME"_s, dir.path()));
    }

    // QSettings fixes its folder at its first use in a process, so this is compared once.
    void preferencesFileIsTheOneQSettingsOpens()
    {
        QTemporaryDir dir;
        const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(u"config"_s)));
        // QSettings builds its default path from these two names, so they must be set before the
        // QSettings object below is made.
        QCoreApplication::setOrganizationName(u"Quotaglass"_s);
        QCoreApplication::setApplicationName(u"Quotaglass"_s);
        const QString preferences = QSettings().fileName();
        const QString ours = AppPaths::preferencesFile();
        qputenv("XDG_CONFIG_HOME", configHome);
        QCOMPARE(ours, dir.filePath(u"config/Quotaglass/Quotaglass.conf"_s));
        QCOMPARE(ours, preferences);
    }
};

QUOTAGLASS_REGISTER_TEST(AppPathsTest)
#include "AppPathsTest.moc"
