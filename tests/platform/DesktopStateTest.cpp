// SPDX-License-Identifier: MIT
#include "DBusDesktopState.h"
#include "TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

using namespace Qt::StringLiterals;

// The desktop's state as logind, UPower and the screensaver signal it, from stand-ins for them on
// a private bus (which stands for both the system bus and the session bus).
class DesktopStateTest : public QObject {
    Q_OBJECT

    QProcess m_bus, m_services;
    std::optional<QDBusConnection> m_connection;
    QString m_name;

    void startServices(const QStringList &extra)
    {
        m_services.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_services.start(u"python3"_s, QStringList{TestSupport::fake(u"desktop-services.py"_s), m_busAddress,
                                                   DBusDesktopState::sessionPath(u"2"_s)} +
                                           extra);
        QCOMPARE(nextLine(), "ready");
    }

    // A whole line of the stand-ins' output, which may come in more than one piece.
    QByteArray nextLine()
    {
        while (!m_services.canReadLine()) {
            if (!m_services.waitForReadyRead(20000))
                return {};
        }
        return m_services.readLine().trimmed();
    }

    // Tells the stand-ins to send a signal, then asks them a question: its answer comes after the
    // signal, so once it is here the signal has been handled.
    void tell(const QString &line)
    {
        m_services.write(line.toUtf8() + '\n');
        QCOMPARE(nextLine(), "sent");
        settle();
    }
    void settle()
    {
        QDBusMessage call = QDBusMessage::createMethodCall(u"org.freedesktop.ScreenSaver"_s,
                                                           u"/org/freedesktop/ScreenSaver"_s,
                                                           u"org.freedesktop.ScreenSaver"_s, u"GetActive"_s);
        QDBusPendingCallWatcher watcher(m_connection->asyncCall(call));
        QSignalSpy finished(&watcher, &QDBusPendingCallWatcher::finished);
        QVERIFY(finished.wait(20000));
        QCoreApplication::processEvents();
    }

    QString m_busAddress;

private Q_SLOTS:
    void init()
    {
        m_bus.start(u"dbus-daemon"_s, {u"--session"_s, u"--nofork"_s, u"--print-address"_s,
                                       u"--address=unix:abstract=quotaglass-desktop-"_s +
                                           QUuid::createUuid().toString(QUuid::Id128)});
        QVERIFY(m_bus.waitForReadyRead(20000));
        m_busAddress = QString::fromUtf8(m_bus.readLine().trimmed());
        m_name = u"desktop-"_s + QUuid::createUuid().toString(QUuid::Id128);
        m_connection = QDBusConnection::connectToBus(m_busAddress, m_name);
        QVERIFY(m_connection->isConnected());
    }

    void cleanup()
    {
        m_services.kill();
        m_services.waitForFinished();
        m_connection.reset();
        QDBusConnection::disconnectFromBus(m_name);
        m_bus.kill();
        m_bus.waitForFinished();
    }

    // Each step: a line told to the stand-ins, then whether the session is away and on battery.
    void followsTheSignals_data()
    {
        QTest::addColumn<QString>("sessionId");
        QTest::addColumn<QStringList>("start");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("awayChanges");

        QTest::newRow("locked and unlocked")
            << u"2"_s << QStringList{} << QStringList{u"locked 1 -> away"_s, u"locked 0 -> present"_s} << 2;
        QTest::newRow("screensaver") << u"2"_s << QStringList{}
                                     << QStringList{u"saver 1 -> away"_s, u"saver 0 -> present"_s} << 2;
        QTest::newRow("asleep and resumed")
            << u"2"_s << QStringList{} << QStringList{u"sleep 1 -> away"_s, u"sleep 0 -> present"_s} << 2;
        QTest::newRow("resumed while still locked")
            << u"2"_s << QStringList{}
            << QStringList{u"locked 1 -> away"_s, u"sleep 1 -> away"_s,  u"sleep 0 -> away"_s,
                           u"saver 1 -> away"_s,  u"locked 0 -> away"_s, u"saver 0 -> present"_s}
            << 2;
        QTest::newRow("on battery and back")
            << u"2"_s << QStringList{}
            << QStringList{u"battery 1 -> present battery"_s, u"battery 0 -> present"_s} << 0;
        QTest::newRow("started on battery")
            << u"2"_s << QStringList{u"battery"_s} << QStringList{u"battery 0 -> present"_s} << 0;
        QTest::newRow("our session asked of logind")
            << QString() << QStringList{} << QStringList{u"locked 1 -> away"_s, u"locked 0 -> present"_s}
            << 2;
        QTest::newRow("another session's lock")
            << u"7"_s << QStringList{} << QStringList{u"locked 1 -> present"_s} << 0;
    }

    void followsTheSignals()
    {
        QFETCH(QString, sessionId);
        QFETCH(QStringList, start);
        QFETCH(QStringList, steps);
        QFETCH(int, awayChanges);

        startServices(start);
        DBusDesktopState state(*m_connection, *m_connection, sessionId);
        QSignalSpy away(&state, &DesktopState::awayChanged);
        // What it starts in is asked once.
        settle();
        settle();
        QCOMPARE(state.isOnBattery(), start.contains(u"battery"_s));
        QVERIFY(!state.isAway());
        for (const QString &step : std::as_const(steps)) {
            const QStringList parts = step.split(u" -> "_s);
            tell(parts[0]);
            QCOMPARE(state.isAway() ? u"away"_s : u"present"_s, parts[1].section(u' ', 0, 0));
            QCOMPARE(state.isOnBattery(), parts[1].contains(u"battery"_s));
        }
        QCOMPARE(away.size(), awayChanges);
    }

    // Absent at first, nothing changes; a service that comes later is heard from then on.
    void aServiceThatComesLaterIsHeard()
    {
        DBusDesktopState state(*m_connection, *m_connection, u"2"_s);
        QSignalSpy away(&state, &DesktopState::awayChanged);
        startServices({u"battery"_s});
        settle();
        QVERIFY(!state.isAway());
        QVERIFY(!state.isOnBattery());
        tell(u"locked 1"_s);
        QVERIFY(state.isAway());
        QCOMPARE(away.size(), 1);
    }
};

QUOTAGLASS_REGISTER_TEST(DesktopStateTest)
#include "DesktopStateTest.moc"
