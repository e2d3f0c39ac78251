// SPDX-License-Identifier: MIT
// `quotaglass antigravity connect` killed at random moments: the CLI's settings file is always
// the old or the new content, never empty or partial, and a backup, once made, is a full copy.
#include "TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace Qt::StringLiterals;

class InstallInterruptedTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void settingsSurviveAKillAtAnyMoment()
    {
        QTemporaryDir home;
        const QString settingsDir = home.filePath(u".gemini/antigravity-cli"_s);
        const QString settings = settingsDir + u"/settings.json"_s;
        QDir().mkpath(settingsDir);
        // Large enough that writing it takes a moment, so kills land inside the writes too.
        QByteArray original = R"({"theme":"dark","history":[)";
        for (int i = 0; i < 20000; ++i)
            original += (i ? ","_ba : QByteArray()) + QByteArray::number(i);
        original += "]}";

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"HOME"_s, home.path());
        environment.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
        environment.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
        // Whether the program ran to its end with success.
        const auto connect = [&](int killAfterMicroseconds) {
            QProcess process;
            process.setProcessEnvironment(environment);
            process.start(QString::fromLocal8Bit(qgetenv("QUOTAGLASS_BINARY")),
                          {u"antigravity"_s, u"connect"_s});
            if (!process.waitForStarted())
                return false;
            if (killAfterMicroseconds >= 0) {
                QTest::qSleep(killAfterMicroseconds / 1000);
                ::kill(pid_t(process.processId()), SIGKILL);
            }
            process.waitForFinished();
            return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        };
        const auto reset = [&] {
            QDir folder(settingsDir);
            for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden))
                folder.remove(name);
            QFile file(settings);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(original);
        };

        reset();
        QVERIFY(connect(-1));
        const QByteArray connected = TestSupport::readAll(settings);
        QVERIFY(connected.contains("statusline-bridge.sh"));

        const int rounds = 150;
        int unchanged = 0, replaced = 0, backups = 0;
        for (int round = 0; round < rounds; ++round) {
            reset();
            connect(int(QRandomGenerator::global()->bounded(60'000)));
            const QByteArray now = TestSupport::readAll(settings);
            QVERIFY2(now == original || now == connected,
                     qPrintable(u"round %1: a partial settings file"_s.arg(round)));
            (now == original ? unchanged : replaced)++;
            for (const QString &name :
                 QDir(settingsDir).entryList({u"settings.json.quotaglass-backup-*"_s})) {
                QCOMPARE(TestSupport::readAll(settingsDir + u'/' + name), original);
                ++backups;
            }
        }
        qInfo("%d rounds: %d left the old file, %d the new one; %d backups, all whole", rounds, unchanged,
              replaced, backups);

        // What killed writes left behind goes with the next whole connect, whatever state they
        // left: connected or not, with a backup of this very second or without. One killed writer's
        // temporary is there for certain, whatever the kills above hit.
        reset();
        for (int round = 0; round < 30; ++round)
            connect(int(QRandomGenerator::global()->bounded(60'000)));
        TestSupport::writeFile(settingsDir + u"/.settings.json.tmp-k1ll3d"_s, "partial");
        const QStringList temporaries{u".settings.json*.tmp-*"_s};
        const int left = int(QDir(settingsDir).entryList(temporaries, QDir::Files | QDir::Hidden).size());
        QVERIFY(connect(-1));
        QCOMPARE(TestSupport::readAll(settings), connected);
        QCOMPARE(QDir(settingsDir).entryList(temporaries, QDir::Files | QDir::Hidden), QStringList());
        qInfo("%d temporaries left by killed writes, none after the next connect", left);
    }
};

QUOTAGLASS_REGISTER_TEST(InstallInterruptedTest)
#include "InstallInterruptedTest.moc"
