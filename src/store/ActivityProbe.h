// SPDX-License-Identifier: MIT
#pragma once

#include "ProviderDescriptor.h"

#include <QDateTime>
#include <QHash>

#include <optional>

// When a tool was last used, from a few stat calls a look: each file's time, each folder's own time
// (a new session) and its newest files' (a session appended to). A folder is listed at its first
// look and again only when its own time moves (a file added or removed), so months of sessions are
// never walked at every look.
class ActivityProbe {
public:
    static constexpr int newestKept = 3;

    std::optional<QDateTime> lastUse(const ToolActivity &places);

private:
    struct Folder {
        QDateTime modified;
        QStringList newest;
    };
    QHash<QString, Folder> m_folders;
};
