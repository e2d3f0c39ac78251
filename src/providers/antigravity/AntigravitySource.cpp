// SPDX-License-Identifier: MIT
#include "AntigravitySource.h"

#include "AntigravityBridge.h"
#include "AppPaths.h"
#include "BridgeError.h"

using namespace Qt::StringLiterals;

// Serves quota snapshots from the bridge's file, but only while the settings say the bridge is
// connected. A fetch refreshes the cached connection flag first and then reads; connecting and
// disconnecting change the same flag only when the bridge reports success. The clock is held by
// reference, so it must outlive this source.
AntigravitySource::AntigravitySource(Account account, const Clock &clock)
    : QuotaSource(std::move(account)), m_clock(clock)
{
}

QCoro::Task<Result<ProviderSnapshot>> AntigravitySource::fetch(Request)
{
    // The settings are read once per check; the snapshot only when they say it is connected.
    checkConnection();
    if (!m_connected)
        co_return std::unexpected(BridgeError::notConnected);
    co_return AntigravityBridge::readSnapshot(m_clock);
}

QString AntigravitySource::watchedFile() const
{
    return AppPaths::bridgeSnapshotFile();
}

void AntigravitySource::checkConnection()
{
    m_connected = AntigravityBridge::isConnected();
}

Result<void> AntigravitySource::connect()
{
    const Result<void> result = AntigravityBridge::install(m_clock);
    // A failed install leaves the flag as it was, so a connection found earlier is still reported.
    if (result)
        m_connected = true;
    return result;
}

Result<void> AntigravitySource::disconnect()
{
    const Result<void> result = AntigravityBridge::removeConnection();
    if (result)
        m_connected = false;
    return result;
}

QuotaSource::ConnectionTexts AntigravitySource::texts()
{
    return {u"Propojit Antigravity CLI"_s,
            u"Propojeno. Restartuj Antigravity CLI a spusť jednu akci."_s,
            u"Propojení nastaveno. Restartuj Antigravity CLI; data se objeví po další události."_s,
            u"Propojení je vypnuto."_s,
            u"Propojení Antigravity bylo vypnuto."_s,
            u"Odpojit Antigravity CLI"_s};
}
