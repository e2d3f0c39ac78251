// SPDX-License-Identifier: MIT
#include "SnapshotFileWatch.h"

#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

SnapshotFileWatch::SnapshotFileWatch(int pollSeconds, std::chrono::milliseconds coalesce, QObject *parent)
    : QObject(parent), m_pollSeconds(pollSeconds), m_quiet(new QTimer(this))
{
    m_quiet->setSingleShot(true);
    m_quiet->setInterval(coalesce);
    // A coarse timer may end up to 5 % early.
    m_quiet->setTimerType(Qt::PreciseTimer);
    connect(m_quiet, &QTimer::timeout, this, [this] {
        if (m_changedMeanwhile)
            coalescedCheck();
    });
}

void SnapshotFileWatch::watch(const QString &path)
{
    if (path == m_path && (isWatching() || isPolling()))
        return;
    stop();
    m_path = path;
    if (!addFolder())
        startPolling();
}

void SnapshotFileWatch::startPolling()
{
    if (!m_poll) {
        m_poll = new QTimer(this);
        m_poll->setInterval(m_pollSeconds * 1000);
        connect(m_poll, &QTimer::timeout, this, [this] {
            // The folder may have appeared since; then the watch takes over.
            if (addFolder())
                m_poll->stop();
            check();
        });
    }
    m_poll->start();
}

void SnapshotFileWatch::stop()
{
    if (m_poll)
        m_poll->stop();
    m_quiet->stop();
    m_changedMeanwhile = false;
    // Dropping the watcher closes its inotify descriptor, so nothing wakes us while stopped. Later,
    // since this may run inside the watcher's own signal.
    if (m_watcher) {
        m_watcher->disconnect(this);
        m_watcher->deleteLater();
    }
    m_watcher = nullptr;
    m_path.clear();
}

bool SnapshotFileWatch::isWatching() const
{
    return m_watcher && !m_watcher->directories().isEmpty();
}

bool SnapshotFileWatch::isPolling() const
{
    return m_poll && m_poll->isActive();
}

void SnapshotFileWatch::markSeen(const QString &path)
{
    m_seen = stampOf(path);
}

bool SnapshotFileWatch::addFolder()
{
    const QString folder = QFileInfo(m_path).path();
    if (m_path.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    if (!m_watcher) {
        m_watcher = new QFileSystemWatcher(this);
        // WORKAROUND (Qt 6.4): without an inotify instance QFileSystemWatcher quietly polls every
        // second; this name makes it fail instead, so our own slower look takes over.
        m_watcher->setObjectName(u"_qt_autotest_force_engine_native"_s);
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &SnapshotFileWatch::folderChanged);
    }
    return m_watcher->addPath(folder);
}

void SnapshotFileWatch::folderChanged()
{
    // A removed folder drops out of the watcher; looking again every few seconds finds it when
    // the writer makes it anew.
    if (!isWatching() && !isPolling())
        startPolling();
    if (m_quiet->isActive())
        m_changedMeanwhile = true;
    else
        coalescedCheck();
}

void SnapshotFileWatch::coalescedCheck()
{
    m_changedMeanwhile = false;
    // Only a look that found a change starts the interval: a writer's temporary file coming first
    // leaves its rename to be told at once.
    if (check())
        m_quiet->start();
}

bool SnapshotFileWatch::check()
{
    const std::optional<Stamp> now = stampOf(m_path);
    if (m_seen && *m_seen == now)
        return false;
    m_seen = now;
    Q_EMIT changed();
    return true;
}

std::optional<SnapshotFileWatch::Stamp> SnapshotFileWatch::stampOf(const QString &path)
{
    struct stat status {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return Stamp{status.st_dev, status.st_ino, status.st_size, qint64(status.st_mtim.tv_sec),
                 status.st_mtim.tv_nsec};
}
