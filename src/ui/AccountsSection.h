// SPDX-License-Identifier: MIT
#pragma once

#include "Account.h"

#include <QSettings>
#include <QWidget>

class QVBoxLayout;

// The settings group of the added accounts: each with its identity, renamed in place or removed,
// and the way to the page that adds one.
class AccountsSection : public QWidget {
    Q_OBJECT

public:
    explicit AccountsSection(QSettings &settings, QWidget *parent = nullptr);

    // Shows the accounts the preferences hold now, also those another process wrote.
    void reflectState();

Q_SIGNALS:
    void addRequested();
    // An account was renamed or removed here.
    void accountsChanged();

private:
    QWidget *row(const Account &account);
    void startRenaming(const Account &account, QWidget *row);

    QSettings &m_settings;
    QVBoxLayout *m_rows;
    QList<Account> m_shown;
};
