// SPDX-License-Identifier: MIT
#pragma once

#include "QuotaParser.h"

// The usage windows of Claude's usage endpoint. Pure, safe on any thread.
namespace ClaudeParser {

ParseResult parse(const QJsonObject &object);

} // namespace ClaudeParser
