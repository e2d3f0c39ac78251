// SPDX-License-Identifier: MIT
// The real program on the private bus, under a throw-away HOME: a panel finds its item, and the
// menu's "Ukončit" ends it.
#include "FakeWatcher.h"
#include "ItemReader.h"
#include "MenuReader.h"
#include "TrayFixture.h"

#include "TestSupport.h"

#include <QProcess>

// Runs the built program as a separate process and plays the desktop's side itself. The order
// matters: the settings file is written first, the watcher stands ready before the program starts,
// and the name the program registers there is what ItemReader and MenuReader use to question it,
// over the watcher's own connection.
class TrayProcessTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aPanelReadsTheItemAndQuitsTheProgram()
    {
        QTemporaryDir root;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The XDG variables take precedence over HOME, so inherited ones would still lead to the
        // real user's files if HOME alone were moved.
        for (const char *folder :
             {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
            const QString path = root.filePath(QString::fromLatin1(folder));
            QDir().mkpath(path);
            environment.insert(QString::fromLatin1(folder), path);
        }
        // This folder is not created, so a lookup through PATH finds no tools.
        environment.insert(u"PATH"_s, root.filePath(u"bin"_s));
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        {
            // The inner scope destroys this object, which writes the file out before the program
            // starts and reads it.
            QSettings settings(root.filePath(u"XDG_CONFIG_HOME/Quotaglass/Quotaglass.conf"_s),
                               QSettings::IniFormat);
            settings.setValue(u"firebaseAnalyticsConsent"_s, false);
            settings.setValue(u"firebaseCrashlyticsConsent"_s, false);
            settings.setValue(u"launchAtLoginRequested"_s, false);
        }

        FakeWatcher desktop(u"panel"_s, true);
        QProcess quotaglass;
        quotaglass.setProcessEnvironment(environment);
        quotaglass.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        quotaglass.start(qEnvironmentVariable("QUOTAGLASS_BINARY"), QStringList{});
        QVERIFY(quotaglass.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(desktop.items().size(), 1, 30000);
        const QString name = desktop.items().constFirst();
        QVERIFY(name.startsWith(u"org.kde.StatusNotifierItem-%1-"_s.arg(quotaglass.processId())));

        ItemReader item(name, desktop.connection());
        QCOMPARE(item.read(u"Title"_s).value.toString(), u"Quotaglass"_s);
        QVERIFY(item.read(u"XAyatanaLabel"_s).value.toString().startsWith(u"C "_s));
        MenuReader menu(name, desktop.connection());
        const int quit = menu.entry(u"Ukončit"_s).id;
        // Id 0 belongs to the menu's root, so a real entry has a higher one.
        QVERIFY(quit > 0);
        QCOMPARE(menu.click(quit).type(), QDBusMessage::ReplyMessage);
        QVERIFY(quotaglass.waitForFinished(20000));
        QCOMPARE(quotaglass.exitStatus(), QProcess::NormalExit);
        QCOMPARE(quotaglass.exitCode(), 0);
        QTRY_VERIFY(desktop.items().isEmpty());
    }
};

QUOTAGLASS_REGISTER_TEST(TrayProcessTest)
#include "TrayProcessTest.moc"
