// SPDX-License-Identifier: MIT
#pragma once

#include "HttpsChild.h"
#include "TelemetryBackend.h"

#include <QUrl>

#include <optional>

// Usage events and the diagnostic report over an analytics collection endpoint (the Measurement
// Protocol), configured from GoogleService-Info.plist. Fire-and-forget: each POST is made by the
// HTTPS helper in a child, whose answer is not read; failures are dropped.
class MeasurementProtocolBackend : public TelemetryBackend {
public:
    static inline const QString bundleIdentifier = QStringLiteral("dev.quotaglass.Quotaglass");

    // `configuration` is the plist's path (empty when there is none); the client id is kept in
    // `clientIdFile`. Without a helper nothing is sent; `extraCaCertificates` (PEM) are trusted
    // beside the system's (a test server's own).
    MeasurementProtocolBackend(QString configuration, QString clientIdFile,
                               std::optional<QString> helper = HttpsChild::helper(),
                               QList<QByteArray> extraCaCertificates = {});

    bool configure() override;
    bool hasConfiguration() const override;
    void setCollection(bool analytics, bool crashes) override;
    void resetAnalytics() override;
    void deleteUnsentReports() override;
    void log(TelemetryEvent event) override;
    void recordDiagnosticTest() override;

    // The consent map sent with every event: advertising is always denied.
    static QJsonObject consent(bool analytics);

private:
    QString clientId(bool renew = false);
    void send(const QJsonObject &event);

    QString m_configuration;
    QString m_clientIdFile;
    QUrl m_endpoint;
    bool m_configured = false;
    bool m_analytics = false;
    bool m_crashes = false;
    std::optional<QString> m_helper;
    QList<QByteArray> m_extraCaCertificates;
};
