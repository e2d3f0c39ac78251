// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// Where the program keeps its own files, each named here alone. They follow the current HOME and
// XDG variables.
namespace AppPaths {

// $XDG_DATA_HOME/Quotaglass when that is an absolute path, else the default data folder.
QString dataFolder();
// ~/.local/share/Quotaglass.
QString defaultDataFolder();
// The preferences file QSettings opens for organisation and application "Quotaglass".
QString preferencesFile();

// In the data folder: the history of readings, what was already notified, the readings the
// Antigravity status-line bridge writes, what the Gemini helper learnt of the Gemini CLI installation.
QString historyFile();
QString notificationStateFile();
QString bridgeSnapshotFile();
QString telemetryClientIdFile();
QString geminiInstallationFile();

// $XDG_CONFIG_HOME/autostart/dev.quotaglass.Quotaglass.desktop (~/.config where that is not absolute).
QString autostartEntry();

// XDG_RUNTIME_DIR when it is an absolute path to a folder of ours that no other user may write to,
// else empty.
QString runtimeFolder();
// A folder of the user's own in the shared temporary folder, for a session without a runtime folder.
QString privateTemporaryFolder();
// The single-instance socket: in the runtime folder, or else in the private temporary folder,
// where no other user can take its name; and the lock two starting instances take for it.
QString instanceSocket();
// Where the socket goes when another user holds our folder's name in the temporary folder: the data
// folder, where no one else can make anything.
QString instanceSocketInDataFolder();
QString instanceSocketLock();

} // namespace AppPaths
