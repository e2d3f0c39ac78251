// SPDX-License-Identifier: MIT
#include "AppPaths.h"
#include "LaunchAtLoginController.h"
#include "XdgAutostartService.h"

#include "TestSupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

// A scripted service: the status it reports, and what register and unregister do to it.
struct ScriptedService : LoginItemManaging {
    // Tests also set this directly, to play a change made outside the application.
    LoginItemStatus current = LoginItemStatus::notRegistered;
    LoginItemStatus afterRegister = LoginItemStatus::enabled;
    LoginItemStatus afterUnregister = LoginItemStatus::notRegistered;
    // While set, both register and unregister fail with this text and leave the status as it was.
    std::optional<QString> failure;
    int registers = 0, unregisters = 0, opened = 0;

    LoginItemStatus status() const override { return current; }
    std::expected<void, QString> registerItem() override
    {
        // Counted before the failure check, so a failed attempt counts too.
        ++registers;
        if (failure)
            return std::unexpected(*failure);
        current = afterRegister;
        return {};
    }
    std::expected<void, QString> unregisterItem() override
    {
        ++unregisters;
        if (failure)
            return std::unexpected(*failure);
        current = afterUnregister;
        return {};
    }
    void openSystemSettings() override { ++opened; }
};

} // namespace

// Tests the controller against the scripted service and a settings file in a temporary folder.
// Each test builds its controller with controller(), acts on it, then compares the stored
// preference, the calls the service counted and the messages shown.
class LaunchAtLoginControllerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QSettings> m_settings;
    // Not owned: it points into the service held by the controller made last, and is valid only
    // while that controller lives.
    ScriptedService *m_service = nullptr;

    std::unique_ptr<LaunchAtLoginController> controller(LoginItemStatus initial)
    {
        auto service = std::make_unique<ScriptedService>();
        service->current = initial;
        // The pointer is taken before the move, since the unique_ptr is empty afterwards; the
        // object itself stays where it is.
        m_service = service.get();
        return std::make_unique<LaunchAtLoginController>(std::move(service), *m_settings);
    }

private Q_SLOTS:
    // A new folder for each test means no preference is stored yet, which is what the first-start
    // test depends on.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_settings = std::make_unique<QSettings>(m_dir->filePath(u"Quotaglass.conf"_s), QSettings::IniFormat);
    }

    // Settings write what is still pending when they go, so they go before their folder.
    void cleanup()
    {
        m_settings.reset();
        m_dir.reset();
    }

    // With no stored preference, applying the default stores true and registers exactly once.
    void firstStartSwitchesItOn()
    {
        auto login = controller(LoginItemStatus::notRegistered);
        login->applyDefaultIfNeeded();
        QCOMPARE(m_settings->value(LaunchAtLoginController::preferenceKey).toBool(), true);
        QCOMPARE(m_service->registers, 1);
        QCOMPARE(login->status(), LoginItemStatus::enabled);
        QCOMPARE(login->errorMessage(), std::nullopt);
        QCOMPARE(login->statusMessage(),
                 u"Zapnuto — Quotaglass se spustí v systémové liště po přihlášení."_s);
    }

    // A stored preference, even false, means the default was already settled, so nothing is
    // registered or unregistered. isRequested() follows the service: it is true here although the
    // preference says false.
    void laterStartsOnlyReadTheStatus()
    {
        m_settings->setValue(LaunchAtLoginController::preferenceKey, false);
        auto login = controller(LoginItemStatus::notRegistered);
        // Changed after the controller was built, so the test passes only if the status is read
        // again later.
        m_service->current = LoginItemStatus::requiresApproval;
        login->applyDefaultIfNeeded();
        // Neither count can be negative, so a sum of zero proves both are zero.
        QCOMPARE(m_service->registers + m_service->unregisters, 0);
        QCOMPARE(login->status(), LoginItemStatus::requiresApproval);
        QVERIFY(login->isRequested());
        QVERIFY(login->needsApproval());
    }

    void switching_data()
    {
        QTest::addColumn<int>("initial");
        QTest::addColumn<bool>("enable");
        // The status the service reports after a successful call, whichever way the switch goes.
        QTest::addColumn<int>("after");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<int>("registers");
        QTest::addColumn<int>("unregisters");
        QTest::addColumn<QString>("message");
        const int off = int(LoginItemStatus::notRegistered), on = int(LoginItemStatus::enabled),
                  approval = int(LoginItemStatus::requiresApproval), missing = int(LoginItemStatus::notFound);
        // Waiting for approval already counts as requested, so switching on makes no call and
        // leaves no message.
        QTest::newRow("already awaiting approval")
            << approval << true << on << QString() << 0 << 0 << QString();
        // The call succeeds but the status read afterwards is still not found, and that is
        // reported as an error. Success of the call alone is not enough.
        QTest::newRow("register, still not found")
            << off << true << missing << QString() << 1 << 0
            << u"Systém automatické spuštění nepovolil. Spusť nainstalovanou aplikaci a zkus to znovu."_s;
        // The service's own text follows a fixed prefix. The "on" in the third column never takes
        // effect, because a failed call does not change the status.
        QTest::newRow("register fails") << off << true << on << u"Operation not permitted"_s << 1 << 0
                                        << u"Automatické spouštění: Operation not permitted"_s;
        QTest::newRow("off while off") << off << false << off << QString() << 0 << 0 << QString();
        // Unregistering returns success but the service still reports enabled, so the user is told
        // that switching off is not confirmed.
        QTest::newRow("off, not confirmed")
            << on << false << on << QString() << 0 << 1
            << u"Systém zatím nepotvrdil vypnutí. Zkontroluj složku automatického spouštění."_s;
        // Awaiting approval is a registered state, so switching off needs one real unregister
        // call.
        QTest::newRow("off") << approval << false << off << QString() << 0 << 1 << QString();
    }

    void switching()
    {
        QFETCH(int, initial);
        QFETCH(bool, enable);
        QFETCH(int, after);
        QFETCH(QString, failure);
        QFETCH(int, registers);
        QFETCH(int, unregisters);
        QFETCH(QString, message);
        auto login = controller(LoginItemStatus(initial));
        // Both directions get the same value; only the one that is called uses it.
        m_service->afterRegister = m_service->afterUnregister = LoginItemStatus(after);
        // An empty text in the table stands for a call that succeeds, so failure must stay unset
        // then.
        if (!failure.isEmpty())
            m_service->failure = failure;
        login->setEnabled(enable);
        // The preference keeps what the user asked for, even if the service refused: the "register
        // fails" row still stores true.
        QCOMPARE(m_settings->value(LaunchAtLoginController::preferenceKey).toBool(), enable);
        QCOMPARE(m_service->registers, registers);
        QCOMPARE(m_service->unregisters, unregisters);
        // No message compares as an empty string, which is how the rows without an error are
        // written.
        QCOMPARE(login->errorMessage().value_or(QString()), message);
    }

    // Statuses are given as plain numbers so that one the controller does not know can be passed
    // as well. Of these rows only the one awaiting approval counts as requested.
    void statusTexts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("requested");
        QTest::newRow("off") << 0 << u"Vypnuto — automatické spuštění není registrované."_s << false;
        QTest::newRow("approval")
            << 2 << u"Čeká na povolení — automatické spuštění je vypnuté v nastavení plochy."_s << true;
        QTest::newRow("not found")
            << 3 << u"Systém nenašel aplikaci. Nainstaluj Quotaglass a spusť ji z instalace."_s << false;
        // The value 7 gets the fallback text and counts as not requested.
        QTest::newRow("unknown") << 7 << u"Stav automatického spuštění se nepodařilo zjistit."_s << false;
    }

    void statusTexts()
    {
        QFETCH(int, status);
        QFETCH(QString, text);
        QFETCH(bool, requested);
        auto login = controller(LoginItemStatus(status));
        QCOMPARE(login->statusMessage(), text);
        QCOMPARE(login->isRequested(), requested);
    }

    void approvalGivenOutsideClearsTheMessage()
    {
        auto login = controller(LoginItemStatus::enabled);
        // Unregistering will succeed yet leave the item awaiting approval instead of off, which
        // produces the error message checked next.
        m_service->afterUnregister = LoginItemStatus::requiresApproval;
        login->setEnabled(false);
        QVERIFY(login->errorMessage());
        login->refreshStatus(); // same status: the message stays
        QVERIFY(login->errorMessage());
        // The status now changes without a call through the controller, as when the user allows
        // the item in the desktop's settings. The refresh sees a status other than the last one
        // and drops the old message.
        m_service->current = LoginItemStatus::enabled;
        login->refreshStatus();
        QCOMPARE(login->errorMessage(), std::nullopt);
        login->openSystemSettings();
        QCOMPARE(m_service->opened, 1);
    }
};

// Tests the service on real files. Every test points the configuration folder into a temporary
// one, makes a small program there, registers it and reads back the desktop entry or the status
// the service derives from it.
class XdgAutostartServiceTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

    // The name may contain folders, which are created first. The file is a real script its owner
    // may execute, so the registered path leads to something that exists.
    QString makeProgram(const QString &name)
    {
        const QString path = m_dir->filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("#!/bin/sh\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // A missing entry and an empty one both read as an empty array.
    static QByteArray entry()
    {
        QFile file(AppPaths::autostartEntry());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        // AppPaths::autostartEntry() follows this variable, so it must be set before a service
        // registers anything; otherwise the test would write to the user's own autostart folder.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir->filePath(u"config"_s)));
    }

    void registerAndUnregister()
    {
        XdgAutostartService service(makeProgram(u"bin/quotaglass"_s));
        QCOMPARE(service.status(), LoginItemStatus::notRegistered);
        QVERIFY(service.registerItem().has_value());
        QCOMPARE(AppPaths::autostartEntry(),
                 m_dir->filePath(u"config/autostart/dev.quotaglass.Quotaglass.desktop"_s));
        QCOMPARE(service.status(), LoginItemStatus::enabled);
        // The newlines on both sides make this match a whole line, not part of a longer key or
        // value.
        QVERIFY(entry().contains("\nX-GNOME-Autostart-enabled=true\n"));
        QVERIFY(entry().contains("\nName=Quotaglass\n"));
        QVERIFY(entry().contains("\nIcon=dev.quotaglass.Quotaglass\n"));
        QVERIFY(service.unregisterItem().has_value());
        QCOMPARE(service.status(), LoginItemStatus::notRegistered);
        // Unregistering again, with no entry left, still counts as success.
        QVERIFY(service.unregisterItem().has_value());
    }

    void statuses_data()
    {
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<bool>("programExists");
        QTest::addColumn<int>("expected");
        QTest::newRow("enabled") << QByteArray() << true << int(LoginItemStatus::enabled);
        // An entry that is there but disabled reads as awaiting approval, not as off. The same
        // holds for the desktop's own switch in the next row.
        QTest::newRow("hidden") << QByteArray("Hidden=true\n") << true
                                << int(LoginItemStatus::requiresApproval);
        QTest::newRow("switched off in the desktop") << QByteArray("X-GNOME-Autostart-enabled=false\n")
                                                     << true << int(LoginItemStatus::requiresApproval);
        // The entry stays in place here; only the program it names is removed.
        QTest::newRow("program gone") << QByteArray() << false << int(LoginItemStatus::notFound);
    }

    void statuses()
    {
        QFETCH(QByteArray, extra);
        QFETCH(bool, programExists);
        QFETCH(int, expected);
        const QString program = makeProgram(u"bin/quotaglass"_s);
        XdgAutostartService service(program);
        QVERIFY(service.registerItem().has_value());
        if (!extra.isEmpty()) {
            // The enabled line is taken out first, so that the row adding the same key with false
            // does not leave it in the entry twice. The extra line goes at the end.
            QByteArray contents = entry().replace("X-GNOME-Autostart-enabled=true\n", "") + extra;
            // Its destructor at the end of the block closes the file, so the new contents are
            // written before the status is read.
            QFile file(AppPaths::autostartEntry());
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(contents);
        }
        if (!programExists)
            QFile::remove(program);
        QCOMPARE(int(service.status()), expected);
    }

    // These names hold characters with a meaning in a desktop entry's Exec line: spaces separate
    // arguments, quotes, backticks, dollars and backslashes need escaping, and a percent sign
    // starts a field code such as %f.
    void unusualPathsRoundTrip_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << u"bin/quotaglass"_s;
        QTest::newRow("spaces") << u"my apps/quota glass"_s;
        QTest::newRow("quotes and dollars") << u"it's \"$HOME\" `x`/quotaglass"_s;
        QTest::newRow("backslash and percent") << u"a\\b %f/quotaglass"_s;
    }

    void unusualPathsRoundTrip()
    {
        QFETCH(QString, name);
        const QString program = makeProgram(name);
        // Checks the escaping by itself first: reading back the written value must give exactly
        // the same path.
        QCOMPARE(XdgAutostartService::programOf(XdgAutostartService::execValue(program)),
                 std::optional(program));
        XdgAutostartService service(program);
        QVERIFY(service.registerItem().has_value());
        QCOMPARE(service.status(), LoginItemStatus::enabled);

        const QString validator = QStandardPaths::findExecutable(u"desktop-file-validate"_s);
        // The skip comes after the service's own checks, so those run on machines without the
        // validator too.
        if (validator.isEmpty())
            QSKIP("desktop-file-validate is not installed");
        QProcess validate;
        validate.start(validator, {AppPaths::autostartEntry()});
        QVERIFY(validate.waitForFinished());
        // The validator's output becomes the failure message, which shows what it objects to in
        // the entry.
        QVERIFY2(validate.exitCode() == 0, validate.readAllStandardOutput().constData());
    }
};

QUOTAGLASS_REGISTER_TEST(LaunchAtLoginControllerTest)
QUOTAGLASS_REGISTER_TEST(XdgAutostartServiceTest)
#include "LoginTest.moc"
