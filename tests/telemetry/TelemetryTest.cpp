// SPDX-License-Identifier: MIT
#include "MeasurementProtocolBackend.h"
#include "TelemetryStore.h"

#include "TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

// Records every call, as the store makes them.
struct ScriptedBackend : TelemetryBackend {
    // What configure() answers; false plays a backend that cannot be set up.
    bool configures = true;
    // Whether the build carries a configuration at all. The store words its status differently
    // when this is false than when only configure() fails.
    bool shipped = true;
    QStringList calls;

    bool hasConfiguration() const override { return shipped; }

    bool configure() override
    {
        calls << u"configure"_s;
        return configures;
    }
    void setCollection(bool analytics, bool crashes) override
    {
        // The flags are written as 1 or 0, so analytics on with crashes off reads `collection 1
        // 0`.
        calls << u"collection %1 %2"_s.arg(analytics).arg(crashes);
    }
    void resetAnalytics() override { calls << u"reset"_s; }
    void deleteUnsentReports() override { calls << u"delete reports"_s; }
    void log(TelemetryEvent event) override { calls << u"log "_s + eventName(event); }
    void recordDiagnosticTest() override { calls << u"diagnostic"_s; }
};

} // namespace

// Drives TelemetryStore against a backend that only writes down its calls. The tests compare the
// whole list, so an extra call, a missing one or a changed order fails just as a wrong one does.
class TelemetryStoreTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Must outlive the store made from it, which is handed a reference to it.
    std::unique_ptr<QSettings> m_settings;
    // Not owned: it points into the store made last and is valid only while that store lives.
    ScriptedBackend *m_backend = nullptr;

    // Stored consents have to be in m_settings before this is called if a test wants the store to
    // start with them.
    std::unique_ptr<TelemetryStore> store(bool configures = true, bool shipped = true)
    {
        auto backend = std::make_unique<ScriptedBackend>();
        backend->configures = configures;
        backend->shipped = shipped;
        // Taken before the move, after which the local pointer is empty.
        m_backend = backend.get();
        return std::make_unique<TelemetryStore>(*m_settings, std::move(backend));
    }

private Q_SLOTS:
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

    void firstStartStoresBothConsents()
    {
        auto telemetry = store();
        // Both consents are written as true by the constructor alone, before configure() is
        // called.
        QCOMPARE(m_settings->value(TelemetryStore::analyticsKey).toBool(), true);
        QCOMPARE(m_settings->value(TelemetryStore::crashesKey).toBool(), true);
        QCOMPARE(telemetry->statusMessage(), u"Firebase zatím není inicializované."_s);
        telemetry->configure();
        // The second call must reach the backend in no way: the list below holds one `configure`
        // and one `app_started`.
        telemetry->configure();
        QCOMPARE(m_backend->calls, (QStringList{u"configure"_s, u"collection 1 1"_s, u"log app_started"_s}));
        QCOMPARE(telemetry->statusMessage(),
                 u"Firebase připojeno · Analytics: zapnuto · Crashlytics: zapnuto"_s);
    }

    // A stored false must survive the start and not be overwritten by the default. With both
    // refused, configuring still passes the consents on and deletes unsent reports, but neither
    // the start event nor the tracked one is logged.
    void storedRefusalsStay()
    {
        m_settings->setValue(TelemetryStore::analyticsKey, false);
        m_settings->setValue(TelemetryStore::crashesKey, false);
        auto telemetry = store();
        QVERIFY(!telemetry->analyticsEnabled());
        telemetry->configure();
        telemetry->track(TelemetryEvent::dashboardOpened);
        QCOMPARE(m_backend->calls, (QStringList{u"configure"_s, u"collection 0 0"_s, u"delete reports"_s}));
        QCOMPARE(m_settings->value(TelemetryStore::analyticsKey).toBool(), false);
    }

    void switchingOffResetsAnalytics()
    {
        auto telemetry = store();
        telemetry->configure();
        // Drops the calls made by configure(), so the list below holds just what the switches
        // cause.
        m_backend->calls.clear();
        telemetry->setAnalyticsEnabled(false);
        QCOMPARE(telemetry->statusMessage(),
                 u"Firebase připojeno · Analytics: vypnuto · Crashlytics: zapnuto"_s);
        telemetry->setAnalyticsEnabled(true);
        telemetry->setCrashesEnabled(false);
        // Each switch passes on both consents first. Switching analytics off is followed by a
        // reset, and switching crashes off by deleting unsent reports; switching analytics on
        // again adds nothing more.
        QCOMPARE(m_backend->calls, (QStringList{u"collection 0 1"_s, u"reset"_s, u"collection 1 1"_s,
                                                u"collection 1 0"_s, u"delete reports"_s}));
        QCOMPARE(m_settings->value(TelemetryStore::crashesKey).toBool(), false);
    }

    // After a failed configure() the backend hears nothing more: the switch, the event and the
    // diagnostic test leave the call list at its single entry. The user's choice is still saved,
    // so it holds at the next start.
    void failedConfiguration()
    {
        auto telemetry = store(false);
        telemetry->configure();
        QCOMPARE(telemetry->statusMessage(),
                 u"Firebase nelze inicializovat. Ověř GoogleService-Info.plist a identifikátor aplikace."_s);
        telemetry->setAnalyticsEnabled(false);
        telemetry->track(TelemetryEvent::manualRefresh);
        telemetry->sendDiagnosticTest();
        QCOMPARE(m_backend->calls, QStringList{u"configure"_s});
        QCOMPARE(m_settings->value(TelemetryStore::analyticsKey).toBool(), false);
        QVERIFY(!telemetry->isConfigured());
    }

    // configure() fails here as well, but because the backend has no configuration the status says
    // that this build sends no telemetry, instead of reporting an error.
    void buildWithoutConfiguration()
    {
        auto telemetry = store(false, false);
        telemetry->configure();
        QCOMPARE(telemetry->statusMessage(), u"Toto sestavení neodesílá žádnou telemetrii."_s);
        QVERIFY(!telemetry->isConfigured());
        QVERIFY(!telemetry->hasConfiguration());
        telemetry->track(TelemetryEvent::manualRefresh);
        QCOMPARE(m_backend->calls, QStringList{u"configure"_s});
    }

    // The diagnostic test needs analytics to send anything, and adds the crash report only when
    // crashes are allowed too. The columns hold the consents, the backend calls expected after
    // configuring, and the status shown afterwards.
    void diagnosticTest_data()
    {
        QTest::addColumn<bool>("analytics");
        QTest::addColumn<bool>("crashes");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("status"); // empty: unchanged
        const QString handedOver =
            u"Test byl předán SDK. Doručení ověř ve Firebase konzoli; aplikace se nezhroutí."_s;
        QTest::newRow("both") << true << true << QStringList{u"log diagnostic_test"_s, u"diagnostic"_s}
                              << handedOver;
        // The report would go on the analytics channel, which is closed.
        QTest::newRow("crashes only") << false << true << QStringList()
                                      << u"Test se neodeslal, protože sdílení statistik je vypnuté."_s;
        // The event alone counts as handed over, so the status is the same as with both consents,
        // although no report is recorded.
        QTest::newRow("analytics only")
            << true << false << QStringList{u"log diagnostic_test"_s} << handedOver;
        QTest::newRow("neither") << false << false << QStringList() << QString();
    }

    void diagnosticTest()
    {
        QFETCH(bool, analytics);
        QFETCH(bool, crashes);
        QFETCH(QStringList, calls);
        QFETCH(QString, status);
        m_settings->setValue(TelemetryStore::analyticsKey, analytics);
        m_settings->setValue(TelemetryStore::crashesKey, crashes);
        auto telemetry = store();
        telemetry->configure();
        // Kept for the row with neither consent, where the test must leave the status as it was.
        const QString before = telemetry->statusMessage();
        m_backend->calls.clear();
        telemetry->sendDiagnosticTest();
        QCOMPARE(m_backend->calls, calls);
        QCOMPARE(telemetry->statusMessage(), status.isEmpty() ? before : status);
    }
};

// Runs the real backend against two local servers, one plain and one with TLS, that append what
// they receive to a shared log. The servers live for the whole class, while the log is removed
// before every test and row.
class MeasurementProtocolBackendTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QProcess m_plainServer;
    QProcess m_tlsServer;
    // The collection endpoint of each server, by the scheme it speaks.
    QMap<QString, QString> m_collectUrls;

    // Fills the fixture in with an application id and the endpoint of the chosen server, and
    // returns the path of the copy. Each call overwrites the same file. The endpoint is known only
    // once startServer() has run for that scheme; before that it is filled in as empty text.
    QString plist(const QString &bundleId, const QString &scheme = u"http"_s)
    {
        QFile fixture(TestSupport::fake(u"../fixtures/GoogleService-Info.plist"_s));
        fixture.open(QIODevice::ReadOnly);
        const QString path = m_dir.filePath(u"GoogleService-Info.plist"_s);
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(fixture.readAll()
                       .replace("@BUNDLE_ID@", bundleId.toUtf8())
                       .replace("@COLLECTION_URL@", m_collectUrls.value(scheme).toUtf8()));
        return path;
    }

    // Reads the log afresh at each call, one JSON object per line, so it can be polled while
    // requests arrive. With no log yet, the list is empty.
    QList<QJsonObject> received()
    {
        QList<QJsonObject> result;
        QFile log(m_dir.filePath(u"collected.log"_s));
        if (log.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : log.readAll().split('\n')) {
                if (!line.isEmpty())
                    result << QJsonDocument::fromJson(line).object();
            }
        }
        return result;
    }

    // The HTTPS helpers this process has started and not yet reaped: once there are none, every
    // POST that was to arrive has.
    static int helpers()
    {
        const QByteArray parent = QByteArray::number(QCoreApplication::applicationPid());
        int count = 0;
        // Entries of `/proc` that are no processes, and processes that end during the loop, give
        // empty text and are not counted.
        for (const QString &pid : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
            // "pid (name) state ppid ...": the name, cut to 15 bytes, ends at the last ')'.
            const QByteArray stat = TestSupport::readAll(u"/proc/"_s + pid + u"/stat"_s);
            const qsizetype end = stat.lastIndexOf(')');
            // Skips the bracket and the space after it: from `42 (quotaglass-http) S 7 1` this
            // leaves `S 7 1`, so field 0 is the state and field 1 the parent. Splitting the whole
            // line would go wrong on a name with spaces.
            const QList<QByteArray> fields = stat.mid(end + 2).split(' ');
            // The prefix is exactly 15 bytes, as much of a name as the kernel keeps here, so a
            // helper with a longer file name matches too.
            if (stat.mid(stat.indexOf('(') + 1).startsWith("quotaglass-http") && fields.size() > 1 &&
                fields[1] == parent)
                ++count;
        }
        return count;
    }

    // Passing a certificate and a key in `tls` makes the server speak TLS. The server prints its
    // port as its first line once it is up.
    void startServer(QProcess &server, const QString &scheme, const QStringList &tls)
    {
        server.start(u"python3"_s, QStringList{TestSupport::fake(u"collection-server.py"_s),
                                               m_dir.filePath(u"collected.log"_s)} +
                                       tls);
        // Waits for that line, so the address below is never built before the port is known.
        QVERIFY(server.waitForReadyRead(20000));
        m_collectUrls[scheme] =
            u"%1://127.0.0.1:%2/mp/collect"_s.arg(scheme, QString::fromLatin1(server.readLine().trimmed()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A certificate made for this run, trusted only by the backend under test.
        QVERIFY(TestSupport::makeLoopbackCertificate(QDir(m_dir.path())));
        // Both servers must be up before any test builds a property list, and the certificate must
        // exist before the second one starts.
        startServer(m_plainServer, u"http"_s, {});
        startServer(m_tlsServer, u"https"_s, {m_dir.filePath(u"cert.pem"_s), m_dir.filePath(u"key.pem"_s)});
    }

    void cleanupTestCase()
    {
        for (QProcess *server : {&m_plainServer, &m_tlsServer}) {
            server->kill();
            // Waits for the end of each process, as a QProcess destroyed while its program still
            // runs complains and blocks.
            server->waitForFinished();
        }
    }

    // Makes the counts from received() start at zero in each row, even though the servers keep
    // running.
    void init() { QFile::remove(m_dir.filePath(u"collected.log"_s)); }

    // The two flags are separate answers: `shipped` says that a file is there, `configures` that
    // it can be read and belongs to this application. A file for another application or a broken
    // one is therefore shipped but not usable.
    void configuration_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("configures");
        QTest::addColumn<bool>("shipped");
        QTest::newRow("ours") << u"dev.quotaglass.Quotaglass"_s << true << true;
        QTest::newRow("another application") << u"dev.quotaglass.Other"_s << false << true;
        QTest::newRow("no file") << QString() << false << false;
        QTest::newRow("not a property list") << u"broken"_s << false << true;
    }

    void configuration()
    {
        QFETCH(QString, file);
        QFETCH(bool, configures);
        QFETCH(bool, shipped);
        QString path;
        if (file == u"broken") {
            path = m_dir.filePath(u"broken.plist"_s);
            QFile broken(path);
            broken.open(QIODevice::WriteOnly);
            // Cut off in the middle of a dictionary, so that parsing fails although the file
            // exists.
            broken.write("<plist><dict><key>BUNDLE_ID</key>");
        } else if (!file.isEmpty()) {
            path = plist(file);
        }
        MeasurementProtocolBackend backend(path, m_dir.filePath(u"data/telemetry-client-id"_s));
        QCOMPARE(backend.configure(), configures);
        QCOMPARE(backend.hasConfiguration(), shipped);
    }

    void eventsCarryOnlyTheirName_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::newRow("HTTPS") << u"https"_s;
        QTest::newRow("plain HTTP on loopback") << u"http"_s;
    }

    // Sends one event and checks the whole request, then goes through the consents and checks that
    // only one more request leaves.
    void eventsCarryOnlyTheirName()
    {
        QFETCH(QString, scheme);
        // The run's own certificate is handed over as an extra one to trust; without it the TLS
        // row could not connect to a server that no authority vouches for.
        MeasurementProtocolBackend backend(
            plist(u"dev.quotaglass.Quotaglass"_s, scheme), m_dir.filePath(u"data/telemetry-client-id"_s),
            HttpsChild::helper(), {TestSupport::readAll(m_dir.filePath(u"cert.pem"_s))});
        QVERIFY(backend.configure());
        // Consents are given after configuring and before logging, the same order in which the
        // store calls the backend.
        backend.setCollection(true, true);
        backend.log(TelemetryEvent::manualRefresh);
        QTRY_COMPARE_WITH_TIMEOUT(received().size(), 1, 20000);
        const QJsonObject first = received().first();
        QCOMPARE(first.value("path"_L1).toString(),
                 u"/mp/collect?measurement_id=G-TEST123&api_secret=secret-xyz"_s);
        // The network stack's own headers and the body's type, no cookie, nothing of ours beside.
        const QJsonObject headers = first.value("headers"_L1).toObject();
        QStringList names = headers.keys();
        // The expected list is in alphabetical order regardless of case, so the comparison does
        // not depend on how the header names are capitalised.
        names.sort(Qt::CaseInsensitive);
        QCOMPARE(names, (QStringList{u"Accept-Encoding"_s, u"Accept-Language"_s, u"Connection"_s,
                                     u"Content-Length"_s, u"Content-Type"_s, u"Host"_s, u"User-Agent"_s}));
        QCOMPARE(headers.value("Content-Type"_L1).toString(), u"application/json"_s);
        const QJsonObject body = first.value("body"_L1).toObject();
        // An event is its name with empty parameters; anything added to them would fail here.
        QCOMPARE(body.value("events"_L1).toArray(),
                 (QJsonArray{QJsonObject{{u"name"_s, u"manual_refresh"_s}, {u"params"_s, QJsonObject()}}}));
        QCOMPARE(body.value("consent"_L1).toObject(),
                 (QJsonObject{{u"ad_user_data"_s, u"DENIED"_s}, {u"ad_personalization"_s, u"DENIED"_s}}));
        const QString clientId = body.value("client_id"_L1).toString();
        QVERIFY(!clientId.isEmpty());
        // Comparing all keys of the body catches an additional field that the single checks above
        // would miss.
        QCOMPARE(body.keys(), (QStringList{u"client_id"_s, u"consent"_s, u"events"_s}));

        // Denied analytics: nothing at all leaves; the report goes only with both consents.
        backend.setCollection(false, true);
        // Of the calls from here on only the last may send: the event and the first report meet
        // closed analytics, the second report closed crash reporting. The third has both consents,
        // which makes two requests in the log with the one from before.
        backend.log(TelemetryEvent::dashboardOpened);
        backend.recordDiagnosticTest();
        backend.setCollection(true, false);
        backend.recordDiagnosticTest();
        backend.setCollection(true, true);
        // Gives up the client id used so far, so the report that follows has to carry a new one.
        backend.resetAnalytics();
        backend.recordDiagnosticTest();
        // Waits for the helpers to end rather than for a second entry, because a wait for the
        // count could succeed before an unwanted third request had arrived.
        QTRY_COMPARE_WITH_TIMEOUT(helpers(), 0, 20000);
        QCOMPARE(received().size(), 2);
        // The first event was already in the log before the others were attempted, so the last
        // entry is the report.
        const QJsonObject report = received().last().value("body"_L1).toObject();
        QJsonObject params;
        params.insert(u"domain"_s, u"dev.quotaglass.Quotaglass.diagnostics"_s);
        params.insert(u"code"_s, 1);
        params.insert(u"description"_s, u"User-requested non-fatal diagnostic test"_s);
        params.insert(u"fatal"_s, false);
        QCOMPARE(report.value("events"_L1).toArray().first().toObject(),
                 (QJsonObject{{u"name"_s, u"exception"_s}, {u"params"_s, params}}));
        // A different id shows that the reset took effect and that the report cannot be joined to
        // the earlier event.
        QVERIFY(report.value("client_id"_L1).toString() != clientId);
    }

    // Consent opens analytics storage alone. Without it all four entries are denied, and with it
    // ad storage stays denied.
    void consentMap()
    {
        QCOMPARE(MeasurementProtocolBackend::consent(false),
                 (QJsonObject{{u"analytics_storage"_s, u"denied"_s},
                              {u"ad_storage"_s, u"denied"_s},
                              {u"ad_user_data"_s, u"denied"_s},
                              {u"ad_personalization"_s, u"denied"_s}}));
        QCOMPARE(MeasurementProtocolBackend::consent(true).value("analytics_storage"_L1).toString(),
                 u"granted"_s);
        QCOMPARE(MeasurementProtocolBackend::consent(true).value("ad_storage"_L1).toString(), u"denied"_s);
    }
};

QUOTAGLASS_REGISTER_TEST(TelemetryStoreTest)
QUOTAGLASS_REGISTER_TEST(MeasurementProtocolBackendTest)
#include "TelemetryTest.moc"
