// SPDX-License-Identifier: MIT
#pragma once

#include "FileOperations.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// What has been announced per reading, kept across restarts so nothing is announced twice.
struct NotificationState {
    struct Reading {
        // Levels reached in this window and not re-armed since.
        QList<int> firedLevels;
        // The reset the window was first seen with; one far from it starts a new window.
        std::optional<QDateTime> resetsAt;
        bool runsOutFired = false;
        // The lowest level was reached (or 0 %): the next rise above all levels is announced.
        bool awaitingBack = false;
        QDateTime seenAt;

        friend bool operator==(const Reading &, const Reading &) = default;
    };

    // Keyed by provider and reading id, "codex/codex-primary".
    QMap<QString, Reading> readings;

    QByteArray toJson() const;
    // Whatever does not read as a state is left out; an unreadable file is an empty state.
    static NotificationState fromJson(const QByteArray &json);

    // A few hundred bytes per reading; a file beyond this is not ours to read.
    static constexpr qint64 sizeLimit = 4 * 1024 * 1024;
    // Only a regular file within the bound is read, without waiting on whatever else is there.
    static NotificationState load(const QString &path);
    // Atomically, readable by the user alone.
    FileOperations::Outcome save(const QString &path) const;

    friend bool operator==(const NotificationState &, const NotificationState &) = default;
};
