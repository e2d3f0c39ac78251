// SPDX-License-Identifier: MIT
#pragma once

#include <QProcessEnvironment>
#include <QSettings>
#include <QString>

#include <optional>

// Finds the user's command-line tools and builds the widened environment for child processes.
// Nothing is cached: each call reads the environment, the home folder and the settings afresh.
// Every path found, and every PATH entry children get, is absolute.
namespace ExecutableLocator {

QProcessEnvironment environment();

// The tool `name`: the path the user configured under `overrideKey`, else the first on the widened PATH.
std::optional<QString> find(const QString &name, QSettings &settings, const QString &overrideKey);

// The first executable `name` on the widened PATH.
std::optional<QString> findOnSearchPath(const QString &name);

// A leading "~" or "~user" becomes that home folder; nothing else of the path changes.
QString expandTilde(const QString &path);

bool isExecutable(const QString &path);

} // namespace ExecutableLocator
