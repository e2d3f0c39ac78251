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

std::optional<QString> findCodex(QSettings &settings);
std::optional<QString> findGemini(QSettings &settings);
std::optional<QString> findNode(const QString &gemini);

// The first executable `name` on the widened PATH.
std::optional<QString> findOnSearchPath(const QString &name);

// A leading "~" or "~user" becomes that home folder; nothing else of the path changes.
QString expandTilde(const QString &path);

bool isExecutable(const QString &path);

} // namespace ExecutableLocator
