// SPDX-License-Identifier: MIT
#pragma once

#include "QuotaParser.h"

// The rate limits Codex's app-server answers `account/rateLimits/read` with. Pure, safe on any thread.
namespace CodexParser {

ParseResult parse(const QJsonObject &object);

} // namespace CodexParser
