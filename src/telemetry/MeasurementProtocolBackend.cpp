// SPDX-License-Identifier: MIT
#include "MeasurementProtocolBackend.h"

#include "PrivateFolders.h"

#include "PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QUrlQuery>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

// Sends events as JSON POST requests through HttpsChild. configure() takes the identifiers and the
// endpoint from a property list and has to succeed before anything goes out, while setCollection()
// sets the two consents. log() and recordDiagnosticTest() both end in send(), which drops the
// event unless configuration, helper and analytics consent are all present, and otherwise adds the
// client id kept in a file.
bool acceptableEndpoint(const QUrl &url)
{
    // The query carries the API secret, so plain http is accepted for a loopback host only; https
    // passes with any host that is not empty.
    const bool loopback = url.host() == u"localhost" || HttpsGet::isLoopbackAddress(url.host());
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == u"https" || (url.scheme() == u"http" && loopback));
}

} // namespace

MeasurementProtocolBackend::MeasurementProtocolBackend(QString configuration, QString clientIdFile,
                                                       std::optional<QString> helper,
                                                       QList<QByteArray> extraCaCertificates)
    : m_configuration(std::move(configuration)), m_clientIdFile(std::move(clientIdFile)),
      m_helper(std::move(helper)), m_extraCaCertificates(std::move(extraCaCertificates))
{
}

// A failure leaves m_configured false, so a later call reads the file again; after a success it is
// not read any more.
bool MeasurementProtocolBackend::configure()
{
    if (m_configured)
        return true;
    QFile file(m_configuration);
    // The size is checked ahead of readAll(), so that a file over 1,000,000 bytes is not loaded
    // into memory.
    if (m_configuration.isEmpty() || !file.open(QIODevice::ReadOnly) || file.size() > 1'000'000)
        return false;
    const auto strings = PropertyList::readStrings(file.readAll());
    if (!strings || strings->value(u"BUNDLE_ID"_s) != bundleIdentifier)
        return false;
    const QString measurementId = strings->value(u"MEASUREMENT_ID"_s);
    const QString apiSecret = strings->value(u"API_SECRET"_s);
    QUrl endpoint(strings->value(u"COLLECTION_URL"_s, u"https://www.google-analytics.com/mp/collect"_s));
    if (measurementId.isEmpty() || apiSecret.isEmpty() || !acceptableEndpoint(endpoint))
        return false;
    QUrlQuery query;
    query.addQueryItem(u"measurement_id"_s, measurementId);
    query.addQueryItem(u"api_secret"_s, apiSecret);
    // setQuery() replaces any query that COLLECTION_URL brought along, leaving just these two
    // items.
    endpoint.setQuery(query);
    m_endpoint = endpoint;
    m_configured = true;
    return true;
}

// Tells whether the file is there, not whether configure() would accept it.
bool MeasurementProtocolBackend::hasConfiguration() const
{
    return !m_configuration.isEmpty() && QFile::exists(m_configuration);
}

// Only analytics_storage follows the argument; the three ad entries are denied either way.
QJsonObject MeasurementProtocolBackend::consent(bool analytics)
{
    return QJsonObject{{u"analytics_storage"_s, analytics ? u"granted"_s : u"denied"_s},
                       {u"ad_storage"_s, u"denied"_s},
                       {u"ad_user_data"_s, u"denied"_s},
                       {u"ad_personalization"_s, u"denied"_s}};
}

// Applies from the next event on, as both flags are read at the time of sending.
void MeasurementProtocolBackend::setCollection(bool analytics, bool crashes)
{
    m_analytics = analytics;
    m_crashes = crashes;
}

// The returned id is not needed here: send() asks clientId() afresh for each event and so picks up
// the stored one.
void MeasurementProtocolBackend::resetAnalytics()
{
    clientId(true);
}

void MeasurementProtocolBackend::deleteUnsentReports()
{
    // Reports are sent at once and never queued, so nothing is ever left unsent.
}

void MeasurementProtocolBackend::log(TelemetryEvent event)
{
    send(QJsonObject{{u"name"_s, eventName(event)}, {u"params"_s, QJsonObject()}});
}

void MeasurementProtocolBackend::recordDiagnosticTest()
{
    // The report travels on the analytics channel, so send() also asks for analytics consent.
    if (!m_crashes)
        return;
    QJsonObject params;
    params.insert(u"domain"_s, QString(bundleIdentifier + u".diagnostics"_s));
    params.insert(u"code"_s, 1);
    params.insert(u"description"_s, u"User-requested non-fatal diagnostic test"_s);
    params.insert(u"fatal"_s, false);
    send(QJsonObject{{u"name"_s, u"exception"_s}, {u"params"_s, params}});
}

// Returns the id in the file, or makes and stores a new one when `renew` is set or the file is
// missing, unreadable or blank. An id that cannot be stored is returned all the same, so without a
// readable file each call gives a different one.
QString MeasurementProtocolBackend::clientId(bool renew)
{
    QFile existing(m_clientIdFile);
    if (!renew && existing.open(QIODevice::ReadOnly)) {
        // A UUID without braces has 36 characters, so 64 bytes hold it and some white space around
        // it.
        const QString id = QString::fromLatin1(existing.read(64)).trimmed();
        if (!id.isEmpty())
            return id;
    }
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    (void)PrivateFolders::make(QFileInfo(m_clientIdFile).path());
    // The new id goes to a temporary file that commit() renames into place; if a step before that
    // fails, the old file stays as it was.
    QSaveFile file(m_clientIdFile);
    // Given its mode before a byte is written: the umask is no measure for our files.
    if (file.open(QIODevice::WriteOnly) && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)) {
        file.write(id.toLatin1());
        file.commit();
    }
    return id;
}

void MeasurementProtocolBackend::send(const QJsonObject &event)
{
    // One map serves both as the gate and as the source of the consent sent below. Callers are not
    // told when an event is dropped.
    const QJsonObject map = consent(m_analytics);
    if (!m_configured || !m_helper || map.value("analytics_storage"_L1).toString() != u"granted")
        return;
    // The ad entries are sent in capitals, so denied becomes DENIED; analytics_storage has done
    // its work in the check above and is left out.
    const QJsonObject body{
        {u"client_id"_s, clientId()},
        {u"consent"_s,
         QJsonObject{{u"ad_user_data"_s, map.value("ad_user_data"_L1).toString().toUpper()},
                     {u"ad_personalization"_s, map.value("ad_personalization"_L1).toString().toUpper()}}},
        {u"events"_s, QJsonArray{event}}};
    // No result is looked at, so a report that fails is not tried again here.
    HttpsChild::send(*m_helper, HttpsGet::Request{
                                    .url = m_endpoint,
                                    .method = "POST",
                                    .headers = {{"Content-Type", "application/json"}},
                                    .body = QJsonDocument(body).toJson(QJsonDocument::Compact),
                                    .transferTimeout = std::chrono::seconds(10),
                                    .overallTimeout = std::chrono::seconds(30),
                                    .maxBody = 64 * 1024,
                                    .extraCaCertificates = m_extraCaCertificates,
                                });
}
