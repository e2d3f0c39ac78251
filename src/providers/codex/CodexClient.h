// SPDX-License-Identifier: MIT
#pragma once

#include "FetchError.h"

#include <QCoroTask>
#include <QProcessEnvironment>

#include <chrono>
#include <optional>

class QSettings;

namespace CodexClient {

// `codex` where the user configured it (codexExecutable), else on the widened PATH.
std::optional<QString> findExecutable(QSettings &settings);

QCoro::Task<ReadingsResult> fetch(QString executable,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(15));
QCoro::Task<ReadingsResult> fetch(QString executable, QProcessEnvironment environment,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(15));

// The app-server of an added account: signed in to that folder alone, whatever token our own
// environment carries (it would override the folder).
QProcessEnvironment accountEnvironment(const QString &folder);

} // namespace CodexClient
