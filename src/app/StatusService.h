// SPDX-License-Identifier: MIT
#pragma once

#include "Clock.h"

#include <QDBusAbstractAdaptor>
#include <QElapsedTimer>
#include <QTimer>

class SingleInstanceGuard;
class UsageStore;

// The running tray's readings on the session bus, so status bars and `quotaglass status` read them
// instead of fetching again: the document `status --json` prints, a refresh on request, and a
// signal when the document has changed. Only programs of our own user are answered.
class StatusService : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "dev.quotaglass.Quotaglass1")

public:
    // A requested refresh is not started within this time of the last cycle's start.
    static constexpr std::chrono::seconds refreshSpacing{10};
    static constexpr std::chrono::seconds signalSpacing{1};

    // Exported with the guard's object; created before the guard claims the name, so that its
    // signal reaches the bus. The document's "now" is read from `clock`.
    explicit StatusService(SingleInstanceGuard &guard, const Clock &clock = Clock::system());

    void serve(UsageStore &store);
    const QString &document() const { return m_document; }

public Q_SLOTS:
    QString GetStatus();
    void Refresh();

Q_SIGNALS:
    void StatusChanged(const QString &document);

private:
    bool callerIsOurUser();
    void storeChanged();
    void remake();
    void publish();

    SingleInstanceGuard &m_guard; // whose context tells who calls
    const Clock &m_clock;
    UsageStore *m_store = nullptr;
    bool m_wasRefreshing = false;
    QElapsedTimer m_cycleStarted;
    QString m_document, m_sent;
    QElapsedTimer m_sentAt;
    QTimer m_remake, m_spacing;
};
