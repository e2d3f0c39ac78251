// SPDX-License-Identifier: MIT
#pragma once

#include "QuotaParser.h"

// The quota buckets our Gemini helper prints. Pure, safe on any thread.
namespace GeminiParser {

ParseResult parse(const QJsonObject &object);

} // namespace GeminiParser
