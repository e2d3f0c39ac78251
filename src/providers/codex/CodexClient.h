// SPDX-License-Identifier: MIT
#pragma once

#include "FetchError.h"

#include <QCoroTask>

#include <chrono>

namespace CodexClient {

QCoro::Task<ReadingsResult> fetch(QString executable,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(15));

} // namespace CodexClient
