// SPDX-License-Identifier: MIT
#include "StatusService.h"

#include "SingleInstanceGuard.h"
#include "StatusDocument.h"
#include "UsageStore.h"

#include <QDBusConnectionInterface>
#include <QJsonDocument>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QString documentOf(const UsageStore &store, const QDateTime &now)
{
    QJsonObject document = StatusDocument::build(store, now);
    document.insert(u"source"_s, u"tray"_s);
    return QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Compact));
}

} // namespace

StatusService::StatusService(SingleInstanceGuard &guard, const Clock &clock)
    : QDBusAbstractAdaptor(&guard), m_guard(guard), m_clock(clock)
{
    // Every change of a cycle ends in one document, made once the event loop is back.
    m_remake.setSingleShot(true);
    m_remake.setInterval(0);
    connect(&m_remake, &QTimer::timeout, this, &StatusService::remake);
    m_spacing.setSingleShot(true);
    connect(&m_spacing, &QTimer::timeout, this, &StatusService::publish);
}

void StatusService::serve(UsageStore &store)
{
    m_store = &store;
    m_wasRefreshing = store.isRefreshing();
    if (m_wasRefreshing)
        m_cycleStarted.start();
    connect(&store, &UsageStore::changed, this, &StatusService::storeChanged);
    // The store goes first when the application ends; a call then finds it gone.
    connect(&store, &QObject::destroyed, this, [this] {
        m_store = nullptr;
        m_remake.stop();
    });
    m_document = documentOf(store, m_clock.now());
}

QString StatusService::GetStatus()
{
    if (!callerIsOurUser())
        return {};
    if (!m_store) {
        m_guard.sendErrorReply(QDBusError::Failed, u"Quotaglass is starting or ending."_s);
        return {};
    }
    return m_document;
}

void StatusService::Refresh()
{
    if (!callerIsOurUser() || !m_store || m_store->isRefreshing() ||
        (m_cycleStarted.isValid() &&
         !m_cycleStarted.hasExpired(std::chrono::milliseconds(refreshSpacing).count())))
        return;
    m_store->refresh();
}

// The session bus is the user's, but a bus may admit others (a shared or TCP bus): what the
// readings say and the requests a refresh makes are for the user alone.
bool StatusService::callerIsOurUser()
{
    if (!m_guard.calledFromDBus())
        return true;
    const QDBusReply<uint> uid = m_guard.connection().interface()->serviceUid(m_guard.message().service());
    if (uid.isValid() && uid.value() == ::getuid())
        return true;
    m_guard.sendErrorReply(QDBusError::AccessDenied,
                           u"Only programs of the user who runs Quotaglass may ask."_s);
    return false;
}

void StatusService::storeChanged()
{
    if (!m_store)
        return;
    const bool refreshing = m_store->isRefreshing();
    if (refreshing && !m_wasRefreshing)
        m_cycleStarted.start();
    m_wasRefreshing = refreshing;
    // In a cycle, the document waits for its end; outside one, a change is an Antigravity read
    // (or a provider shown or hidden).
    if (!refreshing)
        m_remake.start();
}

void StatusService::remake()
{
    m_document = documentOf(*m_store, m_clock.now());
    publish();
}

void StatusService::publish()
{
    if (m_document == m_sent)
        return;
    const qint64 spacing = std::chrono::milliseconds(signalSpacing).count();
    // One reading of the clock: a second one may already lie past the spacing, and a timer given
    // a negative interval never starts, which left the document unsent.
    const qint64 elapsed = m_sentAt.isValid() ? m_sentAt.elapsed() : spacing;
    if (elapsed < spacing) {
        if (!m_spacing.isActive())
            m_spacing.start(int(spacing - elapsed));
        return;
    }
    m_sent = m_document;
    m_sentAt.start();
    Q_EMIT StatusChanged(m_sent);
}
