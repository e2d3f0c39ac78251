// SPDX-License-Identifier: MIT
#pragma once

#include "ExecutableLocator.h"
#include "FetchError.h"

#include <QCoroTask>

#include <chrono>
#include <optional>

class QSettings;

namespace GeminiClient {

// `gemini` where the user configured it (geminiExecutable), else on the widened PATH.
std::optional<QString> findExecutable(QSettings &settings);
// The node beside `gemini` (its link or the file it links to), else the first on the widened PATH.
std::optional<QString> findNode(const QString &gemini);

// Finds node beside the gemini installation and the helper among the program's files.
QCoro::Task<ReadingsResult> fetch(QString executable);
QCoro::Task<ReadingsResult> fetch(QString executable, QProcessEnvironment environment);

QCoro::Task<ReadingsResult> fetch(QString executable, QString node, QString helper,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(30),
                                  QProcessEnvironment environment = ExecutableLocator::environment());

// The helper of an added account: the sign-in under `home`, and the Google Cloud project of the
// account alone, never one our own environment names.
QProcessEnvironment accountEnvironment(const QString &home, const QString &project);

} // namespace GeminiClient
