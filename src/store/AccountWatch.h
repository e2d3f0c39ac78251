// SPDX-License-Identifier: MIT
#pragma once

#include "Account.h"

#include <QFileSystemWatcher>
#include <QList>
#include <QObject>
#include <QSettings>

// Notices when another process (the account command) changes the accounts in the preferences.
// The folder is watched, not the file: QSettings replaces the file by a rename on every write.
class AccountWatch : public QObject {
    Q_OBJECT

public:
    explicit AccountWatch(QSettings &settings, QObject *parent = nullptr);

    const QList<Account> &accounts() const { return m_accounts; }
    // Rereads now; emits `changed` when the added accounts differ from the ones known.
    void reread();

Q_SIGNALS:
    void changed();

private:
    void watchFolder();

    QSettings &m_settings;
    QFileSystemWatcher m_watcher;
    QList<Account> m_accounts;
    bool m_rereadScheduled = false;
};
