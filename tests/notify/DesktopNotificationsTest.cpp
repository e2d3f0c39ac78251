// SPDX-License-Identifier: MIT
// The notification client and the notifier against a notification server of our own, on a private
// session bus where nothing else can answer.
#include "DesktopNotifications.h"
#include "NotificationSettings.h"
#include "Notifier.h"

#include "NotificationServer.h"
#include "ScriptedSources.h"
#include "TestSupport.h"

#include <QCoroTask>
#include <QDBusVariant>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

// The summary holds < and > on purpose: notifyArguments expects it to reach the server as it is,
// while the body may be escaped. The key is what the client matches on, so two calls with one key
// stand for the same reading, and the later one replaces the earlier on the server.
Notification notification(const QString &key, const QString &body = u"Obnovení: 20. 12. 2026 12:30"_s,
                          bool critical = false)
{
    return {key, Notification::Kind::low, u"OpenAI Codex: <5 h> — zbývá 20 %"_s, body, critical};
}

// The hints as the server read them: each value with the D-Bus type it came in.
QMap<QString, QVariant> hintsOf(const QDBusMessage &call)
{
    QMap<QString, QVariant> hints;
    // Argument 6 is an a{sv} map, which arrives still marshalled. Map and entries must be opened
    // and closed in pairs, and each entry read as key, then variant. Taking the value out of its
    // variant keeps the type it was sent with, so notifyArguments can tell a byte from an int.
    const QDBusArgument argument = call.arguments().value(6).value<QDBusArgument>();
    argument.beginMap();
    while (!argument.atEnd()) {
        QString key;
        QDBusVariant value;
        argument.beginMapEntry();
        argument >> key >> value;
        argument.endMapEntry();
        hints.insert(key, value.variant());
    }
    argument.endMap();
    return hints;
}

QStringList actionsOf(const QDBusMessage &call)
{
    const QVariant actions = call.arguments().value(5);
    // A string list may arrive already converted or still marshalled; both end as the same
    // QStringList, so the callers can compare it with a plain list.
    if (actions.canConvert<QDBusArgument>())
        return qdbus_cast<QStringList>(actions.value<QDBusArgument>());
    return actions.toStringList();
}

QString bodyOf(const QDBusMessage &call)
{
    return call.arguments().value(4).toString();
}

// Zero asks the server for a new bubble, any other number names the bubble to replace.
uint replacesIdOf(const QDBusMessage &call)
{
    return call.arguments().value(1).toUInt();
}

QString unavailableText(NotificationSettings &settings)
{
    auto *label = settings.findChild<QLabel *>(u"notificationServiceUnavailable"_s);
    // The settings view is not shown in these tests, so isVisible() would be false for its label
    // in either state. isHidden() reports just the label's own flag. A missing label reads like a
    // hidden one: an empty text.
    return label && !label->isHidden() ? label->text() : QString();
}

} // namespace

class DesktopNotificationsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A failure here makes Qt Test skip the test functions of this class, so without a bus
        // they don't each run into their own timeouts.
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run on a private session bus");
    }

    void notifyArguments_data()
    {
        // The rows cross the two capabilities that change the call: "actions" decides whether the
        // default action is offered, "body-markup" whether the body is escaped. "body" is present
        // in two rows and absent in two, and the body text is expected in each of them. Escaping
        // turns < into &lt;, && into &amp;&amp; and > into &gt;, and leaves the line break alone.
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QString>("body");
        const QStringList open{u"default"_s, u"Otevřít Quotaglass"_s};
        const QString escaped = u"1 &lt; 2 &amp;&amp; 3 &gt; 2\nkonec"_s;
        const QString plain = u"1 < 2 && 3 > 2\nkonec"_s;
        QTest::newRow("actions and markup")
            << QStringList{u"body"_s, u"actions"_s, u"body-markup"_s} << open << escaped;
        QTest::newRow("markup without actions")
            << QStringList{u"body"_s, u"body-markup"_s} << QStringList{} << escaped;
        QTest::newRow("actions without markup") << QStringList{u"actions"_s} << open << plain;
        QTest::newRow("neither") << QStringList{} << QStringList{} << plain;
    }

    void notifyArguments()
    {
        QFETCH(QStringList, capabilities);
        QFETCH(QStringList, actions);
        QFETCH(QString, body);
        NotificationServer server(capabilities);
        QVERIFY(server.start());
        DesktopNotifications client;
        // The spy has to exist before send(): the client learns of the server in the course of
        // that call, and the change is signalled once for both notifications, not once for each.
        QSignalSpy availability(&client, &DesktopNotifications::availabilityChanged);
        client.send({notification(u"codex/a"_s, u"1 < 2 && 3 > 2\nkonec"_s),
                     notification(u"codex/b"_s, u"1 < 2 && 3 > 2\nkonec"_s, true)});
        QTRY_COMPARE(server.notifyCalls().size(), 2);
        QCOMPARE(availability.size(), 1);
        QCOMPARE(availability[0][0].toBool(), true);
        QCOMPARE(client.isAvailable(), true);

        // The first notification is not critical, the second is. Apart from the urgency they must
        // produce the same call, so the expectations are shared and the index picks the urgency: 1
        // for i = 0, 2 for i = 1.
        for (int i = 0; i < 2; ++i) {
            const QDBusMessage &call = server.notifyCalls()[i];
            // The signature pins the wire types. A signed id or an int urgency would still convert
            // to the right number below, so the metaType checks stand beside the value checks.
            QCOMPARE(call.signature(), u"susssasa{sv}i"_s);
            const QVariantList arguments = call.arguments();
            QCOMPARE(arguments[0].toString(), u"Quotaglass"_s);
            QCOMPARE(arguments[1].metaType(), QMetaType::fromType<uint>());
            // The second call has 0 too: its key is codex/b, so it must not take over the bubble
            // of codex/a sent just before it.
            QCOMPARE(replacesIdOf(call), 0u);
            QCOMPARE(arguments[2].toString(), u"dev.quotaglass.Quotaglass"_s);
            // The summary is never markup.
            QCOMPARE(arguments[3].toString(), u"OpenAI Codex: <5 h> — zbývá 20 %"_s);
            QCOMPARE(arguments[4].toString(), body);
            QCOMPARE(actionsOf(call), actions);
            const QMap<QString, QVariant> hints = hintsOf(call);
            // QMap returns its keys sorted, which fixes the order here; comparing the whole list
            // also proves that no further hint is sent.
            QCOMPARE(hints.keys(), (QStringList{u"desktop-entry"_s, u"urgency"_s}));
            QCOMPARE(hints[u"desktop-entry"_s].metaType(), QMetaType::fromType<QString>());
            QCOMPARE(hints[u"desktop-entry"_s].toString(), u"dev.quotaglass.Quotaglass"_s);
            QCOMPARE(hints[u"urgency"_s].metaType(), QMetaType::fromType<uchar>());
            QCOMPARE(hints[u"urgency"_s].value<uchar>(), uchar(i == 0 ? 1 : 2));
            QCOMPARE(arguments[7].metaType(), QMetaType::fromType<int>());
            // With -1 the server chooses how long the bubble stays.
            QCOMPARE(arguments[7].toInt(), -1);
        }
    }

    void laterNotificationReplacesTheEarlierOne()
    {
        NotificationServer server({u"actions"_s});
        QVERIFY(server.start());
        DesktopNotifications client;
        QSignalSpy open(&client, &DesktopNotifications::openRequested);
        client.send({notification(u"codex/a"_s)});
        QTRY_COMPARE(server.notifyCalls().size(), 1);
        // codex/a already has a bubble, codex/b has none. The server gave the first one id 41, so
        // this send must yield replaces ids 41 and 0, in the order of the list.
        client.send({notification(u"codex/a"_s), notification(u"codex/b"_s)});
        QTRY_COMPARE(server.notifyCalls().size(), 3);
        QCOMPARE(replacesIdOf(server.notifyCalls()[1]), 41u);
        QCOMPARE(replacesIdOf(server.notifyCalls()[2]), 0u);

        // Once closed it is replaced no more; its action still counts, as servers send it either side.
        server.emitSignal(u"NotificationClosed"_s, {41u, 2u});
        server.emitSignal(u"ActionInvoked"_s, {41u, u"default"_s});
        QTRY_COMPARE(open.size(), 1);
        // After the close the id is spent. The same key now starts a new bubble with replaces id
        // 0, although the action on 41 was still accepted a moment ago.
        client.send({notification(u"codex/a"_s)});
        QTRY_COMPARE(server.notifyCalls().size(), 4);
        QCOMPARE(replacesIdOf(server.notifyCalls()[3]), 0u);
    }

    void onlyOurDefaultActionOpensThePanel()
    {
        NotificationServer server({u"actions"_s});
        QVERIFY(server.start());
        DesktopNotifications client;
        QSignalSpy open(&client, &DesktopNotifications::openRequested);
        // This is the single notification the client owns here; the server gives it id 41. Ids 7
        // and 8 below stand for bubbles of other programs, whose signals reach each listener on
        // the bus.
        client.send({notification(u"codex/a"_s)});
        QTRY_COMPARE(server.notifyCalls().size(), 1);
        // Signals from one sender arrive in order: once ours is handled, the others were too.
        server.emitSignal(u"ActionInvoked"_s, {7u, u"default"_s});
        server.emitSignal(u"NotificationClosed"_s, {7u, 2u});
        server.emitSignal(u"ActionInvoked"_s, {41u, u"snooze"_s});
        server.emitSignal(u"ActionInvoked"_s, {41u, u"default"_s});
        QTRY_COMPARE(open.size(), 1);
        // The second round shows two things: a foreign id is still ignored after one of ours was
        // accepted, and an action does not use up its bubble, since 41 opens the panel again
        // without a new notification.
        server.emitSignal(u"ActionInvoked"_s, {8u, u"default"_s});
        server.emitSignal(u"ActionInvoked"_s, {41u, u"default"_s});
        QTRY_COMPARE(open.size(), 2);
    }

    void withoutServerNothingIsSent_data()
    {
        QTest::addColumn<bool>("bus");
        QTest::newRow("no server on the bus") << true;
        QTest::newRow("no bus") << false;
    }

    void withoutServerNothingIsSent()
    {
        QFETCH(bool, bus);
        // Constructed but not started, so at first nobody on the bus answers. It is started
        // further down to play a server that appears late.
        NotificationServer server({u"actions"_s, u"body-markup"_s});
        // A path that doesn't exist gives a connection object that is not connected. It is
        // registered under the name "no-bus", which is why the end of the test has to drop it by
        // that name.
        const QDBusConnection connection =
            bus ? QDBusConnection::sessionBus()
                : QDBusConnection::connectToBus(u"unix:path=/nonexistent/bus"_s, u"no-bus"_s);
        QCOMPARE(connection.isConnected(), bus);
        DesktopNotifications client(connection);
        QTemporaryDir dir;
        QSettings settings(dir.filePath(u"settings.ini"_s), QSettings::IniFormat);
        NotificationSettings settingsView(settings);
        // The view is wired to the client by this one signal, so the label's text below follows
        // the client's own verdict.
        connect(&client, &DesktopNotifications::availabilityChanged, &settingsView,
                &NotificationSettings::setServiceAvailable);
        QSignalSpy availability(&client, &DesktopNotifications::availabilityChanged);
        // Before the first check nothing is known, and the view must not claim that notifications
        // are unavailable.
        QCOMPARE(unavailableText(settingsView), QString());

        client.send({notification(u"codex/a"_s)});
        // The send itself triggers the check. Its failure is signalled once, and the notification
        // is dropped, not kept for later.
        QTRY_COMPARE(availability.size(), 1);
        QCOMPARE(availability[0][0].toBool(), false);
        QCOMPARE(client.isAvailable(), false);
        QCOMPARE(unavailableText(settingsView),
                 u"Upozornění teď nelze zobrazit: pracovní prostředí je nepřijímá."_s);

        // A server that comes later is found, and gets nothing of what went before.
        QVERIFY(server.start());
        // The client is asked to look again. With a bus it finds the server, signals true and the
        // label hides. Without one the server runs on the session bus, out of this client's reach,
        // so it must see no capability query.
        client.checkAvailability();
        if (bus) {
            QTRY_COMPARE(availability.size(), 2);
            QCOMPARE(availability[1][0].toBool(), true);
            QCOMPARE(unavailableText(settingsView), QString());
        } else {
            QTRY_COMPARE(server.capabilityCalls(), 0);
        }
        client.send({notification(u"codex/b"_s)});
        if (bus)
            QTRY_COMPARE(server.notifyCalls().size(), 1);
        // With a bus just codex/b may arrive; a count of 2, or the summary of an earlier key,
        // would mean that the dropped notification had been queued.
        QCOMPARE(server.notifyCalls().size(), bus ? 1 : 0);
        if (bus)
            QCOMPARE(server.notifyCalls()[0].arguments()[3].toString(), notification(u"codex/b"_s).summary);
        if (!bus)
            QDBusConnection::disconnectFromBus(u"no-bus"_s);
    }
};

// The notifier on a store with scripted sources: once per event, remembered across a restart.
class NotifierTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Declared after the directory and so destroyed before it: QSettings writes pending values to
    // its file on destruction, and the folder must still be there then.
    std::unique_ptr<QSettings> m_settings;
    // The sources answer from this script at the time of a refresh, so a test can change an answer
    // while a store is alive and see it on the next refresh.
    Script m_script;

    // The subfolder does not exist at first, so the first save has to create it.
    QString statePath() const { return m_dir->filePath(u"Quotaglass/notifications.json"_s); }

    QStringList summaries(const NotificationServer &server)
    {
        QStringList texts;
        for (const QDBusMessage &call : server.notifyCalls())
            texts << call.arguments()[3].toString();
        return texts;
    }

private Q_SLOTS:
    // Runs before each test function: a new folder, empty settings and a new script keep one
    // test's remembered readings out of the next. Codex at 20 % lies below the default level of
    // 25, so a test that changes nothing gets one notification.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_settings = std::make_unique<QSettings>(m_dir->filePath(u"settings.ini"_s), QSettings::IniFormat);
        m_script = Script{};
        m_script[QuotaProvider::codex].answer = readings(20);
    }

    void toldOnceAndRememberedAcrossRestarts()
    {
        NotificationServer server({u"actions"_s, u"body"_s});
        QVERIFY(server.start());
        // The client lives outside the inner scope and outlasts the first store and notifier. It
        // still knows id 41 after the "restart", which is why the last check expects a replacement
        // and not a new bubble.
        DesktopNotifications client;
        {
            UsageStore store(*m_settings, false, m_script.sources());
            Notifier notifier(store, *m_settings, client, statePath());
            QCoro::waitFor(store.refresh());
            QTRY_COMPARE(summaries(server), QStringList{u"OpenAI Codex: zbývá 20 % · r"_s});
            QCOMPARE(FileOperations::modeOf(statePath()), mode_t(0600));
            QCOMPARE(NotificationState::load(statePath()), notifier.state());
            // Nothing new: the file is left alone, though the reading was seen again.
            const QByteArray written = TestSupport::readAll(statePath());
            // The short wait moves the clock, so the second refresh records a later time of sight
            // in memory than the file holds. The next two checks need that difference: memory and
            // file disagree, yet the file's bytes are unchanged.
            QTest::qWait(5);
            QCoro::waitFor(store.refresh());
            QVERIFY(notifier.state() != NotificationState::load(statePath()));
            QCOMPARE(TestSupport::readAll(statePath()), written);
            // The last refresh before the restart fails. It must not wipe what was told, or the 20
            // % would be news again in the second run.
            m_script[QuotaProvider::codex].answer = std::unexpected(CodexError::timedOut());
            QCoro::waitFor(store.refresh());
        }
        // A second start: the same readings are no news, a lower one is.
        UsageStore store(*m_settings, false, m_script.sources());
        Notifier notifier(store, *m_settings, client, statePath());
        m_script[QuotaProvider::codex].answer = readings(20);
        QCoro::waitFor(store.refresh());
        // 9.6 is below the level of 10, so a second level is reached and told. The text rounds it
        // to 10 %.
        m_script[QuotaProvider::codex].answer = readings(9.6);
        QCoro::waitFor(store.refresh());
        QTRY_COMPARE(summaries(server).size(), 2);
        QCOMPARE(summaries(server),
                 (QStringList{u"OpenAI Codex: zbývá 20 % · r"_s, u"OpenAI Codex: zbývá 10 % · r"_s}));
        // The same reading: the second replaces the first.
        QCOMPARE(replacesIdOf(server.notifyCalls()[1]), 41u);
    }

    // 1,500 pools at 5 % and 1,500 buckets at 4 %: one notification for the refresh, all of them told.
    void oneNotificationPerRefreshForManyReadings()
    {
        NotificationServer server({u"body"_s});
        QVERIFY(server.start());
        DesktopNotifications client;
        QList<QuotaReading> pools, buckets;
        for (int i = 0; i < 1500; ++i) {
            pools << reading(u"pool-%1"_s.arg(i), 5);
            buckets << reading(u"bucket-%1"_s.arg(i), 4);
        }
        m_script[QuotaProvider::codex].answer = pools;
        m_script[QuotaProvider::gemini].answer = buckets;
        UsageStore store(*m_settings, false, m_script.sources());
        Notifier notifier(store, *m_settings, client, statePath());
        QCoro::waitFor(store.refresh());
        // 1,500 pools, 1,500 buckets and the one reading the script gives Claude by default make
        // 3,001. Each is remembered, though one notification went out.
        QCOMPARE(notifier.state().readings.size(), 3001);
        QCOMPARE(NotificationState::load(statePath()), notifier.state());
        // A second refresh with the same answers has to stay silent. The "end" notification then
        // marks the queue's end: had this refresh told anything, "end" would not be the second
        // call.
        QCoro::waitFor(store.refresh());
        // Whatever the refreshes sent is queued ahead of this one.
        client.send({notification(u"end"_s)});
        QTRY_COMPARE(server.notifyCalls().size(), 2);
        QCOMPARE(summaries(server),
                 (QStringList{u"Google Gemini CLI: zbývá 4 % · bucket-0"_s, notification(u"end"_s).summary}));
        // The 4 % buckets are lower than the 5 % pools, and bucket-0 is the first of them. The
        // other 2,999 low readings are in the same state, so one line counts them; Claude's
        // reading is no news and is not in the number.
        QCOMPARE(bodyOf(server.notifyCalls()[0]).section(u'\n', 0, 0),
                 u"bucket-0 a 2999 dalších limitů docházejí."_s);
    }

    // One bubble for all accounts of a refresh, the worst; none while the panel shows the readings,
    // which then count as told.
    void oneNotificationPerRefreshAndNoneWhileShown_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QStringList>("summaries");
        QTest::newRow("panel closed")
            << false
            << QStringList{u"Google Gemini CLI: zbývá 9 % · r"_s, u"Antigravity CLI: zbývá 5 % · r"_s};
        QTest::newRow("panel on the readings") << true << QStringList{u"Antigravity CLI: zbývá 5 % · r"_s};
    }

    void oneNotificationPerRefreshAndNoneWhileShown()
    {
        QFETCH(bool, shown);
        QFETCH(QStringList, summaries);
        NotificationServer server({u"body"_s});
        QVERIFY(server.start());
        DesktopNotifications client;
        // 20, 9 and 24 are all below 25, so three accounts have news in one refresh. Gemini's 9 is
        // the lowest and gives the summary, the other two are counted.
        m_script[QuotaProvider::codex].answer = readings(20);
        m_script[QuotaProvider::gemini].answer = readings(9);
        m_script[QuotaProvider::claude].answer = readings(24);
        UsageStore store(*m_settings, false, m_script.sources());
        Notifier notifier(store, *m_settings, client, statePath());
        notifier.setSuppressed(shown);
        QCoro::waitFor(store.refresh());
        // Suppressing changes what is sent, not what is remembered: both rows must hold three
        // readings here.
        QCOMPARE(notifier.state().readings.size(), 3);
        // Told or not, nothing of it comes again once the panel is closed.
        notifier.setSuppressed(false);
        QCoro::waitFor(store.refresh());
        // A passive source read outside a refresh tells at once.
        m_script[QuotaProvider::antigravity].connected = true;
        m_script[QuotaProvider::antigravity].snapshot = ProviderSnapshot{
            {reading(u"r"_s, 5)}, QDateTime::currentDateTimeUtc(), std::nullopt, std::nullopt};
        // No refresh runs here. The passive read alone has to reach the notifier, and its 5 % is
        // told in both rows because suppression is off again.
        store.readPassiveSources();
        QTRY_COMPARE(server.notifyCalls().size(), summaries.size());
        client.send({notification(u"end"_s)});
        QTRY_COMPARE(server.notifyCalls().size(), summaries.size() + 1);
        // The fetched column has the name of the member function and hides it, hence the explicit
        // this.
        QCOMPARE(this->summaries(server), summaries + QStringList{notification(u"end"_s).summary});
        if (!shown)
            QCOMPARE(bodyOf(server.notifyCalls()[0]), u"r a 2 další limity docházejí."_s);
    }

    // A state file from before accounts: its readings are the default account's, told again to none.
    void addedAccountsAreToldApart()
    {
        NotificationServer server({u"body"_s});
        QVERIFY(server.start());
        DesktopNotifications client;
        // seenAt is the current time because the store and notifier run on the real clock here; an
        // entry not seen for more than 7 days would be forgotten and told again.
        TestSupport::writeFile(statePath(),
                               R"({"readings":{"codex/r":{"awaitingBack":false,"firedLevels":[25],)"
                               R"("runsOutFired":false,"seenAt":")" +
                                   QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toLatin1() +
                                   R"("}}})");
        QuotaSourceList sources = m_script.sources();
        // Both Codex sources read the same scripted answer of 20 %. They differ by account id
        // alone, so the history under codex/r silences the default account, while codex#1a2b3c4d/r
        // has none and is told.
        sources.push_back(std::make_unique<Script::Source>(
            m_script, Account{QuotaProvider::codex, u"1a2b3c4d"_s, u"Práce"_s, m_dir->path(), 1, {}}));
        UsageStore store(*m_settings, false, std::move(sources));
        Notifier notifier(store, *m_settings, client, statePath());
        QCoro::waitFor(store.refresh());
        client.send({notification(u"end"_s)});
        QTRY_COMPARE(server.notifyCalls().size(), 2);
        QCOMPARE(summaries(server),
                 (QStringList{u"OpenAI Codex · Práce: zbývá 20 % · r"_s, notification(u"end"_s).summary}));
        // The keys come sorted, and '#' sorts before '/', so the added account precedes the
        // default one.
        QCOMPARE(NotificationState::load(statePath()).readings.keys(),
                 (QStringList{u"claude/r"_s, u"codex#1a2b3c4d/r"_s, u"codex/r"_s, u"gemini/r"_s}));
    }

    void settingsDecide()
    {
        NotificationServer server({});
        QVERIFY(server.start());
        DesktopNotifications client;
        m_settings->setValue(u"notifyLow"_s, false);
        m_settings->setValue(u"notifyLevels"_s, u"50"_s);
        m_script[QuotaProvider::gemini].answer = readings(40);
        m_script[QuotaProvider::codex].answer = readings(45);
        UsageStore store(*m_settings, false, m_script.sources());
        Notifier notifier(store, *m_settings, client, statePath());
        // 40 and 45 are both at or below 50, but low is off, so nothing is sent. The level is
        // still marked as reached, and as the single level it is also the lowest, so both readings
        // now wait for their return.
        QCoro::waitFor(store.refresh());
        m_settings->setValue(u"notifyLow"_s, true);
        m_script[QuotaProvider::codex].answer = readings(100);
        m_script[QuotaProvider::gemini].answer = readings(30);
        // The same notifier must pick up the changed setting. Codex at 100 is above 50 + 5 and is
        // told as back; Gemini's 30 reaches no level that was not marked before.
        QCoro::waitFor(store.refresh());
        // Gemini's level of 50 was reached while low was off; Codex is back above 55.
        QTRY_COMPARE(summaries(server), QStringList{u"OpenAI Codex: je znovu k dispozici · r"_s});
    }
};

// Both classes have Q_OBJECT in a .cpp file, so the moc output has to be included after them to
// give them their meta-objects.
QUOTAGLASS_REGISTER_TEST(DesktopNotificationsTest)
QUOTAGLASS_REGISTER_TEST(NotifierTest)
#include "DesktopNotificationsTest.moc"
