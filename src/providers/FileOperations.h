// SPDX-License-Identifier: MIT
#pragma once

#include "PlatformError.h"

#include <QByteArray>
#include <QString>

#include <expected>
#include <optional>
#include <sys/types.h>

// File writes that a reader or a crash never sees half done, with their final mode from the start.
namespace FileOperations {

using Outcome = std::expected<void, PlatformError>;

// Creates missing folders with `mode`; existing ones keep theirs.
Outcome makePath(const QString &path, mode_t mode);

// Writes a uniquely named temporary file in the target's folder, created with `mode`, and
// renames it over the target.
Outcome writeAtomically(const QString &path, const QByteArray &contents, mode_t mode);

// A byte-for-byte copy that appears whole or not at all, and never replaces an existing file.
Outcome copyWithoutReplacing(const QString &source, const QString &target, mode_t mode);

std::optional<mode_t> modeOf(const QString &path);

PlatformError errorFor(const QString &path, int error);

} // namespace FileOperations
