// SPDX-License-Identifier: MIT
#pragma once

#include "PlatformError.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <expected>
#include <optional>
#include <sys/types.h>

// File writes that a reader or a crash never sees half done, with their final mode from the start,
// and reads that never wait on what sits at a path.
namespace FileOperations {

using Outcome = std::expected<void, PlatformError>;

struct FileContents {
    QByteArray bytes;
    QDateTime modified;
};

// Reads a regular file of at most `limit` bytes. A FIFO, a device or a larger file is refused
// without waiting on it; the error is the errno value.
std::expected<FileContents, int> readSmallFile(const QString &path, qint64 limit);

// Whether `path` is a regular file, found out without waiting on whatever is there; the error is
// the errno value (ENOENT: nothing there, EINVAL: something other than a regular file).
std::expected<void, int> checkRegularFile(const QString &path);

// Creates missing folders, each with mode 0700 whatever the umask; existing ones keep theirs.
Outcome makePrivatePath(const QString &path);

// The file a chain of symbolic links at `path` ends at (`path` itself when it is no link); that file
// need not exist. Writing there keeps the links.
std::expected<QString, PlatformError> finalTarget(const QString &path);

// Writes a uniquely named temporary file in the target's folder, created with `mode`, and
// renames it over the target. Our own temporaries left there by a write that never finished are
// removed first.
Outcome writeAtomically(const QString &path, const QByteArray &contents, mode_t mode);

// Writes `contents` as a file that appears whole or not at all, and never replaces an existing file:
// false when there is one.
std::expected<bool, PlatformError> writeWithoutReplacing(const QString &target, const QByteArray &contents,
                                                         mode_t mode);

// Removes the temporaries of `path`, and of files named after it, that a killed write left behind:
// ours by name and owner, and no longer locked by a living writer.
void removeStaleTemporaries(const QString &path);

std::optional<mode_t> modeOf(const QString &path);

PlatformError errorFor(const QString &path, int error);

} // namespace FileOperations
