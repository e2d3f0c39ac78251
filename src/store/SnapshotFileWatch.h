// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <optional>
#include <sys/types.h>

class QFileSystemWatcher;
class QTimer;

// Tells when a file that its writer replaces by rename has changed: an inotify watch on its
// folder, or a look every few seconds where that watch cannot be set up. A change is another
// inode, size or modification time; other files of the folder coming and going are none. A writer
// that rewrites the file many times a second is looked at once per `coalesce` interval, the last
// look after its last write.
class SnapshotFileWatch : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultCoalesce{250};

    explicit SnapshotFileWatch(int pollSeconds, std::chrono::milliseconds coalesce = defaultCoalesce,
                               QObject *parent = nullptr);

    // Watches `path` from now on; the same path again keeps the running watch.
    void watch(const QString &path);
    void stop();
    bool isWatching() const;
    bool isPolling() const;
    // Takes the file at `path` as it is now as seen, so only a later change is reported.
    void markSeen(const QString &path);

Q_SIGNALS:
    void changed();

private:
    struct Stamp {
        dev_t device;
        ino_t inode;
        off_t size;
        qint64 modifiedSeconds;
        long modifiedNanoseconds;

        friend bool operator==(const Stamp &, const Stamp &) = default;
    };
    static std::optional<Stamp> stampOf(const QString &path);

    bool addFolder();
    void startPolling();
    void folderChanged();
    // Tells of a change since the last look; true when there was one.
    bool check();
    void coalescedCheck();

    const int m_pollSeconds;
    QString m_path;
    // Never seen at all is distinct from seen missing.
    std::optional<std::optional<Stamp>> m_seen;
    QFileSystemWatcher *m_watcher = nullptr;
    QTimer *m_poll = nullptr;
    // Runs for a while after each change told; folder events meanwhile leave one more look for its end.
    QTimer *m_quiet = nullptr;
    bool m_changedMeanwhile = false;
};
