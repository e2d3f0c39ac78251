// SPDX-License-Identifier: MIT
#include "AccountWatch.h"

#include "AccountList.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

AccountWatch::AccountWatch(QSettings &settings, QObject *parent)
    : QObject(parent), m_settings(settings), m_accounts(AccountList::added(settings))
{
    watchFolder();
    // One reread for a burst of events: a single write renames a temporary file and drops a lock file.
    const auto schedule = [this] {
        if (m_rereadScheduled)
            return;
        m_rereadScheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_rereadScheduled = false;
            watchFolder();
            reread();
        });
    };
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, schedule);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, schedule);
}

void AccountWatch::watchFolder()
{
    // The folder may appear only with the first write; until then its nearest existing parent is watched.
    QString folder = QFileInfo(m_settings.fileName()).absolutePath();
    while (!QFileInfo(folder).isDir() && folder != QDir::rootPath())
        folder = QFileInfo(folder).path();
    const QStringList watched = m_watcher.directories();
    if (watched == QStringList{folder})
        return;
    if (!watched.isEmpty())
        m_watcher.removePaths(watched);
    m_watcher.addPath(folder);
}

void AccountWatch::reread()
{
    QList<Account> now = AccountList::added(m_settings);
    if (now == m_accounts)
        return;
    m_accounts = std::move(now);
    Q_EMIT changed();
}
