// SPDX-License-Identifier: MIT
#include "TelemetryStore.h"

using namespace Qt::StringLiterals;

namespace {
// Keeps the analytics and crash consents in the settings, passes them to the backend and lets
// usage events through only while analytics are on. Consents can be changed at any time, but they
// reach the backend only once configure() has succeeded; until then track() does nothing. Each
// change of consent or status emits changed(). The shared pointer here does not own its store, so
// whoever installs one keeps it alive or clears the pointer.
TelemetryStore *sharedStore = nullptr;
} // namespace

TelemetryStore *TelemetryStore::shared()
{
    return sharedStore;
}

void TelemetryStore::setShared(TelemetryStore *store)
{
    sharedStore = store;
}

// A missing key counts as consent given: with empty settings both flags start true, while a stored
// false stays false.
TelemetryStore::TelemetryStore(QSettings &settings, std::unique_ptr<TelemetryBackend> backend,
                               QObject *parent)
    : QObject(parent), m_settings(settings), m_backend(std::move(backend)),
      m_analyticsEnabled(!settings.contains(analyticsKey) || settings.value(analyticsKey).toBool()),
      m_crashesEnabled(!settings.contains(crashesKey) || settings.value(crashesKey).toBool()),
      m_statusMessage(u"Firebase zatím není inicializované."_s)
{
    // Stored at once, so later starts read the choice rather than the default.
    if (!m_settings.contains(analyticsKey))
        m_settings.setValue(analyticsKey, true);
    if (!m_settings.contains(crashesKey))
        m_settings.setValue(crashesKey, true);
}

void TelemetryStore::setStatusMessage(const QString &message)
{
    m_statusMessage = message;
    Q_EMIT changed();
}

void TelemetryStore::configure()
{
    // Only a success sets m_isConfigured, so a failed call can be repeated and a second success
    // cannot log another start.
    if (m_isConfigured)
        return;
    if (!m_backend->configure()) {
        if (!m_backend->hasConfiguration()) {
            setStatusMessage(u"Toto sestavení neodesílá žádnou telemetrii."_s);
            return;
        }
        setStatusMessage(
            u"Firebase nelze inicializovat. Ověř GoogleService-Info.plist a identifikátor aplikace."_s);
        return;
    }
    // Consents go to the backend before the first event, since the backend checks them itself when
    // it sends.
    m_backend->setCollection(m_analyticsEnabled, m_crashesEnabled);
    if (!m_crashesEnabled)
        m_backend->deleteUnsentReports();
    m_isConfigured = true;
    Q_EMIT changed();
    updateStatus();
    track(TelemetryEvent::appStarted);
}

void TelemetryStore::updateStatus()
{
    setStatusMessage(u"Firebase připojeno · Analytics: "_s +
                     (m_analyticsEnabled ? u"zapnuto"_s : u"vypnuto"_s) + u" · Crashlytics: "_s +
                     (m_crashesEnabled ? u"zapnuto"_s : u"vypnuto"_s));
}

void TelemetryStore::track(TelemetryEvent event)
{
    if (m_isConfigured && m_analyticsEnabled)
        m_backend->log(event);
}

void TelemetryStore::setAnalyticsEnabled(bool enabled)
{
    m_analyticsEnabled = enabled;
    m_settings.setValue(analyticsKey, enabled);
    Q_EMIT changed();
    // The choice is already stored, so one made before configuration is handed over by configure()
    // later.
    if (!m_isConfigured)
        return;
    // Collection is switched off before the reset, so the backend knows the new consent when it
    // drops the old identity.
    m_backend->setCollection(enabled, m_crashesEnabled);
    if (!enabled)
        m_backend->resetAnalytics();
    updateStatus();
}

void TelemetryStore::setCrashesEnabled(bool enabled)
{
    m_crashesEnabled = enabled;
    m_settings.setValue(crashesKey, enabled);
    Q_EMIT changed();
    if (!m_isConfigured)
        return;
    m_backend->setCollection(m_analyticsEnabled, enabled);
    if (!enabled)
        m_backend->deleteUnsentReports();
    updateStatus();
}

void TelemetryStore::sendDiagnosticTest()
{
    // With both consents off the call ends silently and the status message stays as it was.
    if (!m_isConfigured || (!m_analyticsEnabled && !m_crashesEnabled))
        return;
    // The crash report travels on the analytics channel: without that consent nothing would leave.
    if (!m_analyticsEnabled) {
        setStatusMessage(u"Test se neodeslal, protože sdílení statistik je vypnuté."_s);
        return;
    }
    // With both consents on, one test makes two backend calls: the usage event here and the
    // diagnostic report below.
    track(TelemetryEvent::diagnosticTest);
    if (m_crashesEnabled)
        m_backend->recordDiagnosticTest();
    setStatusMessage(u"Test byl předán SDK. Doručení ověř ve Firebase konzoli; aplikace se nezhroutí."_s);
}
