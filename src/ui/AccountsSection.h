// SPDX-License-Identifier: MIT
#pragma once

#include "Account.h"
#include "UsageStore.h"

#include <QHash>
#include <QSettings>
#include <QWidget>

class QLabel;
class QVBoxLayout;

// The settings group of the added accounts, under their services: each with its identity, its
// folder and whether it is signed in, renamed in place or removed, and the way to the page that
// adds one.
class AccountsSection : public QWidget {
    Q_OBJECT

public:
    AccountsSection(QSettings &settings, const UsageStore &store, QWidget *parent = nullptr);

    // Shows the accounts the preferences hold now, also those another process wrote, and what the
    // store last learnt of their sign-in.
    void reflectState();

Q_SIGNALS:
    void addRequested();
    // An account was renamed or removed here.
    void accountsChanged();

private:
    QWidget *row(const Account &account);
    void startRenaming(const Account &account, QWidget *row);
    // Each row's folder and sign-in line, redrawn as the store learns more; `identified`: its
    // tool's identity file names who is signed in.
    struct FolderLine {
        QLabel *label;
        bool identified;
    };
    void showFolderLine(const Account &account, const FolderLine &line) const;

    QSettings &m_settings;
    const UsageStore &m_store;
    QVBoxLayout *m_groups;
    QList<Account> m_shown;
    QHash<QString, FolderLine> m_folderLines; // by account key
};
