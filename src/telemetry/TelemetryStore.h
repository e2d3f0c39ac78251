// SPDX-License-Identifier: MIT
#pragma once

#include "TelemetryBackend.h"

#include <QObject>
#include <QSettings>

#include <memory>

// The two consents, applied to the backend, and the usage events they allow. Main thread only.
class TelemetryStore : public QObject {
    Q_OBJECT

public:
    static inline const QString analyticsKey = QStringLiteral("firebaseAnalyticsConsent");
    static inline const QString crashesKey = QStringLiteral("firebaseCrashlyticsConsent");

    TelemetryStore(QSettings &settings, std::unique_ptr<TelemetryBackend> backend, QObject *parent = nullptr);

    // The process-wide instance; the application installs it once at start-up.
    static TelemetryStore *shared();
    static void setShared(TelemetryStore *store);

    bool analyticsEnabled() const { return m_analyticsEnabled; }
    bool crashesEnabled() const { return m_crashesEnabled; }
    bool isConfigured() const { return m_isConfigured; }
    bool hasConfiguration() const { return m_backend->hasConfiguration(); }
    const QString &statusMessage() const { return m_statusMessage; }

    void configure();
    void track(TelemetryEvent event);
    void setAnalyticsEnabled(bool enabled);
    void setCrashesEnabled(bool enabled);
    void sendDiagnosticTest();

Q_SIGNALS:
    void changed();

private:
    void updateStatus();
    void setStatusMessage(const QString &message);

    QSettings &m_settings;
    std::unique_ptr<TelemetryBackend> m_backend;
    bool m_analyticsEnabled;
    bool m_crashesEnabled;
    bool m_isConfigured = false;
    QString m_statusMessage;
};
