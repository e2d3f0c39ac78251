// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// Words a user copies into a POSIX shell.
namespace ShellWords {

// In single quotes, so no character of it can change the command it stands in.
QString quoted(const QString &text);

} // namespace ShellWords
