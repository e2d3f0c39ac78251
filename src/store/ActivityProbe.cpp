// SPDX-License-Identifier: MIT
#include "ActivityProbe.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Finds the latest modification time among a tool's files and folders, or nothing when none of
// them exists. lastUse feeds each candidate through takeLater and keeps its folder listings in
// m_folders from one call to the next.
void takeLater(std::optional<QDateTime> &latest, const QFileInfo &info)
{
    if (!info.exists())
        return;
    const QDateTime modified = info.lastModified();
    if (!latest || modified > *latest)
        latest = modified;
}

} // namespace

std::optional<QDateTime> ActivityProbe::lastUse(const ToolActivity &places)
{
    std::optional<QDateTime> latest;
    for (const QString &file : places.files)
        takeLater(latest, QFileInfo(file));
    QHash<QString, Folder> seen;
    for (const QString &path : places.folders) {
        const QFileInfo info(path);
        if (!info.isDir())
            continue;
        takeLater(latest, info);
        // A path not met before gives an invalid time, which differs from the folder's real one
        // and so forces the first listing.
        Folder folder = m_folders.value(path);
        const QDateTime modified = info.lastModified();
        // Unknown before, or a file added or removed since.
        if (folder.modified != modified) {
            folder.modified = modified;
            folder.newest.clear();
            // Sorted newest first, so the loop keeps the latest three, or fewer in a smaller
            // folder.
            const QFileInfoList files = QDir(path).entryInfoList(QDir::Files, QDir::Time);
            for (qsizetype i = 0; i < files.size() && i < newestKept; ++i)
                folder.newest << files[i].filePath();
        }
        for (const QString &file : std::as_const(folder.newest))
            takeLater(latest, QFileInfo(file));
        seen.insert(path, folder);
    }
    // Folders gone from the places are forgotten.
    m_folders = std::move(seen);
    return latest;
}
