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

// Creates missing folders, each with exactly `mode` or, without one, the default mode under the
// umask; existing ones keep theirs.
Outcome makePath(const QString &path, std::optional<mode_t> mode);

// The file a chain of symbolic links at `path` ends at (`path` itself when it is no link); that file
// need not exist. Writing there keeps the links.
std::expected<QString, PlatformError> finalTarget(const QString &path);

// Writes a uniquely named temporary file in the target's folder, created with `mode`, and
// renames it over the target. Our own temporaries left there by a write that never finished are
// removed first.
Outcome writeAtomically(const QString &path, const QByteArray &contents, mode_t mode);

// Writes `contents` as a file that appears whole or not at all, and never replaces an existing file.
Outcome writeWithoutReplacing(const QString &target, const QByteArray &contents, mode_t mode);

std::optional<mode_t> modeOf(const QString &path);

PlatformError errorFor(const QString &path, int error);

} // namespace FileOperations
