// SPDX-License-Identifier: MIT
#pragma once

#include "OutputStream.h"
#include "StatusCommand.h"
#include "TerminationSignals.h"

#include <QCoroTask>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QSettings>
#include <QTimer>

#include <memory>

class HistoryStore;
class UsageStore;

// `status --follow`: one document per change, from the tray's StatusChanged while it runs, else
// from a refresh cycle of our own at the configured interval; switches over as the tray comes and
// goes. Ends when its output is closed or on SIGTERM, SIGINT and SIGHUP, with no child left.
class StatusFollow : public QObject {
    Q_OBJECT

public:
    // `fresh`: the tray is never read, our own cycles run throughout.
    StatusFollow(QSettings &settings, StatusCommand::Format format, bool fresh);
    ~StatusFollow() override;

    int run();

private Q_SLOTS:
    void trayChanged(const QDBusMessage &signal);

private:
    void trayOwnerChanged(const QString &owner);
    bool serveFrom(const QString &sender);
    void ownCycles();
    QCoro::Task<> cycle();
    void show(const QJsonObject &document);
    [[noreturn]] void end(int signal);

    QSettings &m_settings;
    StatusCommand::Format m_format;
    bool m_fresh;
    QDBusConnection m_bus;
    QString m_tray; // the unique name of the tray we read; none while we fetch ourselves
    QDBusServiceWatcher m_watcher;
    QTimer m_cycleTimer;
    std::unique_ptr<HistoryStore> m_history;
    std::unique_ptr<UsageStore> m_store;
    std::optional<QString> m_saidNotWritten;
    OutputStream m_output;
    TerminationSignals m_termination;
};
