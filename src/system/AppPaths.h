// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// Where the program keeps its own files. They follow the current HOME and XDG variables.
namespace AppPaths {

// $XDG_DATA_HOME/Quotaglass when that is an absolute path, else the default data folder.
QString dataFolder();
// ~/.local/share/Quotaglass.
QString defaultDataFolder();
// The preferences file QSettings opens for organisation and application "Quotaglass".
QString preferencesFile();

} // namespace AppPaths
