// SPDX-License-Identifier: MIT
#pragma once

#include "FetchError.h"

#include <QCoroTask>

#include <chrono>

namespace GeminiClient {

// Finds node beside the gemini installation and the helper among the program's files.
QCoro::Task<ReadingsResult> fetch(QString executable);

QCoro::Task<ReadingsResult> fetch(QString executable, QString node, QString helper,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(30));

} // namespace GeminiClient
