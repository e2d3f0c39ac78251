// SPDX-License-Identifier: MIT
#include "LaunchAtLoginController.h"

using namespace Qt::StringLiterals;

// Couples a stored wish to start at login with the registration that a service reports. State is
// read from the service into a cached status, which the getters and messages answer from, so it is
// as fresh as the last refresh. Switching stores the wish, refreshes, registers or unregisters if
// the status disagrees, then refreshes again to see what took effect. Errors are set after a
// refresh, because a refresh that finds a new status clears them.
LaunchAtLoginController::LaunchAtLoginController(std::unique_ptr<LoginItemManaging> service,
                                                 QSettings &settings, QObject *parent)
    : QObject(parent), m_service(std::move(service)), m_settings(settings), m_status(m_service->status())
{
}

bool LaunchAtLoginController::isRequested() const
{
    // An entry awaiting approval counts as requested, so setEnabled(true) does not register it
    // again and setEnabled(false) still removes it.
    return m_status == LoginItemStatus::enabled || m_status == LoginItemStatus::requiresApproval;
}

QString LaunchAtLoginController::statusMessage() const
{
    switch (m_status) {
    case LoginItemStatus::notRegistered:
        return u"Vypnuto — automatické spuštění není registrované."_s;
    case LoginItemStatus::enabled:
        return u"Zapnuto — Quotaglass se spustí v systémové liště po přihlášení."_s;
    case LoginItemStatus::requiresApproval:
        return u"Čeká na povolení — automatické spuštění je vypnuté v nastavení plochy."_s;
    case LoginItemStatus::notFound:
        return u"Systém nenašel aplikaci. Nainstaluj Quotaglass a spusť ji z instalace."_s;
    }
    // Reached for a status outside the four named values, which a service may report.
    return u"Stav automatického spuštění se nepodařilo zjistit."_s;
}

void LaunchAtLoginController::setErrorMessage(std::optional<QString> message)
{
    m_errorMessage = std::move(message);
    Q_EMIT changed();
}

void LaunchAtLoginController::applyDefaultIfNeeded()
{
    // Only the very first start turns it on; a later removal by the user is respected.
    if (m_settings.contains(preferenceKey))
        refreshStatus();
    else
        setEnabled(true);
}

void LaunchAtLoginController::refreshStatus()
{
    const LoginItemStatus read = m_service->status();
    if (read != m_status)
        setErrorMessage(std::nullopt);
    m_status = read;
    Q_EMIT changed();
}

void LaunchAtLoginController::setEnabled(bool enabled)
{
    // Stored before the outcome is known: the key's presence is what keeps applyDefaultIfNeeded
    // from switching this on again, even after a failed registration.
    m_settings.setValue(preferenceKey, enabled);
    setErrorMessage(std::nullopt);
    refreshStatus();
    const bool requested = isRequested();

    // Starts out as success, so when the registration already matches the wish the error branch is
    // skipped.
    std::expected<void, QString> changedRegistration;
    if (enabled && !requested)
        changedRegistration = m_service->registerItem();
    else if (!enabled && requested)
        changedRegistration = m_service->unregisterItem();
    if (!changedRegistration) {
        refreshStatus();
        setErrorMessage(u"Automatické spouštění: "_s + changedRegistration.error());
        return;
    }
    // A successful call is not taken as proof; the status is read again and compared with the
    // wish.
    refreshStatus();
    if (enabled && !isRequested())
        setErrorMessage(
            u"Systém automatické spuštění nepovolil. Spusť nainstalovanou aplikaci a zkus to znovu."_s);
    else if (!enabled && isRequested())
        setErrorMessage(u"Systém zatím nepotvrdil vypnutí. Zkontroluj složku automatického spouštění."_s);
}

void LaunchAtLoginController::openSystemSettings()
{
    m_service->openSystemSettings();
}
