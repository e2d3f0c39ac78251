// SPDX-License-Identifier: MIT
#pragma once

#include "BridgeError.h"
#include "Clock.h"
#include "FetchError.h"
#include "ProviderSnapshot.h"

#include <QJsonObject>

// Connects the Antigravity CLI's status-line hook to a snapshot file in our data folder, and
// reads that file. All state lives in files; the paths follow the current HOME and XDG_DATA_HOME.
namespace AntigravityBridge {

QString settingsPath();

// The "command" stored in the CLI's settings: the bridge script's path, quoted for the shell.
QString statusLineCommand();

bool isConnected();
// `clock` dates a snapshot without a capture time of its own, and the backups install makes.
Result<ProviderSnapshot> fetch(const Clock &clock = Clock::system());
// The snapshot alone, for a caller that has just checked the connection itself.
Result<ProviderSnapshot> readSnapshot(const Clock &clock = Clock::system());
Result<void> install(const Clock &clock = Clock::system());
Result<void> removeConnection();

// The settings object with our entry, or why it cannot take one; shared by install and tests.
std::expected<QJsonObject, BridgeError> settingsWithEntry(const QByteArray *existing);
// The settings bytes without our entry, or nothing when there is nothing of ours to remove.
std::optional<QJsonObject> settingsWithoutEntry(const QByteArray &existing);

// The two scripts as written into `folder`.
QByteArray bridgeScript(const QString &folder);
QByteArray filterScript(const QString &folder);

} // namespace AntigravityBridge
